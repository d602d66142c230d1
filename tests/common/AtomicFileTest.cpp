#include "common/AtomicFile.h"
#include "common/Error.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <ctime>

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
    file.Device().write("new, half written");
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
    EXPECT_TRUE(e.Message().contains("No such file or directory")) << e.Message().toStdString();
    EXPECT_EQ(e.SystemError(), ENOENT);
  }
}

QStringList Entries(const QTemporaryDir& dir) {
  QStringList names =
      QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

// Injects errors through the test seam while it lives: with named = true the file system seems to offer no
// unnamed temporary files; failAt > 0 makes the failAt-th write or commit step fail with ENOSPC.
class TFaults {
 public:
  TFaults(bool named, int failAt) {
    TAtomicFile::SetFaultHookForTests([this, named, failAt](TAtomicFile::TStep step, const QString&) {
      if (step == TAtomicFile::TStep::OpenUnnamed) return named ? EOPNOTSUPP : 0;
      return ++FSteps == failAt ? ENOSPC : 0;
    });
  }
  ~TFaults() { TAtomicFile::SetFaultHookForTests({}); }
  int Steps() const { return FSteps; }

 private:
  int FSteps = 0;
};

const QByteArrayList kChunks = {"PK", "first part ", "second part ", "end"};

// Writes the chunks and commits; true when the file was given its name.
bool WriteChunks(const QString& path, TTargetPolicy policy) {
  TAtomicFile file(path, policy);
  if (!file.Open()) return false;
  for (const QByteArray& chunk : kChunks) file.Device().write(chunk);
  const bool committed = file.Commit();
  if (!committed) {
    EXPECT_EQ(file.SystemError(), ENOSPC);
    EXPECT_EQ(file.ErrorString(), "No space left on device");
  }
  return committed;
}

// Each case runs once with unnamed temporary files (as on ext4 or tmpfs) and once with named ones.
class AtomicFileTemporaries : public ::testing::TestWithParam<bool> {};

TEST_P(AtomicFileTemporaries, AFailureAtAnyStepLeavesNeitherTargetNorTemporary) {
  const int steps = int(kChunks.size()) + 1;  // every write and the commit
  for (int failAt = 1; failAt <= steps; ++failAt) {
    SCOPED_TRACE(failAt);
    QTemporaryDir dir;
    WriteFileAtomically(dir.filePath("config.xml"), "old");
    for (const TTargetPolicy policy : {TTargetPolicy::MustBeNew, TTargetPolicy::Replace}) {
      const TFaults faults(GetParam(), failAt);
      EXPECT_FALSE(
          WriteChunks(dir.filePath(policy == TTargetPolicy::Replace ? "config.xml" : "doc.kvfx"), policy));
    }
    EXPECT_EQ(Entries(dir), QStringList{"config.xml"});
    EXPECT_EQ(ReadAll(dir.filePath("config.xml")), "old");
  }
  QTemporaryDir dir;
  WriteFileAtomically(dir.filePath("config.xml"), "old");
  const TFaults faults(GetParam(), 0);
  EXPECT_TRUE(WriteChunks(dir.filePath("doc.kvfx"), TTargetPolicy::MustBeNew));
  EXPECT_TRUE(WriteChunks(dir.filePath("config.xml"), TTargetPolicy::Replace));
  EXPECT_EQ(faults.Steps(), 2 * steps);
  EXPECT_EQ(Entries(dir), (QStringList{"config.xml", "doc.kvfx"}));
  EXPECT_EQ(ReadAll(dir.filePath("doc.kvfx")), kChunks.join());
  EXPECT_EQ(ReadAll(dir.filePath("config.xml")), kChunks.join());
}

// A name chosen after the data was written (the conversion numbers siblings in order only at the commit).
TEST_P(AtomicFileTemporaries, ACommitTakesTheNameGivenLast) {
  QTemporaryDir dir;
  WriteFileAtomically(dir.filePath("doc.kvfx"), "first");
  const TFaults faults(GetParam(), 0);
  TAtomicFile file(dir.filePath("doc.kvfx"), TTargetPolicy::MustBeNew);
  ASSERT_TRUE(file.Open());
  file.Device().write("second");
  file.Retarget(dir.filePath("doc (1).kvfx"));
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(Entries(dir), (QStringList{"doc (1).kvfx", "doc.kvfx"}));
  EXPECT_EQ(ReadAll(dir.filePath("doc (1).kvfx")), "second");
  EXPECT_EQ(ReadAll(dir.filePath("doc.kvfx")), "first");
}

TEST_P(AtomicFileTemporaries, ANewOnlyTargetIsNeverReplaced) {
  QTemporaryDir dir;
  WriteFileAtomically(dir.filePath("doc.kvfx"), "first");
  const TFaults faults(GetParam(), 0);
  try {
    WriteFileAtomically(dir.filePath("doc.kvfx"), "second", TTargetPolicy::MustBeNew);
    FAIL() << "an existing container must not be replaced";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.SystemError(), EEXIST);
    EXPECT_TRUE(e.Message().endsWith("File exists")) << e.Message().toStdString();
  }
  EXPECT_EQ(ReadAll(dir.filePath("doc.kvfx")), "first");
  EXPECT_EQ(Entries(dir), QStringList{"doc.kvfx"});
}

TEST_P(AtomicFileTemporaries, FilesGetTheUsualPermissions) {
  QTemporaryDir dir;
  const TFaults faults(GetParam(), 0);
  const mode_t old = ::umask(027);
  WriteFileAtomically(dir.filePath("a.txt"), "x");
  WriteFileAtomically(dir.filePath("a.txt"), "y");
  WriteFileAtomically(dir.filePath("b.txt"), "x", TTargetPolicy::MustBeNew);
  ::umask(old);
  for (const char* name : {"a.txt", "b.txt"}) {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(name)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, AtomicFileTemporaries, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

void Touch(const QString& path, time_t moment) {
  WriteFileAtomically(path, "left over");
  const timespec times[2] = {{moment, 0}, {moment, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(AtomicFile, LeftoversOfEarlierProcessesAreRemovedByTheirPatternOnly) {
  QTemporaryDir dir;
  QTemporaryDir setUp;  // written from another folder, so this folder is still unvisited
  const time_t now = std::time(nullptr);
  for (const char* name :
       {".doc.kvfx.0123abcd.kvd-tmp", ".doc.kvfx.0123abcd.tmp", "doc.kvd-tmp", ".doc.kvfx.0123ABCD.kvd-tmp",
        ".doc.kvfx.89abcdef.kvd-tmp", ".new.kvfx.00000000.kvd-tmp"}) {
    // The last one is still being written by a process running now.
    Touch(setUp.filePath(name), QByteArray(name).startsWith(".new") ? now + 3600 : now - 3600);
    ASSERT_TRUE(QFile::rename(setUp.filePath(name), dir.filePath(name)));
  }
  WriteFileAtomically(dir.filePath("doc.kvfx"), "x");
  EXPECT_EQ(Entries(dir), (QStringList{".doc.kvfx.0123ABCD.kvd-tmp", ".doc.kvfx.0123abcd.tmp",
                                       ".new.kvfx.00000000.kvd-tmp", "doc.kvd-tmp", "doc.kvfx"}));
}

}  // namespace
