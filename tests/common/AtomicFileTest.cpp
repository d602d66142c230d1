#include "common/AtomicFile.h"
#include "common/Error.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <array>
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

TEST(AtomicFile, ResizeToTheSizeItHasKeepsTheBytesAndACutCuts) {
  QTemporaryDir dir;
  const QString path = dir.filePath("doc.kvfx");
  TAtomicFile file(path);
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Device().Resize(0));  // the empty new file, as the ZIP writer starts
  file.Device().write("0123456789");
  ASSERT_TRUE(file.Device().Resize(10));
  EXPECT_EQ(file.Device().size(), 10);
  ASSERT_TRUE(file.Device().Resize(4));
  EXPECT_EQ(file.Device().size(), 4);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(path), "0123");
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
// unnamed temporary files; failAt > 0 makes the failAt-th write, commit or naming call fail with ENOSPC.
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

// A new container beside an old descriptor, and a new descriptor over it: the steps of a run that succeeds
// are counted, then each fails in turn.
TEST_P(AtomicFileTemporaries, AFailureAtAnyStepLeavesNeitherTargetNorTemporary) {
  for (const TTargetPolicy policy : {TTargetPolicy::MustBeNew, TTargetPolicy::Replace}) {
    const QString name = policy == TTargetPolicy::Replace ? "config.xml" : "doc.kvfx";
    SCOPED_TRACE(name.toStdString());
    int steps = 0;
    {
      QTemporaryDir dir;
      WriteFileAtomically(dir.filePath("config.xml"), "old");
      const TFaults faults(GetParam(), 0);
      EXPECT_TRUE(WriteChunks(dir.filePath(name), policy));
      steps = faults.Steps();
      QStringList names{"config.xml", "doc.kvfx"};
      if (policy == TTargetPolicy::Replace) names.removeLast();
      EXPECT_EQ(Entries(dir), names);
      EXPECT_EQ(ReadAll(dir.filePath(name)), kChunks.join());
    }
    EXPECT_GT(steps, int(kChunks.size()) + 1);  // every write, the commit and the naming calls
    for (int failAt = 1; failAt <= steps; ++failAt) {
      SCOPED_TRACE(failAt);
      QTemporaryDir dir;
      WriteFileAtomically(dir.filePath("config.xml"), "old");
      const TFaults faults(GetParam(), failAt);
      EXPECT_FALSE(WriteChunks(dir.filePath(name), policy));
      EXPECT_EQ(Entries(dir), QStringList{"config.xml"});
      EXPECT_EQ(ReadAll(dir.filePath("config.xml")), "old");
    }
  }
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

// The calls that give a file its name, in the order the writer tries them for a new-only file.
enum TNamingCall { ncRenameNoReplace, ncLink, ncRename, ncCount };
using TPerCall = std::array<int, ncCount>;

// A file system that refuses naming calls with the errno given for each (0: it makes the call), and
// counts the calls the writer attempts. With named = true it offers no unnamed temporary files.
class TRefusingFileSystem {
 public:
  TRefusingFileSystem(bool named, const TPerCall& refused) : FRefused(refused) {
    TAtomicFile::SetFaultHookForTests([this, named](TAtomicFile::TStep step, const QString&) {
      switch (step) {
        case TAtomicFile::TStep::OpenUnnamed:
          return named ? EOPNOTSUPP : 0;
        case TAtomicFile::TStep::Write:
        case TAtomicFile::TStep::Commit:
          return 0;
        case TAtomicFile::TStep::RenameNoReplace:
          return Attempted(ncRenameNoReplace);
        case TAtomicFile::TStep::Link:
          return Attempted(ncLink);
        case TAtomicFile::TStep::Rename:
          return Attempted(ncRename);
      }
      return 0;
    });
  }
  ~TRefusingFileSystem() { TAtomicFile::SetFaultHookForTests({}); }
  TRefusingFileSystem(const TRefusingFileSystem&) = delete;
  TRefusingFileSystem& operator=(const TRefusingFileSystem&) = delete;
  // Takes effect at once, without forgetting the ways the writer learnt (as after a remount).
  void Refuse(const TPerCall& refused) { FRefused = refused; }
  const TPerCall& Calls() const { return FCalls; }

 private:
  int Attempted(TNamingCall call) {
    ++FCalls[call];
    return FRefused[call];
  }

  TPerCall FRefused;
  TPerCall FCalls{};
};

// Writes a new-only file with a body of its own name; answers the errno of the commit (0: committed).
int WriteNew(const QTemporaryDir& dir, const QString& name) {
  TAtomicFile file(dir.filePath(name), TTargetPolicy::MustBeNew);
  if (!file.Open()) return file.SystemError();
  for (const QByteArray& chunk : kChunks) file.Device().write(chunk);
  file.Device().write(name.toUtf8());
  return file.Commit() ? 0 : file.SystemError();
}

struct TRefusalCase {
  const char* Name;
  bool Named;         // no unnamed temporary files either
  TPerCall Refused;   // by the file system
  bool TargetsExist;  // "a.kvfx" and "b.kvfx" are there before
  int Error;          // what both commits fail with; 0: both succeed
  TPerCall Calls;     // attempted for the two files
};

void PrintTo(const TRefusalCase& c, std::ostream* os) { *os << c.Name; }

class AtomicFileRefusals : public ::testing::TestWithParam<TRefusalCase> {};

// Two files in turn: the first finds the way its file system offers, the second goes straight to it.
TEST_P(AtomicFileRefusals, GiveTheNameOnlyWhereItIsFree) {
  const TRefusalCase& c = GetParam();
  QTemporaryDir dir;
  const QStringList names{"a.kvfx", "b.kvfx"};
  if (c.TargetsExist) {
    for (const QString& name : names) WriteFileAtomically(dir.filePath(name), "old " + name.toUtf8());
  }
  const TRefusingFileSystem fileSystem(c.Named, c.Refused);
  for (const QString& name : names) EXPECT_EQ(WriteNew(dir, name), c.Error) << name.toStdString();
  EXPECT_EQ(fileSystem.Calls(), c.Calls);
  EXPECT_EQ(Entries(dir), c.Error == 0 || c.TargetsExist ? names : QStringList());
  for (const QString& name : names) {
    if (c.Error == 0) {
      EXPECT_EQ(ReadAll(dir.filePath(name)), kChunks.join() + name.toUtf8());
    } else if (c.TargetsExist) {
      EXPECT_EQ(ReadAll(dir.filePath(name)), "old " + name.toUtf8());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    NamingCalls, AtomicFileRefusals,
    ::testing::Values(
        TRefusalCase{"AllOffered", true, {0, 0, 0}, false, 0, {2, 0, 0}},
        TRefusalCase{"NoRenameNoReplace", true, {EINVAL, 0, 0}, false, 0, {1, 2, 0}},
        // exFAT through FUSE
        TRefusalCase{"NeitherInvalidNorPermitted", true, {EINVAL, EPERM, 0}, false, 0, {1, 1, 2}},
        TRefusalCase{"NeitherImplementedNorSupported", true, {ENOSYS, EOPNOTSUPP, 0}, false, 0, {1, 1, 2}},
        TRefusalCase{"NeitherSupportedNorOnOneDevice", true, {ENOTSUP, EXDEV, 0}, false, 0, {1, 1, 2}},
        TRefusalCase{"TakenNamesRefusedByTheRename", true, {0, 0, 0}, true, EEXIST, {2, 0, 0}},
        TRefusalCase{"TakenNamesRefusedByTheLink", true, {EINVAL, 0, 0}, true, EEXIST, {2, 2, 0}},
        TRefusalCase{"TakenNamesRefusedByTheCheck", true, {EINVAL, EPERM, 0}, true, EEXIST, {2, 2, 0}},
        TRefusalCase{"AFailedRenameFails", true, {EINVAL, EPERM, ENOSPC}, false, ENOSPC, {2, 2, 2}},
        TRefusalCase{"OtherRenameErrorsFail", true, {EACCES, 0, 0}, false, EACCES, {2, 0, 0}},
        TRefusalCase{"OtherLinkErrorsFail", true, {EINVAL, EIO, 0}, false, EIO, {2, 2, 0}},
        TRefusalCase{"UnnamedLinked", false, {0, 0, 0}, false, 0, {0, 2, 0}},
        TRefusalCase{"UnnamedOntoTakenNames", false, {0, 0, 0}, true, EEXIST, {0, 2, 0}},
        // An unnamed file has nothing to rename; a file system with such files and without links is not
        // known.
        TRefusalCase{"UnnamedWithoutLinks", false, {0, EPERM, 0}, false, EPERM, {0, 2, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A remembered way refused later (a device number reused by another file system) is left for the next.
TEST(AtomicFile, AWayThatStopsWorkingIsLeftForTheNext) {
  QTemporaryDir dir;
  TRefusingFileSystem fileSystem(true, {EINVAL, 0, 0});
  EXPECT_EQ(WriteNew(dir, "a.kvfx"), 0);
  fileSystem.Refuse({EINVAL, EPERM, 0});
  EXPECT_EQ(WriteNew(dir, "b.kvfx"), 0);
  EXPECT_EQ(WriteNew(dir, "c.kvfx"), 0);
  EXPECT_EQ(fileSystem.Calls(), (TPerCall{1, 2, 2}));
  EXPECT_EQ(Entries(dir), (QStringList{"a.kvfx", "b.kvfx", "c.kvfx"}));
  EXPECT_EQ(ReadAll(dir.filePath("c.kvfx")), kChunks.join() + "c.kvfx");
}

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
