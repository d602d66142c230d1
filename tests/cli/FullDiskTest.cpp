// kvd-convert onto a real small file system that fills up part-way: a tmpfs mounted in a private mount
// namespace, where this machine permits it.
#include "DestinationCheck.h"
#include "KvdMake.h"
#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Mounts a 256 KiB tmpfs on $1 (saying "mounted" once it is there), converts into it, copies what was
// written to $5 (the tmpfs goes with the namespace) and exits with kvd-convert's code.
const char* const kScript = R"(
mount --make-rprivate / 2>/dev/null
mount -t tmpfs -o size=256k kvd-test "$1" || exit 77
echo mounted >&2
"$2" --quiet --error-log "$4" "$3" "$1/out"
code=$?
cp -a "$1/." "$5/"
exit $code
)";

TEST(FullDisk, KvdConvertStopsWithTheReasonAndLeavesOnlyWholeContainers) {
  QTemporaryDir dir;
  const QString database = dir.filePath("many.kvd");
  ASSERT_TRUE(MakeDatabaseFromDescription(ManyDocumentsJson(4, 40), database));
  ASSERT_TRUE(QDir(dir.path()).mkdir("disk") && QDir(dir.path()).mkdir("copy"));

  const ProcessRun run = RunProcess("unshare",
                                    {"-m", "sh", "-c", kScript, "sh", dir.filePath("disk"), KVD_CONVERT,
                                     database, dir.filePath("log.txt"), dir.filePath("copy")},
                                    {.timeoutMs = 300000});
  ASSERT_TRUE(run.finished);
  const QString err = run.errText();
  if (!err.contains("mounted"))
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs in a private mount namespace ("
                 << err.trimmed().toStdString() << "); the injected full disk of cli_tests covers the case";

  EXPECT_EQ(run.exitCode, 4) << err.toStdString();
  const QString destination = dir.filePath("disk/out");
  EXPECT_TRUE(
      err.contains(QStringLiteral("The destination \"%1\" cannot take more files: No space left on device.")
                       .arg(destination)))
      << err.toStdString();
  const TDestinationCheck check = CheckDestination(dir.filePath("copy"));
  ExpectOnlyWholeFiles(check);
  EXPECT_GT(check.Containers, 0);  // the disk filled part-way, not at once
  EXPECT_LT(check.Containers, 160);
  QFile log(dir.filePath("log.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(log.readAll()).count("No space left on device"), 1);
}

}  // namespace
