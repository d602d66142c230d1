/*
 * Checks FindFileHolders, which lists the processes that have a given file open. It builds a fake
 * process tree in a temporary directory and passes it as the process root, along with a process
 * id. Each fake process gets numbered fd links, an optional comm file and an optional exe link.
 * Each expected entry is a "pid program" string, lowest pid first. A live test then checks the
 * real process list with a child process.
 */
#include "common/FileHolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A process directory laid out as /proc has it: fd links, comm and exe.
struct TFakeProcess {
  QString Pid;
  // A %2 target reaches the file through the symbolic link made below, so a holder is matched by
  // the file it reaches, not by the text of the path.
  QStringList Fds;  // link targets; %1 is the file, %2 a second name of it
  QString Comm;     // none when empty
  QString Exe;
};

struct THolderCase {
  const char* name;
  std::vector<TFakeProcess> processes;
  QStringList expected;  // "pid program"
};

class FileHolders : public ::testing::TestWithParam<THolderCase> {};

TEST_P(FileHolders, AreTheOtherProcessesWithTheFileOpen) {
  QTemporaryDir dir;
  const QString file = dir.filePath("base.kvd");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString alias = dir.filePath("alias.kvd");
  // The alias is a symbolic link to the file, which gives the OpenByAnotherName case a second path
  // to it.
  ASSERT_TRUE(QFile::link(file, alias));
  const QString proc = dir.filePath("proc");
  for (const TFakeProcess& p : GetParam().processes) {
    const QString fdDir = proc + '/' + p.Pid + "/fd";
    ASSERT_TRUE(QDir().mkpath(fdDir));
    for (int i = 0; i < p.Fds.size(); ++i)
      ASSERT_TRUE(QFile::link(QString(p.Fds[i]).replace("%1", file).replace("%2", alias),
                              fdDir + '/' + QString::number(i)));
    if (!p.Comm.isEmpty()) {
      QFile comm(proc + '/' + p.Pid + "/comm");
      ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
      comm.write(p.Comm.toUtf8() + '\n');
    }
    if (!p.Exe.isEmpty()) {
      ASSERT_TRUE(QFile::link(p.Exe, proc + '/' + p.Pid + "/exe"));
    }
  }
  QStringList found;
  // The third argument, 100, is the pid of the ThisProcessDoesNotCount case, which expects no
  // holders.
  for (const TFileHolder& holder : FindFileHolders(file, proc, 100))
    found.append(QString::number(holder.ProcessID) + ' ' + holder.Program);
  EXPECT_EQ(found, GetParam().expected);
}

// The cases cover the file open among fds of other kinds, the file reached by another name, the
// pid given as the third argument, a process with no matching fd, and a process named only by the
// basename of its exe. They also cover a non-numeric directory, and two holders that must come
// back in ascending pid order although the higher pid is listed first.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileHolders,
    ::testing::Values(
        THolderCase{"OpenByPath", {{"4321", {"pipe:[77]", "%1"}, "wineserver", ""}}, {"4321 wineserver"}},
        THolderCase{"OpenByAnotherName", {{"77", {"%2"}, "sleep", ""}}, {"77 sleep"}},
        THolderCase{"ThisProcessDoesNotCount", {{"100", {"%1"}, "kvd-convert", ""}}, {}},
        THolderCase{"OtherFilesDoNotCount",
                    {{"5", {"socket:[1]", "/dev/null", "anon_inode:[eventfd]"}, "bash", ""}},
                    {}},
        THolderCase{"WithoutACommandNameTheExecutableNamesIt",
                    {{"9", {"%1"}, "", "/usr/lib/wine/wineserver64"}},
                    {"9 wineserver64"}},
        THolderCase{"NotAProcess", {{"self", {"%1"}, "x", ""}}, {}},
        THolderCase{"SeveralLowestFirst",
                    {{"300", {"%1"}, "b", ""}, {"20", {"%1", "%2"}, "a", ""}},
                    {"20 a", "300 b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The real process list: a child that has the file as its standard input is found with its name and id.
TEST(FileHoldersLive, AChildHoldingTheFileIsFound) {
  QTemporaryDir dir;
  const QString file = dir.filePath("base.kvd");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Before the child starts, no process holds the file, this one included, because the QFile that
  // created it has already been closed.
  EXPECT_TRUE(FindFileHolders(file).empty());
  QProcess holder;
  holder.setStandardInputFile(file);
  holder.start("sleep", {"60"});
  ASSERT_TRUE(holder.waitForStarted());
  const qint64 pid = holder.processId();
  const std::vector<TFileHolder> found = FindFileHolders(file);
  // The child is stopped as soon as the list is taken, before any assertion can end the test.
  holder.kill();
  holder.waitForFinished();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ProcessID, pid);
  EXPECT_EQ(found[0].Program, QStringLiteral("sleep"));
}

}  // namespace
