#include "DestinationCheck.h"
#include "KvdMake.h"
#include "cli/ConvertRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

}  // namespace
