/*
 * Runs the KVD_MAKE and KVD_DUMP tools as child processes against a temporary directory of the
 * test's own. Make writes a JSON description to description.json and passes it, with the output
 * path, after any extra arguments; Dump passes a single database path. OpenMade and Item then open
 * a made file in-process through TKVDBase, with a TKVSettings in the same directory pointing at
 * it, so tests compare what the tools wrote with what the reader decodes. Bad descriptions must
 * fail with a message naming the faulty JSON path and leave nothing behind but the description.
 */
#include "ProcessRun.h"
#include "bodywriter/BodyWriter.h"
#include "legacydb/KVStorage.h"
#include "legacydb/KvDBase.h"
#include "legacydb/KvSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A 30-character identifier of one repeated digit, matching the ids written in the JSON samples.
QString Id(char digit) { return QString(30, QChar::fromLatin1(digit)); }

class ToolsTest : public testing::Test {
 protected:
  QString FilePath(const QString& name) const { return FDir.filePath(name); }

  // Extra arguments such as --seed come first, then the description path and the output path.
  ProcessRun Make(const QByteArray& json, const QString& output = QStringLiteral("out.kvd"),
                  const QStringList& extra = {}) {
    QFile file(FilePath(QStringLiteral("description.json")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    return RunProcess(QStringLiteral(KVD_MAKE), extra + QStringList{file.fileName(), FilePath(output)});
  }

  ProcessRun Dump(const QString& database) { return RunProcess(QStringLiteral(KVD_DUMP), {database}); }

  QByteArray Bytes(const QString& name) const {
    QFile file(FilePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Opens a made database through the reader.
  std::unique_ptr<TKVDBase> OpenMade(const QString& name = QStringLiteral("out.kvd")) {
    // Kept in the fixture rather than a local, because the base only gets its raw pointer and is
    // returned to the caller; index 1 is set to the database path.
    FSettings = std::make_unique<TKVSettings>(FilePath(QStringLiteral("settings")));
    FSettings->SetByIndex(1, FilePath(name));
    auto base = std::make_unique<TKVDBase>(true, kClientLocal);
    base->SetAccessSettings(FSettings.get());
    // 0 is the success code that every open and read in these tests expects.
    EXPECT_EQ(base->OpenFile(false), 0);
    return base;
  }

  // rawPath is relative to the local root and starts with a backslash; kLocalRootName is prefixed
  // here. The readOnly variable is passed by reference and never checked.
  TKVDBaseDocument* Item(TKVDBase& base, const QString& rawPath) {
    bool readOnly = false;
    return base.OpenElement(kLocalRootName + rawPath, 0, readOnly, false, true);
  }

  QTemporaryDir FDir;
  std::unique_ptr<TKVSettings> FSettings;
};

// A folder holding a construction, which holds an object with a base64 lorva body and a deleted
// conscalc, plus a second folder whose kind-12 child has no id and, with layout none, no property
// streams. The description "Папка: 2020.." appears in the dump as "Папка 2020".
const QByteArray kSample = R"({"items": [
  {"kind": "folder", "id": "222222222222222222222222222222", "description": "Папка: 2020..",
   "children": [
     {"kind": "construction", "id": "555555555555555555555555555555", "description": "Стройка",
      "region": {"id": 50, "name": "Регион", "zone1": 1, "zone1name": "З1", "k": 1.25},
      "children": [
        {"kind": "object", "id": "666666666666666666666666666666", "description": "Объект",
         "children": [{"kind": "lorva", "id": "777777777777777777777777777777", "description": "Смета",
                       "body": {"base64": "Qk9EWQ=="}}]},
        {"kind": "conscalc", "id": "999999999999999999999999999999", "description": "Удалён", "deleted": true,
         "body": {"empty": true}}]}]},
  {"kind": "folder", "id": "111111111111111111111111111111", "description": "",
   "children": [{"kind": 12, "description": "Особый", "layout": "none"}]}
]})";

// Dump prints one line per item, the path, a tab, the number shown there, a tab and the
// description, each ending in a newline, so the split leaves an empty eighth string. Empty
// descriptions show as "Имя не задано", the deleted conscalc is not listed, and the 111… folder
// with its child comes before the 222… folder even though the JSON lists them the other way round.
TEST_F(ToolsTest, MadeDatabaseIsDumpedInScanOrder) {
  const ProcessRun made = Make(kSample);
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  const ProcessRun dump = Dump(FilePath(QStringLiteral("out.kvd")));
  ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
  QStringList lines = dump.outText().split(u'\n');
  ASSERT_EQ(lines.size(), 8) << dump.out.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("\t0\tИмя не задано"));
  EXPECT_EQ(lines[1], u'\\' + Id('1') + QStringLiteral("\t1\tИмя не задано"));
  // The item without an id and without property streams: a seeded identifier, kind 0.
  EXPECT_TRUE(lines[2].startsWith(u'\\' + Id('1') + u'\\')) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\t0\tИмя не задано")));
  EXPECT_EQ(lines[3], u'\\' + Id('2') + QStringLiteral("\t1\tПапка 2020"));
  EXPECT_EQ(lines[4], u'\\' + Id('2') + u'\\' + Id('5') + QStringLiteral("\t2\tСтройка"));
  EXPECT_EQ(lines[5], u'\\' + Id('2') + u'\\' + Id('5') + u'\\' + Id('6') + QStringLiteral("\t5\tОбъект"));
  EXPECT_EQ(lines[6], u'\\' + Id('2') + u'\\' + Id('5') + u'\\' + Id('6') + u'\\' + Id('7') +
                          QStringLiteral("\t6\tСмета"));
  EXPECT_EQ(lines[7], QString());

  // In-process, the lorva carries the construction's region 50, its zone name and its coefficient
  // 1.25 stored as 12500, and its base64 body decodes to BODY.
  auto base = OpenMade();
  TKVDBaseDocument* l = Item(*base, u'\\' + Id('2') + u'\\' + Id('5') + u'\\' + Id('6') + u'\\' + Id('7'));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Property().RegionID, 50);  // inherited from the construction
  EXPECT_EQ(l->Property().RegK, 12500);
  EXPECT_EQ(l->Property().ZoneID1Str, QStringLiteral("З1"));
  std::optional<QByteArray> body;
  bool readOnly = false;
  // The body is read through the parent, by the child's identifier.
  EXPECT_EQ(l->Parent()->ReadDocument(Id('7'), 0, body, readOnly), 0);
  EXPECT_EQ(body, QByteArray("BODY"));
  // The deleted item can still be opened and is flagged Deleted, and the recycle bin holds exactly
  // one entry.
  TKVDBaseDocument* deleted = Item(*base, u'\\' + Id('2') + u'\\' + Id('5') + u'\\' + Id('9'));
  ASSERT_NE(deleted, nullptr);
  EXPECT_TRUE(deleted->Deleted());
  EXPECT_EQ(base->GetRecycleBin()->Count(), 1);
}

// Items without ids get identifiers from the seed: seed 7 twice gives byte-identical files, while
// seed 8 gives a different dump. The non-empty check keeps two missing files from comparing equal.
TEST_F(ToolsTest, SameSeedGivesTheSameFile) {
  const QByteArray json = R"({"items": [{"kind": "folder", "description": "A", "children": [
      {"kind": "construction", "description": "B", "deleted": true}]}]})";
  ASSERT_EQ(Make(json, QStringLiteral("a.kvd"), {QStringLiteral("--seed"), QStringLiteral("7")}).exitCode, 0);
  ASSERT_EQ(Make(json, QStringLiteral("b.kvd"), {QStringLiteral("--seed"), QStringLiteral("7")}).exitCode, 0);
  ASSERT_EQ(Make(json, QStringLiteral("c.kvd"), {QStringLiteral("--seed"), QStringLiteral("8")}).exitCode, 0);
  EXPECT_FALSE(Bytes(QStringLiteral("a.kvd")).isEmpty());
  EXPECT_EQ(Bytes(QStringLiteral("a.kvd")), Bytes(QStringLiteral("b.kvd")));
  EXPECT_NE(Dump(FilePath(QStringLiteral("a.kvd"))).outText(),
            Dump(FilePath(QStringLiteral("c.kvd"))).outText());
}

// Each folder uses another property layout or damage option. Only ex5, a version this reader does
// not know, and the truncated stream record a failure code; the others decode. ex5 and none leave
// default properties, old keeps IndNum, region and coefficient but has no owner, and old+ex4
// supplies the owner and the given change date.
TEST_F(ToolsTest, LayoutsAndDamageReadBackAsTheReaderSeesThem) {
  const QByteArray json = R"({"items": [
    {"kind": "folder", "id": "111111111111111111111111111111", "description": "ex3", "layout": "ex3",
     "region": {"id": 7}},
    {"kind": "folder", "id": "222222222222222222222222222222", "description": "ex1", "layout": "ex1",
     "region": {"id": 70000}},
    {"kind": "folder", "id": "333333333333333333333333333333", "description": "old", "layout": "old",
     "locnum": "L", "region": {"id": 661, "k": 1.25}},
    {"kind": "folder", "id": "444444444444444444444444444444", "description": "ex5", "layout": "ex5"},
    {"kind": "folder", "id": "555555555555555555555555555555", "description": "none", "layout": "none"},
    {"kind": "folder", "id": "666666666666666666666666666666", "description": "cut",
     "damage": "truncate-properties", "created": "2019-03-01T10:00:00"},
    {"kind": "folder", "id": "777777777777777777777777777777", "description": "both", "layout": "old+ex4",
     "changed": "2020-05-02T11:30:00"}
  ]})";
  const ProcessRun made = Make(json);
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  FSettings = std::make_unique<TKVSettings>(FilePath(QStringLiteral("settings")));
  FSettings->SetByIndex(1, FilePath(QStringLiteral("out.kvd")));
  TKVDBase base(true, kClientLocal);
  base.SetAccessSettings(FSettings.get());
  ASSERT_EQ(base.OpenFile(false), 0);
  // The truncated stream and the version this reader does not know stay with their items as failures.
  for (const auto& [id, code] : std::vector<std::pair<char, int>>{{'1', 0},
                                                                  {'2', 0},
                                                                  {'3', 0},
                                                                  {'4', kvdb::kNewerVersion},
                                                                  {'5', 0},
                                                                  {'6', kvdb::kDamagedStream},
                                                                  {'7', 0}}) {
    // value_or gives a default TErrorContext, whose Code the loop expects to be 0 for every item
    // that decoded.
    const std::optional<TErrorContext>& failure = base.Root()->DocByName(Id(id))->PropertyFailure();
    EXPECT_EQ(failure.value_or(TErrorContext()).Code, code) << id;
  }
  auto property = [&](char id) { return base.Root()->DocByName(Id(id))->Property(); };
  EXPECT_EQ(property('1').RegionID, 7);
  EXPECT_EQ(property('1').FDescription, QStringLiteral("ex3"));
  EXPECT_EQ(property('2').RegionID, 70000);
  EXPECT_EQ(property('3').RegionID, 661);
  EXPECT_EQ(property('3').RegK, 12500);
  EXPECT_EQ(property('3').IndNum, QStringLiteral("L"));
  EXPECT_EQ(property('3').DocOwner, QString());  // the old layout has no owner
  EXPECT_EQ(property('4'), TLorvaStorageItemProperty());
  EXPECT_EQ(property('5'), TLorvaStorageItemProperty());
  EXPECT_EQ(property('6').DocType, sitFolder);
  // The truncated item keeps the kind and creation date decoded before the cut; 10:00 on
  // 2019-03-01 is day 43525 plus 10/24.
  EXPECT_EQ(property('6').DateCreate, 43525.0 + 10.0 / 24.0);
  EXPECT_EQ(property('7').DocOwner, kLocalUserID);
  EXPECT_EQ(property('7').DateChange, ToDateTime(QDateTime(QDate(2020, 5, 2), QTime(11, 30))));
  // The old layout writes only the plain properties stream, and the none layout writes no extended
  // stream either.
  TKVStorageCursor* old = base.Root()->DocByName(Id('3'))->StorageCursor();
  EXPECT_TRUE(old->StreamExists(kPropertiesStream));
  EXPECT_FALSE(old->StreamExists(kPropertiesExStream));
  EXPECT_FALSE(base.Root()->DocByName(Id('5'))->StorageCursor()->StreamExists(kPropertiesExStream));
}

// A body given as a JSON document must be stored exactly as BuildLegacyBody encodes that same
// object; it is read through the construction after LoadContent.
TEST_F(ToolsTest, DocumentBodiesComeFromTheBodyWriter) {
  const QByteArray document = R"({"title": "Смета", "chapters": [{"name": "Раздел 1", "positions": [
      {"name": "Работа", "qty": 2, "price": 100.5}]}]})";
  const QByteArray json = R"({"items": [{"kind": "folder", "id": "111111111111111111111111111111",
      "children": [{"kind": "construction", "id": "222222222222222222222222222222", "children": [
      {"kind": "cennik", "id": "333333333333333333333333333333", "body": {"document": )" +
                          document + "}}]}]}]}";
  const ProcessRun made = Make(json);
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  auto base = OpenMade();
  TKVDBaseDocument* c = Item(*base, u'\\' + Id('1') + u'\\' + Id('2'));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->LoadContent(), 0);
  std::optional<QByteArray> body;
  bool readOnly = false;
  ASSERT_EQ(c->ReadDocument(Id('3'), 0, body, readOnly), 0);
  EXPECT_EQ(body, BuildLegacyBody(QJsonDocument::fromJson(document).object()));
}

// A malformed description and a fragment that its error text must contain.
struct TBadCase {
  const char* json;
  const char* message;
};

// Combines the fixture with a parameter so every case gets a fresh temporary directory of its own.
class BadDescriptionTest : public ToolsTest, public testing::WithParamInterface<TBadCase> {};

TEST_P(BadDescriptionTest, IsRefusedWithItsPathAndNoOutput) {
  const ProcessRun made = Make(GetParam().json);
  EXPECT_EQ(made.exitCode, 1);
  EXPECT_TRUE(made.errText().contains(QString::fromUtf8(GetParam().message))) << made.err.toStdString();
  // Neither the output file nor any leftover, hidden ones included, may remain: only
  // description.json is allowed.
  EXPECT_FALSE(QFile::exists(FilePath(QStringLiteral("out.kvd"))));
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("description.json")});
}

// Each message starts with the JSON path of the faulty value, such as
// items[0].children[0].children[0].kind for a lorva placed straight inside a construction.
// Fragments are matched by contains, so many stop partway through the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescriptionTest,
    testing::Values(
        TBadCase{"{", "description.json: "}, TBadCase{"[]", "must be a JSON object"},
        TBadCase{R"({"itemz": []})", "itemz: unknown field"},
        TBadCase{R"({"items": [{"kind": "box"}]})", "items[0].kind: unknown kind \"box\""},
        TBadCase{R"({"items": [{"kind": "lorva"}]})", "items[0].kind: \"lorva\" may not stand inside"},
        TBadCase{R"({"items": [{"kind": 13}]})",
                 "items[0].kind: must be a kind name or a number from 0 to 12"},
        TBadCase{R"({"items": [{"description": "x"}]})", "items[0].kind: is missing"},
        TBadCase{R"({"items": [{"kind": "folder", "id": "abc"}]})", "items[0].id: must be 30 upper-case hex"},
        TBadCase{R"({"items": [{"kind": "folder", "id": "111111111111111111111111111111"},
                               {"kind": "folder", "id": "111111111111111111111111111111"}]})",
                 "items[1].id: repeats a sibling's id"},
        TBadCase{R"({"items": [{"kind": "folder", "created": "yesterday"}]})",
                 "items[0].created: must be a local"},
        TBadCase{R"({"items": [{"kind": "folder", "body": {"empty": true}}]})",
                 "items[0].body: a folder has no body"},
        TBadCase{R"({"items": [{"kind": 6, "body": {"base64": "***"}}]})",
                 "items[0].body.base64: must be base64"},
        TBadCase{R"({"items": [{"kind": 6, "body": {"file": "missing.bin"}}]})", "items[0].body.file: "},
        TBadCase{R"({"items": [{"kind": 6, "body": {"empty": true, "base64": ""}}]})",
                 "items[0].body: must have exactly one"},
        TBadCase{R"({"items": [{"kind": "folder", "children": [{"kind": "construction", "children": [
                 {"kind": "lorva"}]}]}]})",
                 "items[0].children[0].children[0].kind: \"lorva\" may not"},
        TBadCase{R"({"items": [{"kind": 6, "body": {"document": {"title": "t", "chapters": 5}}}]})",
                 "items[0].body.document.chapters"},
        TBadCase{R"({"items": [{"kind": "folder", "description": "日本"}]})",
                 "items[0].description: has characters windows-1251 cannot hold"},
        TBadCase{R"({"items": [{"kind": "folder", "layout": "ex9"}]})", "items[0].layout: must be one of"},
        TBadCase{R"({"items": [{"kind": "folder", "layout": "ex3", "region": {"id": 300}}]})",
                 "items[0].region.id: layout ex3"},
        TBadCase{R"({"items": [{"kind": "folder", "region": {"zone1": 256}}]})",
                 "items[0].region.zone1: must be"},
        TBadCase{R"({"items": [{"kind": "folder", "damage": "truncate-data"}]})",
                 "items[0].damage: truncate-data needs"},
        TBadCase{R"({"items": [{"kind": "folder", "deleted": "yes"}]})",
                 "items[0].deleted: must be true or false"}));

// Three failures: a missing file, 3000 bytes that are not a compound file, and a file this process
// holds open through OpenMade. Each message carries Russian text with the path, the garbage case
// prints nothing to standard output, and the held case names the holder with its process id.
TEST_F(ToolsTest, DumpReportsFilesItCannotOpen) {
  const ProcessRun missing = Dump(FilePath(QStringLiteral("missing.kvd")));
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_TRUE(missing.errText().contains(QStringLiteral("Не удается найти %1. (No such file or directory)")
                                             .arg(FilePath(QStringLiteral("missing.kvd")))))
      << missing.err.toStdString();
  {
    QFile garbage(FilePath(QStringLiteral("garbage.kvd")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(3000, 'z'));
  }
  const ProcessRun garbage = Dump(FilePath(QStringLiteral("garbage.kvd")));
  EXPECT_NE(garbage.exitCode, 0);
  EXPECT_TRUE(garbage.errText().contains(QStringLiteral("Файл %1 не является допустимым составным файлом.")
                                             .arg(FilePath(QStringLiteral("garbage.kvd")))))
      << garbage.err.toStdString();
  EXPECT_TRUE(garbage.out.isEmpty());

  ASSERT_EQ(Make(kSample).exitCode, 0);
  // holder stays alive until the end of the test, keeping the file open while Dump runs.
  auto holder = OpenMade();
  const ProcessRun held = Dump(FilePath(QStringLiteral("out.kvd")));
  EXPECT_NE(held.exitCode, 0);
  // The holder is this test's process, which has it open: named with its process id.
  EXPECT_TRUE(held.errText().contains(
      QStringLiteral("заблокирован другим процессом. %1 (another program holds it open: \"")
          .arg(FilePath(QStringLiteral("out.kvd")))))
      << held.err.toStdString();
  EXPECT_TRUE(held.errText().contains(QStringLiteral("\" (process id %1))").arg(::getpid())))
      << held.err.toStdString();
}

}  // namespace
