#include "common/AtomicFile.h"
#include "common/Error.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
  QTemporaryDir dir;
  const QString path = dir.filePath("doc.kvfx");
  WriteFileAtomically(path, "old");
  {
    TAtomicFile file(path);
    ASSERT_TRUE(file.Open());
    file.File().write("new, half written");
    EXPECT_EQ(ReadAll(path), "old");  // the target is untouched until the commit
  }                                   // dropped without commit
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.kvfx"});
  WriteFileAtomically(path, "new");
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.kvfx"});
}

TEST(AtomicFile, NewFilesGetTheUsualPermissions) {
  QTemporaryDir dir;
  const mode_t old = ::umask(022);
  WriteFileAtomically(dir.filePath("a.txt"), "x");
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("a.txt")).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(AtomicFile, FailuresRaiseWithTheSystemMessage) {
  QTemporaryDir dir;
  try {
    WriteFileAtomically(dir.filePath("missing/a.txt"), "x");
    FAIL() << "writing into a missing folder must fail";
  } catch (const EFCreateError& e) {
    EXPECT_TRUE(e.Message().contains("missing/a.txt")) << e.Message().toStdString();
  }
}

}  // namespace
