#include "DestinationCheck.h"
#include "KvdMake.h"
#include "cli/ConvertRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stop requested before the first item (Ctrl+C) ends the run cleanly: nothing is written.
// The small test database, made in dir; empty when kvd-make failed.
QString MakeSmallDatabase(const QTemporaryDir& dir) {
  const QString database = dir.filePath("small.kvd");
  return RunKvdMake(KV_TEST_DATA_DIR "/cli/small.json", database) ? database : QString();
}

TEST(ConvertRun, AStopBeforeTheFirstItemWritesNothing) {
  QTemporaryDir dir;
  const QString database = MakeSmallDatabase(dir);
  ASSERT_FALSE(database.isEmpty());

  TConvertOptions options;
  options.Source = database;
  options.Destination = dir.filePath("out");
  options.Quiet = true;
  QString out, err;
  QTextStream outStream(&out), errStream(&err);
  const std::atomic<bool> stop{true};
  EXPECT_EQ(RunConversion(options, outStream, errStream, stop), ceFailed);
  EXPECT_TRUE(err.contains("прервана пользователем")) << err.toStdString();
  EXPECT_EQ(out, "");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

// A destination that can never be made ends the run at its first item with exit code 4 and the reason,
// instead of failing every item one by one.
struct TUnmakeableDestination {
  const char* Name;
  const char* Below;   // the destination is Below/out, Below relative to the test's folder or absolute
  const char* Reason;  // as the system words it
};

class UnmakeableDestination : public ::testing::TestWithParam<TUnmakeableDestination> {};

TEST_P(UnmakeableDestination, EndsTheRunAtOnceWithTheReason) {
  QTemporaryDir dir;
  const QString database = MakeSmallDatabase(dir);
  ASSERT_FALSE(database.isEmpty());
  QFile file(dir.filePath("file"));  // a regular file in the way
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  TConvertOptions options;
  options.Source = database;
  const QString below = QString::fromUtf8(GetParam().Below);
  options.Destination = (below.startsWith(u'/') ? below : dir.filePath(below)) + "/out";
  options.Quiet = true;
  QString out, err;
  QTextStream outStream(&out), errStream(&err);
  const std::atomic<bool> stop{false};
  EXPECT_EQ(RunConversion(options, outStream, errStream, stop), ceFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("The destination \"%1\" cannot take more files: %2.")
                               .arg(options.Destination, QString::fromUtf8(GetParam().Reason))))
      << err.toStdString();
  EXPECT_EQ(out, "");  // no report: nothing was converted
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnmakeableDestination,
    ::testing::Values(TUnmakeableDestination{"FileInTheWay", "file", "Not a directory"},
                      TUnmakeableDestination{"FileFurtherUp", "file/sub", "Not a directory"},
                      TUnmakeableDestination{"NoNewFoldersThere", "/proc/kvd-convert-test",
                                             "No such file or directory"}),
    [](const ::testing::TestParamInfo<TUnmakeableDestination>& info) {
      return std::string(info.param.Name);
    });

// A full disk fails every further item alike: the run ends at the first such error with exit code 4 and
// the destination and reason, and what it wrote before is whole.
TEST(ConvertRun, AFullDiskEndsTheRunWithTheReason) {
  QTemporaryDir dir;
  const QString database = dir.filePath("many.kvd");
  ASSERT_TRUE(MakeDatabaseFromDescription(ManyDocumentsJson(2, 3), database));

  TConvertOptions options;
  options.Source = database;
  options.Quiet = true;
  const std::atomic<bool> stop{false};
  auto convert = [&](int fullAt, QString& out, QString& err) {
    options.Destination = dir.filePath(QStringLiteral("out%1").arg(fullAt));
    QTextStream outStream(&out), errStream(&err);
    const TDiskFillsUp disk(fullAt);
    const int code = RunConversion(options, outStream, errStream, stop);
    return std::pair{code, disk.Steps()};
  };
  QString out, err;
  const auto [code, steps] = convert(0, out, err);
  ASSERT_EQ(code, ceDone) << err.toStdString();
  for (int fullAt = 1; fullAt <= steps; ++fullAt) {
    SCOPED_TRACE(fullAt);
    out.clear();
    err.clear();
    EXPECT_EQ(convert(fullAt, out, err).first, ceFailed);
    const QString destination = QDir(options.Destination).absolutePath();
    EXPECT_TRUE(err.contains(QStringLiteral("The destination \"%1\" cannot take more files: No space left on "
                                            "device.")
                                 .arg(destination)))
        << err.toStdString();
    EXPECT_EQ(err.count("No space left on device"), 1) << err.toStdString();  // not one per remaining item
    ExpectOnlyWholeFiles(CheckDestination(destination));
  }
}

// --- Plain --names=trim: names are cut until the paths fit, down to 10 characters ---------------------

// One item of a kvd-make description; a document when its kind holds one. The database lists siblings
// in the order of their identifiers: id, when given, makes the last of its 30 digits.
QJsonObject Item(const char* kind, const QString& description, const QJsonArray& children = {},
                 const char* id = nullptr) {
  QJsonObject item{{"kind", kind}, {"description", description}};
  if (id) item["id"] = QString(29, u'0') + QLatin1StringView(id);
  if (QByteArray(kind) == "lorva" || QByteArray(kind) == "cennik") {
    item["body"] = QJsonObject{{"document", QJsonObject{{"title", "С"}, {"chapters", QJsonArray()}}}};
  } else {
    item["children"] = children;
  }
  return item;
}

// A destination in dir whose absolute path is exactly length characters: the room left for the names
// depends on it.
QString DestinationOfLength(const QTemporaryDir& dir, int length) {
  const QString path = QDir(dir.path()).absolutePath() + u'/';
  return path.size() < length ? path + QString(length - path.size(), u'o') : QString();
}

// Every document written below out, by its path relative to out.
QStringList WrittenDocuments(const QString& out) {
  QStringList written;
  QDirIterator it(out, {"*.kvfx"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) written << QDir(out).relativeFilePath(it.next());
  written.sort();
  return written;
}

int TrimPlainly(const QTemporaryDir& dir, const QJsonArray& items, const QString& out, QString& err) {
  const QString database = dir.filePath("trim.kvd");
  if (!MakeDatabaseFromDescription(QJsonDocument(QJsonObject{{"items", items}}).toJson(), database))
    return -1;
  TConvertOptions options;
  options.Source = database;
  options.Destination = out;
  options.Names = TNamesMode::nmTrim;  // no length of its own
  options.Quiet = true;
  QString report;
  QTextStream outStream(&report), errStream(&err);
  const std::atomic<bool> stop{false};
  return RunConversion(options, outStream, errStream, stop);
}

const QString kWords = QStringLiteral("Смета на строительство объекта ");  // 31 characters

struct TFitCase {
  const char* Name;
  QJsonArray Items;
  int Renamed;
  QStringList Written;  // relative to the destination, sorted
};

void PrintTo(const TFitCase& c, std::ostream* os) { *os << c.Name; }

class PlainTrim : public ::testing::TestWithParam<TFitCase> {};

// Below a destination of 90 characters, every path that is too long fits afterwards, and everything is
// converted.
TEST_P(PlainTrim, CutsUntilEveryPathFits) {
  constexpr int kDestination = 90;  // documents' paths up to 164 characters below it, folders' 150
  QTemporaryDir dir;
  const QString out = DestinationOfLength(dir, kDestination);
  ASSERT_FALSE(out.isEmpty()) << "the temporary folder's path is too long for the test";
  QString err;
  EXPECT_EQ(TrimPlainly(dir, GetParam().Items, out, err), ceDone) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("Переименовано элементов: %1\n").arg(GetParam().Renamed)))
      << err.toStdString();
  const QStringList written = WrittenDocuments(out);
  EXPECT_EQ(written, GetParam().Written) << written.join('\n').toStdString();
  for (const QString& path : written)
    EXPECT_LE(kDestination + 1 + path.chopped(5).size(), 254) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTrim,
    ::testing::Values(
        // The shape of a real database: the folders take all the room of the document in the second
        // «Объект Эта» (a copy after the first check), so that, cut to the recommended 20 characters
        // (what the document beside it may keep), its path is still 21 too long. The 132-character top
        // folder gives those, whole words; cut to «Объект Эта», the copy would be renamed back.
        TFitCase{
            "TheLongTopFolderFirst",
            {Item("construction", kWords.repeated(4) + QStringLiteral("Смета на"),
                  {Item("stage", QStringLiteral("Очередь 1"),
                        {Item("object", QStringLiteral("Объект Эта"), {}, "1"),
                         Item("object", QStringLiteral("Объект Эта"),
                              {Item("lorva", QStringLiteral("Смета благоустройство двора корпуса"))}, "2"),
                         Item("cennik", QStringLiteral("Смета благоустройство территории корпуса"))})})},
            3,
            {kWords.repeated(3) +
                 QStringLiteral("Смета на/Очередь 1/Объект Эта копия (1)/Смета благоустройств.kvfx"),
             kWords.repeated(3) + QStringLiteral("Смета на/Очередь 1/Смета благоустройств.kvfx")}},
        // Cut to the recommended 124 characters, both documents have the same name, and the second,
        // a copy, is 9 too long. The folders are shorter than the document and keep their names; the
        // document gives whole words before its " копия (1)".
        TFitCase{"OtherwiseTheDocument",
                 {Item("construction", QStringLiteral("Стройка"),
                       {Item("object", QStringLiteral("Объект строительства корпуса 1"),
                             {Item("lorva", kWords.repeated(4).trimmed() + QStringLiteral(" один")),
                              Item("lorva", kWords.repeated(4).trimmed() + QStringLiteral(" два"))})})},
                 2,
                 {QStringLiteral("Стройка/Объект строительства корпуса 1/") + kWords.repeated(3) +
                      QStringLiteral("Смета на копия (1).kvfx"),
                  QStringLiteral("Стройка/Объект строительства корпуса 1/") + kWords.repeated(4).trimmed() +
                      QStringLiteral(".kvfx")}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Below a destination of 200 characters (folders' paths up to 40 characters, documents' 54), the chain of
// six names of 12 characters cannot fit from its fourth item on even with every name cut to 10: those
// are listed, exit code 3, nothing is written. The folder beside it, which could be cut to fit, is not
// listed.
TEST(PlainTrimStops, WhenNamesCannotFitEvenCutToTenCharacters) {
  QTemporaryDir dir;
  const QString out = DestinationOfLength(dir, 200);
  ASSERT_FALSE(out.isEmpty()) << "the temporary folder's path is too long for the test";
  const QJsonArray items{
      Item("folder", QStringLiteral("Папка смет 1"),
           {Item("construction", QStringLiteral("Стройка 1234"),
                 {Item("stage", QStringLiteral("Этап первый1"),
                       {Item("substage", QStringLiteral("Очередь 1234"),
                             {Item("object", QStringLiteral("Корпус 12345"),
                                   {Item("lorva", QStringLiteral("Смета 123456"))})})})})}),
      Item("construction", QStringLiteral("Вторая"),
           {Item("object", QString(40, u'к'), {Item("lorva", QStringLiteral("Смета"))})})};
  QString err;
  EXPECT_EQ(TrimPlainly(dir, items, out, err), ceNamesNeedFixing) << err.toStdString();
  const QString heading = QStringLiteral("Names that do not fit even when trimmed:\n");
  ASSERT_TRUE(err.contains(heading)) << err.toStdString();
  const QString list = err.mid(err.indexOf(heading) + heading.size());
  const QString chain = QStringLiteral("/Папка смет 1/Стройка 1234/Этап первый1/Очередь 1234");
  for (const QString& listed : {chain + u'\n', chain + QStringLiteral("/Корпус 12345\n"),
                                chain + QStringLiteral("/Корпус 12345/Смета 123456\n")})
    EXPECT_TRUE(list.contains(listed)) << listed.toStdString() << " in " << err.toStdString();
  EXPECT_EQ(list.count(QStringLiteral("Слишком большая длина пути.")), 3) << err.toStdString();
  EXPECT_FALSE(list.contains(QStringLiteral("Вторая"))) << err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));
}

}  // namespace
