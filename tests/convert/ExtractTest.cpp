#include "DestinationCheck.h"
#include "TestDatabase.h"
#include "convert/ExtractReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A construction with an object holding one good and one empty-bodied estimate.
const QByteArray kTwoDocuments =
    R"({"items": [{"kind": "construction", "description": "Стройка", "children": [
  {"kind": "object", "description": "Корпус", "children": [
    {"kind": "lorva", "description": "Смета", "body": {"document": {"title": "С", "chapters": []}}},
    {"kind": "lorva", "description": "Пустая", "body": {"empty": true}}]}]}]})";

class Extract : public ::testing::Test {
 protected:
  void SetUp() override { convert = std::make_unique<TConvert>(NewDatabasePath(), output.path() + "/out"); }
  void Scan(const QByteArray& json) {
    MakeDatabaseFromJson(json, convert->DBasePath());
    QString report;
    ASSERT_TRUE(convert->Scan(report));
    ASSERT_TRUE(convert->CheckAllData(false));
  }
  QString Out(const QString& relative) const { return output.path() + "/out/" + relative; }

  QTemporaryDir output;
  std::unique_ptr<TConvert> convert;
  QStringList errors;
};

TEST_F(Extract, CountsDocumentsAndRoutesFailuresToTheCallback) {
  Scan(kTwoDocuments);
  convert->SetOnException([this](const QString& file, const QString& msg) {
    errors << file + " | " + msg;
    return true;
  });
  QString report;
  EXPECT_TRUE(convert->ExtractAll(report));
  EXPECT_EQ(report, "");
  EXPECT_EQ(convert->ExtractedFiles(), 2);
  EXPECT_EQ(convert->ExtractError(), 1);
  EXPECT_EQ(convert->ExtractSkipped(), 0);
  EXPECT_EQ(errors, QStringList{"/Стройка/Корпус/Пустая | EKVFXConvertError: Документ не является коректным "
                                "файлом kvf, так как имеет размер 0 байт"});
  EXPECT_TRUE(QFileInfo::exists(Out("Стройка/Корпус/Смета.kvfx")));
  EXPECT_FALSE(QFileInfo::exists(Out("Стройка/Корпус/Пустая.kvfx")));
}

TEST_F(Extract, FolderFailuresSayTheSystemsReason) {
  Scan(kTwoDocuments);
  QFile blocker(output.path() + "/out");  // a file where the output folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  convert->SetOnException([this](const QString& file, const QString& msg) {
    errors << file + " | " + msg;
    return true;
  });
  QString report;
  EXPECT_TRUE(convert->ExtractAll(report));
  ASSERT_GE(errors.size(), 2);
  EXPECT_EQ(errors[0], "/Стройка | EOSError: Cannot create the folder \"" + output.path() +
                           "/out/Стройка\". Not a directory");
  EXPECT_EQ(errors[1], "/Стройка/Корпус | EOSError: Cannot create the folder \"" + output.path() +
                           "/out/Стройка/Корпус\". Not a directory");
  EXPECT_EQ(convert->ExtractWritten(), 0);
}

TEST_F(Extract, ARefusedErrorEndsTheExtraction) {
  Scan(kTwoDocuments);  // no exception callback: every item error is refused
  QString report;
  EXPECT_FALSE(convert->ExtractAll(report));
  EXPECT_EQ(report,
            "EKVFXConvertError: Документ не является коректным файлом kvf, так как имеет размер 0 байт");
  EXPECT_EQ(convert->ExtractError(), 0);
}

TEST_F(Extract, AStopAtTheFirstItemWritesNothing) {
  Scan(kTwoDocuments);
  convert->SetOnProgress(
      [](TProgressType type, int counter, bool& stop) { stop = type == ptExtract && counter == 0; });
  QString report;
  EXPECT_FALSE(convert->ExtractAll(report));
  EXPECT_EQ(report, "Операция извлечения прервана пользователем.\r\n");
  EXPECT_FALSE(QFileInfo::exists(Out("")));
}

TEST_F(Extract, AMissingDecoderEndsBeforeAnythingIsWritten) {
  Scan(kTwoDocuments);
  QTemporaryDir empty;
  convert->SetDecoderFolder(empty.path());
  QString report;
  EXPECT_FALSE(convert->ExtractAll(report));
  EXPECT_TRUE(report.startsWith("EKVFXConvertError: ")) << report.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Out("")));
}

TEST_F(Extract, TheDatabaseIsReopenedBeforeEvery999thItem) {
  std::vector<TModelNode> folders;
  for (int i = 0; i < 1999; ++i) folders.push_back(Folder(QStringLiteral("Папка %1").arg(i)));
  ScanModel(*convert, folders);
  ASSERT_TRUE(convert->CheckAllData(false));
  QStringList events;
  convert->SetOnNotify([&events](const QString& msg) { events << msg; });
  convert->SetOnProgress([&events](TProgressType type, int counter, bool&) {
    if (type == ptExtract) events << QString::number(counter);
  });
  QString report;
  ASSERT_TRUE(convert->ExtractAll(report)) << report.toStdString();
  const QString reset = QStringLiteral("Сброс кэша...");
  ASSERT_EQ(events.count(reset), 2);
  EXPECT_EQ(events[events.indexOf(reset) - 1], "998");
  EXPECT_EQ(events[events.lastIndexOf(reset) - 1], "1997");
  EXPECT_TRUE(QFileInfo(Out("Папка 1998/.kvdata/config.xml")).isFile());
}

// Converts the database into a fresh destination with a handler that accepts every error, as the wizard's
// does; answers the number of writes and commits the conversion made.
int ConvertOntoFillingDisk(const QString& database, const QString& destination, int fullAt) {
  TConvert convert(database, destination);
  QString report;
  EXPECT_TRUE(convert.Scan(report));
  EXPECT_TRUE(convert.CheckAllData(false));
  convert.SetOnException([](const QString&, const QString&) { return true; });
  const TDiskFillsUp disk(fullAt);
  EXPECT_TRUE(convert.ExtractAll(report)) << report.toStdString();
  const TDestinationCheck check = CheckDestination(destination);
  ExpectOnlyWholeFiles(check);
  EXPECT_EQ(convert.ExtractWritten(), check.Containers);
  QString text;
  BuildExtractReport(text, database,
                     {convert.TotalCount(), convert.ExtractedFiles(), convert.ExtractError(),
                      convert.ExtractSkipped(), convert.ExtractTime(), convert.ExtractWritten()});
  EXPECT_TRUE(text.contains(QStringLiteral("Распаковано файлов: %1\r\n").arg(check.Containers)))
      << text.toStdString();
  if (fullAt > 0) {
    EXPECT_GT(convert.ExtractError(), 0);
  }
  return disk.Steps();
}

TEST(ExtractOntoAFullDisk, TheReportCountsExactlyTheWholeContainersOnDisk) {
  const QString database = NewDatabasePath();
  MakeDatabaseFromJson(ManyDocumentsJson(2, 3), database);
  QTemporaryDir output;
  const int steps = ConvertOntoFillingDisk(database, output.filePath("all"), 0);
  ASSERT_GT(steps, 6);
  for (int fullAt = 1; fullAt <= steps; ++fullAt) {
    SCOPED_TRACE(fullAt);
    ConvertOntoFillingDisk(database, output.filePath(QString::number(fullAt)), fullAt);
  }
}

}  // namespace
