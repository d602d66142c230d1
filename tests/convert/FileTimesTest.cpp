/*
 * Tests SetFileTimes, which sets a path's modification time and returns whether it could. The
 * fixture makes an empty document inside a subfolder of a temporary directory, and each test reads
 * the times back through QFileInfo.
 */
#include "convert/FileTimes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FileTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    QFile file(dir.filePath("sub/doc.kvfx"));
    // Opening for writing creates the empty file, and the file closes when SetUp returns; the
    // tests only need the file to exist.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QDateTime Modified(const QString& name) { return QFileInfo(dir.filePath(name)).lastModified(); }
  QTemporaryDir dir;
  const QDateTime legacy{QDate(2019, 3, 1), QTime(10, 0, 0)};
};

TEST_F(FileTimes, FilesAndDirectoriesTakeTheLegacyChangeDate) {
  EXPECT_TRUE(SetFileTimes(dir.filePath("sub/doc.kvfx"), legacy));
  EXPECT_TRUE(SetFileTimes(dir.filePath("sub"), legacy.addDays(-1)));
  EXPECT_EQ(Modified("sub/doc.kvfx"), legacy);
  EXPECT_EQ(Modified("sub"), legacy.addDays(-1));
}

TEST_F(FileTimes, UnknownDateLeavesTheWriteTimeAndMissingPathsAreSkipped) {
  const QDateTime before = Modified("sub/doc.kvfx");
  EXPECT_TRUE(SetFileTimes(dir.filePath("sub/doc.kvfx"), QDateTime()));
  EXPECT_EQ(Modified("sub/doc.kvfx"), before);
  // An invalid date is not an error and leaves the time as it was, but a path that does not exist
  // returns false.
  EXPECT_FALSE(SetFileTimes(dir.filePath("missing.kvfx"), legacy));
}

}  // namespace
