/*
 * Tests the scan step of TConversionSession: databases are built from model trees or JSON
 * descriptions, scanned, and then the item model and the callback stream are checked. TEventLog is
 * attached before a scan and records every status text and progress report. Its Stop flag is
 * handed to the session by pointer, so the progress callback can ask for a stop. The cases cover
 * item order and paths, stop requests during enumeration and analysis, and damaged databases that
 * must yield exactly one error entry while the rest is extracted. They also cover the messages for
 * sources that cannot be opened, read-only sources that must stay byte-identical, and the periodic
 * cache reset.
 */
#include "TestDatabase.h"

#include "convert/ItemNames.h"

#include "cfb/CompoundFile.h"
#include "legacydb/KvDBase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// kPathDelim as a one-character string, so expected relative paths can be built by concatenation;
// raw paths use backslashes instead.
const QString kSep = QString(kPathDelim);

// Every callback of the session, in order: "N:text" for status texts, "P:type:counter" for progress.
// Each report asks for a stop or withdraws the request, as StopWhen says of it; with StopStays a request
// is never withdrawn, as a front end's stop button leaves it.
struct TEventLog {
  // Grows in callback order; Progress and the tests pick entries out by their "N:" or "P:type:"
  // prefix.
  QStringList Events;
  // The default never asks for a stop, so an attached log only records.
  std::function<bool(TProgressType, int)> StopWhen = [](TProgressType, int) { return false; };
  bool StopStays = false;
  // Read by the session through the pointer set in Attach, and written from the progress callback.
  std::atomic<bool> Stop = false;

  // Must run before Scan; the installed callbacks hold a pointer to this log rather than a copy.
  void Attach(TConversionSession& convert) {
    convert.Callbacks().Notify = [this](const QString& msg) { Events.append(QStringLiteral("N:") + msg); };
    convert.Callbacks().Progress = [this](const TProgress& progress) {
      Events.append(QStringLiteral("P:%1:%2").arg(int(progress.Phase)).arg(progress.Done));
      // Without StopStays every report recomputes Stop, so a request made at counter 3 is
      // withdrawn at the next report when StopWhen returns false there; with StopStays, once Stop
      // is true this line no longer runs.
      if (!StopStays || !Stop) Stop = StopWhen(progress.Phase, progress.Done);
    };
    convert.Callbacks().StopRequested = &Stop;
  }
  // Substring filter on "P:<type>:"; for ptScan (0) it keeps entries such as "P:0:2".
  QStringList Progress(TProgressType type) const {
    return Events.filter(QStringLiteral("P:%1:").arg(int(type)));
  }
};

// Folder A holding a1 and a2, then document b; with the root item the scan yields 5 items, indexed
// depth first: 1 A, 2 a1, 3 a2, 4 b.
std::vector<TModelNode> SmallModel() {
  return {Folder(QStringLiteral("A"), {Document(QStringLiteral("a1")), Document(QStringLiteral("a2"))}),
          Document(QStringLiteral("b"))};
}

// SHA-256 of the whole file, or an empty array when the file cannot be opened.
QByteArray FileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Both phases report once per non-root item, with the counter one above the item's index: items 1
// to 4 give counters 2 to 5.
TEST(Scan, FillsTheModelAndReportsProgress) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  TEventLog log;
  log.Attach(convert);
  ScanModel(convert, SmallModel());
  ASSERT_EQ(convert.Model().TotalCount(), 5);
  EXPECT_TRUE(convert.DBaseOpened());
  // The folder A is expected to read as kind 1 and the document a1 as kind 6.
  EXPECT_EQ(convert.Model().ItemKind(1), 1);
  EXPECT_EQ(convert.Model().ItemKind(2), 6);
  EXPECT_EQ(convert.Model().ItemRelativePath(3), kSep + QStringLiteral("A") + kSep + QStringLiteral("a2"));
  EXPECT_EQ(convert.Model().ItemCaption(4), QStringLiteral("b"));
  // Starts at 1 to skip the root; each backslash of the raw path must match one delimiter of the
  // relative path, e.g. two for "/A/a2".
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(convert.Model().ItemRawPath(i).count(u'\\'),
              convert.Model().ItemRelativePath(i).count(kPathDelim))
        << i;
    EXPECT_EQ(convert.Model().GetItemState(i), 0);
  }
  // Exactly these two status texts, in this order; no cache-reset text at this size.
  EXPECT_EQ(log.Events.filter(QStringLiteral("N:")),
            QStringList({QStringLiteral("N:Подключение к источнику данных"),
                         QStringLiteral("N:Анализ имен документов")}));
  EXPECT_EQ(log.Progress(ptScan), QStringList({"P:0:2", "P:0:3", "P:0:4", "P:0:5"}));
  EXPECT_EQ(log.Progress(ptPathAnalize), QStringList({"P:1:2", "P:1:3", "P:1:4", "P:1:5"}));
}

// An empty database still has the root item at index 0, with an empty raw path, and name checking
// succeeds on it.
TEST(Scan, DatabaseWithNoItems) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  ScanModel(convert, {});
  EXPECT_EQ(convert.Model().TotalCount(), 1);
  EXPECT_EQ(convert.Model().ItemRawPath(0), QString());
  EXPECT_TRUE(convert.CheckNames());
}

// The deleted folder and its child are skipped as a subtree, leaving root, "Живая" and its child
// "Смета": 3 items.
TEST(Scan, DeletedSubtreesAreLeftOut) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  MakeDatabaseFromJson(R"({"items": [
      {"kind": 1, "description": "Живая", "children": [{"kind": 6, "description": "Смета"}]},
      {"kind": 1, "description": "Удалённая", "deleted": true, "children": [{"kind": 6, "description": "x"}]}]})",
                       convert.DBasePath());
  // The database file is written straight to DBasePath, so Scan is called here rather than through
  // ScanModel.
  ASSERT_TRUE(convert.Scan()) << convert.FailureText().toStdString();
  ASSERT_EQ(convert.Model().TotalCount(), 3);
  EXPECT_EQ(convert.Model().ItemCaption(1), QStringLiteral("Живая"));
  EXPECT_EQ(convert.Model().ItemCaption(2), QStringLiteral("Смета"));
}

// A stop is not an error: Scan returns false with an empty failure text, closes the database and
// empties the model.
TEST(Scan, StopAtFirstAnalysisCallLeavesNothingOpen) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  MakeDatabase(SmallModel(), convert.DBasePath());
  TEventLog log;
  log.StopWhen = [](TProgressType type, int) { return type == ptPathAnalize; };
  log.Attach(convert);
  EXPECT_FALSE(convert.Scan());
  EXPECT_EQ(convert.FailureText(), QString());
  EXPECT_FALSE(convert.DBaseOpened());
  EXPECT_EQ(convert.Model().TotalCount(), 0);
  // The stop is honoured right after the first analysis report, so no second one is made.
  EXPECT_EQ(log.Progress(ptPathAnalize).size(), 1);

  // Both are reset, because Stop still holds the true value from the last report and the next scan
  // could read it before any report overwrites it.
  log.StopWhen = [](TProgressType, int) { return false; };
  log.Stop = false;
  EXPECT_TRUE(convert.Scan());  // the same session may scan again
  EXPECT_EQ(convert.Model().TotalCount(), 5);
  // A second scan on a session that already has the database open keeps its model at 5 items
  // rather than emptying it.
  EXPECT_TRUE(convert.Scan());  // and once it holds the database, it keeps what it read
  EXPECT_EQ(convert.Model().TotalCount(), 5);
}

// A request withdrawn at the next report: the walk has ended, the analysis goes on with what it found.
TEST(Scan, StopDuringEnumerationOnlyShortensTheList) {
  // StopWhen is true only at scan counter 3, so the walk ends after items root, A and a1 (3 items,
  // a1 at index 2); the first analysis report sets Stop back to false, so the scan succeeds.
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  MakeDatabase(SmallModel(), convert.DBasePath());
  TEventLog log;
  log.StopWhen = [](TProgressType type, int counter) { return type == ptScan && counter == 3; };
  log.Attach(convert);
  EXPECT_TRUE(convert.Scan());
  ASSERT_EQ(convert.Model().TotalCount(), 3);
  EXPECT_EQ(convert.Model().ItemCaption(2), QStringLiteral("a1"));
}

// A database damaged in one item or level: the rest is converted, and what could not be read reaches the
// user as one entry of the error log (the path as far as it is known, what was being done, the reason),
// counted among the report's errors; never a shorter list in silence.
struct TDamageCase {
  // Used as the gtest case name by the instantiation below.
  const char* name;
  std::function<void(const QString& path)> damage;  // after the database is built
  // Inserted as a "damage" key after b1's body in the JSON; an empty string adds nothing.
  const char* damagedItem;                          // "damage" of the item b1 in the description, or ""
  // Written with '/' and replaced by kPathDelim before comparing, e.g. "/B/%1" becomes the
  // delimiter form of "/B/" plus 30 fours.
  QString errorFile;                                // %1: b1's identifier
  QString operation;
  // Compared as written, with backslashes, after substitution.
  QString object;         // %1, %2: the identifiers of B and b1
  // Their count must also equal Counts().ExtractWritten.
  QStringList converted;  // relative paths of the containers written
  QStringList missing;    // relative paths that must not be there
};

class DamagedDatabase : public ::testing::TestWithParam<TDamageCase> {};

// Opens the file and lets change work on the storage of the folder B.
void ChangeFolderB(const QString& path, const std::function<void(cfb::Storage& folder)>& change) {
  std::unique_ptr<cfb::Storage> root, folder;
  ASSERT_EQ(cfb::OpenStorageFile(path, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, root), cfb::S_OK);
  ASSERT_EQ(root->OpenStorage(QString(30, u'2'), 0, folder), cfb::S_OK);
  change(*folder);
  ASSERT_EQ(root->Commit(), cfb::S_OK);
}

// The single error must already exist after Scan, and Extract must not add a second one for the
// same damage.
TEST_P(DamagedDatabase, TheRestIsConvertedAndTheDamageIsReported) {
  const QString id2(30, u'2'), id4(30, u'4');
  QTemporaryDir out;
  TConversionSession convert(NewDatabasePath(), out.path() + QStringLiteral("/out"));
  const QString damage = QString::fromLatin1(GetParam().damagedItem);
  // arg with two values fills %1 with the optional damage key and every %2 with the same minimal
  // body, so only b1 can carry the damage.
  MakeDatabaseFromJson(
      QStringLiteral(R"({"items": [
      {"kind": 1, "id": "111111111111111111111111111111", "description": "A", "children": [
        {"kind": 6, "id": "333333333333333333333333333333", "description": "a1", "body": %2}]},
      {"kind": 1, "id": "222222222222222222222222222222", "description": "B", "children": [
        {"kind": 6, "id": "444444444444444444444444444444", "description": "b1", "body": %2%1}]},
      {"kind": 6, "id": "555555555555555555555555555555", "description": "c", "body": %2}]})")
          .arg(damage.isEmpty() ? QString() : QStringLiteral(R"(, "damage": ")") + damage + u'"',
               QStringLiteral(R"({"document": {"title": "T", "chapters": []}})"))
          .toUtf8(),
      convert.DBasePath());
  // Runs after the file is built; a no-op for the case whose damage lies in the JSON.
  GetParam().damage(convert.DBasePath());
  ASSERT_TRUE(convert.Scan()) << convert.FailureText().toStdString();
  ASSERT_EQ(convert.Errors().size(), 1u) << "the scan left the damage out in silence";
  EXPECT_TRUE(convert.Extract()) << convert.FailureText().toStdString();

  ASSERT_EQ(convert.Errors().size(), 1u);
  const TErrorData& error = convert.Errors().front();
  EXPECT_EQ(error.ErrorFile,
            QString(GetParam().errorFile).replace(QStringLiteral("%1"), id4).replace(u'/', kPathDelim));
  EXPECT_EQ(error.Context.Operation, GetParam().operation) << error.ExceptionData.toStdString();
  EXPECT_EQ(error.Context.Object,
            QString(GetParam().object).replace(QStringLiteral("%1"), id2).replace(QStringLiteral("%2"), id4));
  EXPECT_FALSE(error.Context.Reason.isEmpty()) << error.ExceptionData.toStdString();
  EXPECT_TRUE(error.ExceptionData.contains(error.Context.Reason)) << error.ExceptionData.toStdString();
  EXPECT_EQ(convert.Counts().ExtractError, 1);
  // 2 containers in the first three cases, 3 when only an extra stream is wrong.
  EXPECT_EQ(convert.Counts().ExtractWritten, GetParam().converted.size());
  QString report;
  // The report must include the extraction error count line, showing the damage as 1.
  convert.AppendReport(report, QStringLiteral("UserDB.kvd"));
  EXPECT_TRUE(report.contains(QStringLiteral("Ошибок распаковки: 1"))) << report.toStdString();
  for (const QString& file : GetParam().converted)
    EXPECT_TRUE(QFileInfo::exists(convert.Model().OutputRoot() + file)) << file.toStdString();
  for (const QString& file : GetParam().missing)
    EXPECT_FALSE(QFileInfo::exists(convert.Model().OutputRoot() + file)) << file.toStdString();
}

// An item without property streams reads as a blank record, of no kind: it is named as not converted, and
// the rest is written.
TEST(DamagedDatabaseItem, WithoutPropertiesIsReportedNotSkipped) {
  // With both property streams of b1 removed, the item reads as blank; the error path must lie
  // under B, ExceptionData must name b1's identifier, and b2 must still be written.
  QTemporaryDir out;
  TConversionSession convert(NewDatabasePath(), out.path() + QStringLiteral("/out"));
  MakeDatabaseFromJson(R"({"items": [
      {"kind": 1, "id": "222222222222222222222222222222", "description": "B", "children": [
        {"kind": 6, "id": "444444444444444444444444444444", "description": "b1", "body": {"document": {"title": "T", "chapters": []}}},
        {"kind": 6, "id": "555555555555555555555555555555", "description": "b2", "body": {"document": {"title": "T", "chapters": []}}}]}]})",
                       convert.DBasePath());
  ChangeFolderB(convert.DBasePath(), [](cfb::Storage& folder) {
    std::unique_ptr<cfb::Storage> b1;
    ASSERT_EQ(folder.OpenStorage(QString(30, u'4'), 0, b1), cfb::S_OK);
    // Results of DestroyElement are not checked; the Commit below is.
    for (const QString& stream : {kPropertiesStream, kPropertiesExStream}) b1->DestroyElement(stream);
    ASSERT_EQ(b1->Commit(), cfb::S_OK);
  });
  ASSERT_TRUE(convert.Scan()) << convert.FailureText().toStdString();
  // Names are settled before Extract, as in a full conversion.
  EXPECT_TRUE(convert.SettleNames());
  EXPECT_TRUE(convert.Extract()) << convert.FailureText().toStdString();

  ASSERT_EQ(convert.Errors().size(), 1u) << "the item was left out in silence";
  EXPECT_TRUE(convert.Errors().front().ErrorFile.startsWith(kPathDelim + QStringLiteral("B") + kPathDelim));
  EXPECT_TRUE(convert.Errors().front().ExceptionData.contains(QString(30, u'4')))
      << convert.Errors().front().ExceptionData.toStdString();
  EXPECT_EQ(convert.Counts().ExtractError, 1);
  EXPECT_TRUE(QFileInfo::exists(convert.Model().OutputRoot() + QStringLiteral("/B/b2.kvfx")));
}

// The directory entry of b1's storage says "stream": the entry's type byte, found by its name.
void MakeB1AStream(const QString& path) {
  // Patches the raw bytes of the file rather than going through cfb, so that the directory entry
  // itself says "stream".
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  const QString name(30, u'4');
  // The name as UTF-16 code units, to search for it as it lies in the file.
  const QByteArray utf16(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
  const qsizetype entry = bytes.indexOf(utf16);
  ASSERT_GE(entry, 0);
  // The name must occur exactly once, so the byte changed belongs to b1's entry and nothing else.
  ASSERT_EQ(bytes.indexOf(utf16, entry + 1), -1);
  ASSERT_EQ(bytes[entry + 66], char(1));  // a storage
  bytes[entry + 66] = char(2);
  ASSERT_TRUE(file.seek(0));
  // The buffer keeps its size, so writing it all back from offset 0 overwrites the file in place.
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Four cases, each named after its name field so the gtest names read as the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDatabase,
    ::testing::Values(TDamageCase{"PropertiesCutShort",
                                  [](const QString&) {},
                                  "truncate-properties",
                                  QStringLiteral("/B/%1"),
                                  kOperationReadingProperties,
                                  QStringLiteral("\\%1\\%2"),
                                  {QStringLiteral("/A/a1.kvfx"), QStringLiteral("/c.kvfx")},
                                  {QStringLiteral("/B/b1.kvfx")}},
                      TDamageCase{"LevelWithAChildThatCannotBeOpened",
                                  [](const QString& path) {
                                    // A name outside the code page the database layer opens names in.
                                    ChangeFolderB(path, [](cfb::Storage& folder) {
                                      // B's listing fails as a whole, so all of B is missing, the
                                      // error path is "/B", and the object names only B's
                                      // identifier.
                                      std::unique_ptr<cfb::Storage> odd;
                                      ASSERT_EQ(folder.CreateStorage(QStringLiteral("\u2603"), 0, odd),
                                                cfb::S_OK);
                                    });
                                  },
                                  "",
                                  QStringLiteral("/B"),
                                  kOperationListing,
                                  QStringLiteral("\\%1"),
                                  {QStringLiteral("/A/a1.kvfx"), QStringLiteral("/c.kvfx")},
                                  {QStringLiteral("/B")}},
                      TDamageCase{"ItemStorageMarkedAsStream",
                                  MakeB1AStream,
                                  "",
                                  QStringLiteral("/B/%1"),
                                  kOperationListing,
                                  QStringLiteral("\\%1\\%2"),
                                  {QStringLiteral("/A/a1.kvfx"), QStringLiteral("/c.kvfx")},
                                  {QStringLiteral("/B/b1.kvfx")}},
                      TDamageCase{"StreamNamedAsAnItem",
                                  [](const QString& path) {
                                    ChangeFolderB(path, [](cfb::Storage& folder) {
                                      std::unique_ptr<cfb::Stream> stream;
                                      // A stream beside b1 whose name looks like an item
                                      // identifier: b1 is still converted, and the error names the
                                      // stream's path.
                                      ASSERT_EQ(folder.CreateStream(QString(30, u'6'), 0, stream), cfb::S_OK);
                                    });
                                  },
                                  "",
                                  QStringLiteral("/B/666666666666666666666666666666"),
                                  kOperationListing,
                                  QStringLiteral("\\%1\\666666666666666666666666666666"),
                                  {QStringLiteral("/A/a1.kvfx"), QStringLiteral("/B/b1.kvfx"),
                                   QStringLiteral("/c.kvfx")},
                                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request left standing, as a stop button leaves it, also ends the analysis: nothing is kept.
TEST(Scan, StopLeftSetDuringEnumerationEndsTheScan) {
  // With StopStays the request made at scan counter 3 is never withdrawn, so the analysis ends
  // too: no analysis reports, a false result with empty failure text, and an empty model.
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  MakeDatabase(SmallModel(), convert.DBasePath());
  TEventLog log;
  log.StopWhen = [](TProgressType type, int counter) { return type == ptScan && counter == 3; };
  log.StopStays = true;
  log.Attach(convert);
  EXPECT_FALSE(convert.Scan());
  EXPECT_EQ(convert.FailureText(), QString());
  EXPECT_FALSE(convert.DBaseOpened());
  EXPECT_EQ(convert.Model().TotalCount(), 0);
  EXPECT_EQ(log.Progress(ptScan), QStringList({"P:0:2", "P:0:3"}));
}

// No file is created at the path, so opening fails; the failure text starts with the exception's
// class name and contains the path.
TEST(Scan, MissingDatabaseIsAnErrorAndEmptiesTheModel) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  EXPECT_FALSE(convert.Scan());
  const QString failure = convert.FailureText();
  EXPECT_TRUE(failure.startsWith(QStringLiteral("KVDBaseOpenException: "))) << failure.toStdString();
  EXPECT_TRUE(failure.contains(convert.DBasePath())) << failure.toStdString();
  EXPECT_FALSE(convert.DBaseOpened());
  EXPECT_EQ(convert.Model().TotalCount(), 0);
}

// The scan's message when the source cannot be opened; empty when it opened.
QString ScanFailure(const QString& path) {
  // The result of Scan is ignored; only the failure text matters, which stays empty when the open
  // succeeded.
  TConversionSession convert(path, QStringLiteral("/c/Out"));
  convert.Scan();
  return convert.FailureText();
}

// The same, scanned by a child process without root's rights, so that file modes count.
QString ScanFailureWithoutRoot(const QString& path) {
  // The child scans and sends its message through the pipe, and the parent collects it.
  int channel[2];
  if (::pipe(channel) != 0) return QStringLiteral("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // The group is dropped before the user, because after setuid the process would no longer be
    // allowed to call setgid.
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    // The scan runs only once both calls have succeeded; otherwise a fixed text makes the test
    // fail visibly.
    const QByteArray message = dropped ? ScanFailure(path).toUtf8() : QByteArray("cannot drop root's rights");
    // _exit leaves the forked copy of the test process without running exit handlers or
    // destructors.
    if (::write(channel[1], message.constData(), size_t(message.size())) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(channel[1]);
  QByteArray message;
  char buffer[512];
  // Reads until end of file, which comes when the child exits, because the parent has already
  // closed its own write end.
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return QString::fromUtf8(message);
}

// One way a source fails to open, with the exact message the scan must give.
struct TOpenFailureCase {
  const char* name;
  // Makes the file at path; returns what holds it (if anything) while the scan runs.
  std::function<std::unique_ptr<TKVDBase>(const QString& path)> make;
  // The expected message, with %1 for the path.
  const char* message;
};

class OpenFailures : public ::testing::TestWithParam<TOpenFailureCase> {};

// The returned holder stays alive until the test ends, keeping any lock it took during the scan.
TEST_P(OpenFailures, SayWhatHappenedWithThePath) {
  const QString path = NewDatabasePath();
  const std::unique_ptr<TKVDBase> holder = GetParam().make(path);
  const bool permissionCase = QString::fromUtf8(GetParam().name) == QStringLiteral("Unreadable");
  // Root ignores file modes, so only when running as root is the permission case scanned in a
  // child without root's rights.
  const QString message =
      permissionCase && ::geteuid() == 0 ? ScanFailureWithoutRoot(path) : ScanFailure(path);
  EXPECT_EQ(message, QString::fromUtf8(GetParam().message).arg(path));
}

// Creates or truncates the file; the byte count written is not checked.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A sound database with one header field broken: the byte order mark at offset 28.
void BreakByteOrder(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.seek(28);
  file.write("\xFF\xFF", 2);
}

// Five open failures; each expected message has the path in place of %1.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        TOpenFailureCase{"Missing", [](const QString&) { return std::unique_ptr<TKVDBase>(); },
                         "KVDBaseOpenException: Не удается найти %1. (No such file or directory)"},
        TOpenFailureCase{"PlainText",
                         [](const QString& path) {
                           WriteFile(path, "a plain text file\n");
                           return std::unique_ptr<TKVDBase>();
                         },
                         "KVDBaseOpenException: Файл %1 не является допустимым составным файлом."},
        TOpenFailureCase{
            "Damaged",
            [](const QString& path) {
              MakeDatabase(SmallModel(), path);
              BreakByteOrder(path);
              return std::unique_ptr<TKVDBase>();
            },
            "KVDBaseOpenException: Составной файл поврежден. %1 (the header's byte order mark is wrong)"},
        TOpenFailureCase{"HeldByAnotherProgram",
                         [](const QString& path) {
                           MakeDatabase(SmallModel(), path);
                           auto holder = std::make_unique<TKVDBase>(true, kClientLocal);
                           // The database is opened through another TKVDBase object, which the
                           // case returns so it stays open while the scan runs.
                           holder->OpenPath(path, true);
                           return holder;
                         },
                         "KVDBaseOpenException: Доступ запрещен, так как файл открыт и заблокирован другим "
                         "процессом. %1 (another program holds a lock on it)"},
        TOpenFailureCase{"Unreadable",
                         [](const QString& path) {
                           MakeDatabase(SmallModel(), path);
                           // No permission bits at all, so only a process without root's rights is
                           // refused.
                           QFile::setPermissions(path, QFileDevice::Permissions());
                           return std::unique_ptr<TKVDBase>();
                         },
                         "KVDBaseOpenException: Отказано в доступе. %1 (Permission denied)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that has the database open without a lock (as a Windows compatibility layer's server keeps
// it) is named with its process id, and the database is neither read nor changed.
TEST(Scan, ADatabaseAnotherProcessHasOpenIsNotRead) {
  // sleep has the database as its standard input, so another process holds the file open without a
  // lock; its pid must appear in the message.
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  MakeDatabase(SmallModel(), convert.DBasePath());
  const QByteArray before = FileDigest(convert.DBasePath());
  QProcess holder;
  holder.setStandardInputFile(convert.DBasePath());
  holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
  ASSERT_TRUE(holder.waitForStarted());
  const qint64 pid = holder.processId();
  // The scan runs while sleep is alive; sleep is then killed and waited for, so the last Scan can
  // open the file.
  const bool scanned = convert.Scan();
  holder.kill();
  holder.waitForFinished();
  EXPECT_FALSE(scanned);
  EXPECT_EQ(convert.FailureText(),
            QStringLiteral("KVDBaseOpenException: Доступ запрещен, так как файл открыт и заблокирован другим "
                           "процессом. %1 (another program holds it open: \"sleep\" (process id %2))")
                .arg(convert.DBasePath())
                .arg(pid));
  EXPECT_EQ(convert.FailureContext().Operation, kOperationOpening);
  // The failure context carries the share-violation code, and the digest check shows the refused
  // open left the file unchanged.
  EXPECT_EQ(convert.FailureContext().Code, int(cfb::STG_E_SHAREVIOLATION));
  EXPECT_FALSE(convert.DBaseOpened());
  EXPECT_EQ(convert.Model().TotalCount(), 0);
  EXPECT_EQ(FileDigest(convert.DBasePath()), before);
  EXPECT_TRUE(convert.Scan()) << "once the program has let go, the database opens";
}

// 4096 'x' bytes are not a compound file; only a non-empty failure text is required here.
TEST(Scan, FileThatIsNoDatabaseIsAnError) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  QFile file(convert.DBasePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  EXPECT_FALSE(convert.Scan());
  EXPECT_FALSE(convert.FailureText().isEmpty());
  EXPECT_FALSE(convert.DBaseOpened());
}

// The file is made read-only for everyone before the digest is taken.
TEST(Scan, SourceIsNotChangedAndMayBeReadOnly) {
  const QString path = NewDatabasePath();
  MakeDatabase(SmallModel(), path);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  const QByteArray before = FileDigest(path);
  {
    // The session lives in an inner scope, so it is destroyed before the second digest is taken.
    TConversionSession convert(path, QStringLiteral("/c/Out"));
    EXPECT_TRUE(convert.Scan()) << convert.FailureText().toStdString();
    EXPECT_EQ(convert.Model().TotalCount(), 5);
    // Its result is ignored; the check is only that name checking writes nothing to the source.
    convert.CheckNames();
  }
  EXPECT_EQ(FileDigest(path), before);
}

// The database object is made anew before item 998, 1997, ...: the status text comes right before the
// progress report of that item, and the items after it are still read.
TEST(Scan, CacheIsResetBeforeEvery999thItem) {
  std::vector<TModelNode> folders;
  for (int f = 0; f < 4; ++f) {
    TModelNode folder = Folder(QStringLiteral("Папка %1").arg(f));
    for (int i = 0; i < 510; ++i) folder.Children.push_back(Document(QStringLiteral("Смета %1").arg(i)));
    folders.push_back(std::move(folder));
  }
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  TEventLog log;
  log.Attach(convert);
  ScanModel(convert, folders);
  ASSERT_EQ(convert.Model().TotalCount(), 1 + 4 * 511);
  const QString reset = QStringLiteral("N:Сброс кэша...");
  ASSERT_EQ(log.Events.count(reset), 2);
  const qsizetype first = log.Events.indexOf(reset);
  EXPECT_EQ(log.Events[first + 1], QStringLiteral("P:1:999"));
  EXPECT_EQ(log.Events[log.Events.indexOf(reset, first + 1) + 1], QStringLiteral("P:1:1998"));
  // Items right around both resets, and the last item 2044, must still have a caption and a
  // non-zero kind.
  for (int i : {997, 998, 999, 1996, 1997, 2044}) {
    EXPECT_FALSE(convert.Model().ItemCaption(i).isEmpty()) << i;
    EXPECT_NE(convert.Model().ItemKind(i), 0) << i;
  }
  // Index 2044 is the last document of the fourth folder: 1 + 3 × 511 + 1 + 509.
  EXPECT_EQ(convert.Model().ItemCaption(2044), QStringLiteral("Смета 509"));
}

}  // namespace
