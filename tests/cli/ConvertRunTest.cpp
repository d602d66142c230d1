#include "cli/ConvertRun.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stop requested before the first item (Ctrl+C) ends the run cleanly: nothing is written.
TEST(ConvertRun, AStopBeforeTheFirstItemWritesNothing) {
  QTemporaryDir dir;
  const QString database = dir.filePath("small.kvd");
  QProcess make;
  make.start(KVD_MAKE, {KV_TEST_DATA_DIR "/cli/small.json", database});
  ASSERT_TRUE(make.waitForFinished(60000));
  ASSERT_EQ(make.exitCode(), 0);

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

}  // namespace
