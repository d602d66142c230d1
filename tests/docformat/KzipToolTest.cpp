// The kzip command line: golden listing, exit codes and messages.
#include "docformat/ZipTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Kzip, ListShowsMethodSizesCrcAndName) {
  // kzip runs with this folder as its working directory, so bare file names are enough.
  QTemporaryDir dir;
  WriteFile(dir.filePath(QStringLiteral("a.txt")), Bytes("abc"));
  WriteFile(dir.filePath(QStringLiteral("b.txt")), QByteArray(1000, 'b'));
  ASSERT_EQ(
      RunProcess(KzipPath(), {"create", "x.zip", "--store", "a.txt"}, {.workingDir = dir.path()}).exitCode,
      0);
  ASSERT_EQ(RunProcess(KzipPath(), {"create", "y.zip", "--level", "9", "b.txt"}, {.workingDir = dir.path()})
                .exitCode,
            0);
  const ProcessRun stored = RunProcess(KzipPath(), {"list", "x.zip"}, {.workingDir = dir.path()});
  EXPECT_EQ(stored.exitCode, 0);
  // The columns are method, original size, stored size, CRC-32 in hex and name. 352441c2 is the
  // CRC-32 of "abc", and stored data keeps both sizes at 3.
  EXPECT_EQ(stored.out, Bytes("Store              3            3 352441c2 a.txt\n"));
  const ProcessRun deflated = RunProcess(KzipPath(), {"list", "y.zip"}, {.workingDir = dir.path()});
  // The deflated size of 1000 repeated bytes depends on the compressor, so only the method,
  // original size and name are checked.
  EXPECT_TRUE(deflated.out.startsWith("Deflate         1000 ")) << deflated.out.constData();
  EXPECT_TRUE(deflated.out.endsWith(" b.txt\n")) << deflated.out.constData();
}

// label names the test instance. errorPart is a fragment that must appear in standard error.
struct FailureCase {
  const char* label;
  QStringList arguments;
  int exitCode;
  const char* errorPart;
};

class KzipFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KzipFailures, GoToStandardErrorWithANonZeroExit) {
  QTemporaryDir dir;
  // Every case gets a fresh folder holding notzip, plain text with no archive end record.
  WriteFile(dir.filePath(QStringLiteral("notzip")), Bytes("plain text, no archive"));
  const ProcessRun result = RunProcess(KzipPath(), GetParam().arguments, {.workingDir = dir.path()});
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
  // Errors are decoded from the local 8-bit encoding before searching for the Cyrillic fragment.
  EXPECT_TRUE(QString::fromLocal8Bit(result.err).contains(QString::fromUtf8(GetParam().errorPart)))
      << result.err.constData();
}

// Argument mistakes exit 2 with the usage line: no command, an unknown command, or level 12 while
// 9 is accepted above. Failures during a run exit 1 with a "kzip:" prefix and an exception class.
// A file outside the working folder is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, KzipFailures,
    ::testing::Values(
        FailureCase{"noArguments", {}, 2, "usage: kzip"},
        FailureCase{"unknownCommand", {"pack", "a.zip"}, 2, "usage: kzip"},
        FailureCase{"badLevel", {"create", "a.zip", "--level", "12", "x"}, 2, "usage: kzip"},
        FailureCase{"missingArchive", {"list", "missing.zip"}, 1, "kzip: EFOpenError: Cannot open file"},
        FailureCase{"notAnArchive",
                    {"test", "notzip"},
                    1,
                    "kzip: EZipReader: Не найдена сигнатура END_OF_CENTRAL_DIR_SIGNATURE."},
        FailureCase{"missingInput", {"create", "a.zip", "nothing"}, 1, "kzip: Exception: nothing"},
        FailureCase{
            "outsideInput", {"create", "a.zip", "/etc/hostname"}, 1, "lies outside the current folder"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Kzip, WrongPasswordFailsTheTestAndExtractsNothing) {
  QTemporaryDir dir;
  WriteFile(dir.filePath(QStringLiteral("secret.txt")), Bytes("classified"));
  ASSERT_EQ(RunProcess(KzipPath(), {"create", "s.zip", "--password", "right", "secret.txt"},
                       {.workingDir = dir.path()})
                .exitCode,
            0);
  // Both test and extract must exit 1 on the wrong password, and extract must leave no
  // out/secret.txt behind.
  const ProcessRun tested =
      RunProcess(KzipPath(), {"test", "s.zip", "--password", "wrong"}, {.workingDir = dir.path()});
  EXPECT_EQ(tested.exitCode, 1);
  EXPECT_TRUE(QString::fromLocal8Bit(tested.err).contains(QStringLiteral("Неверный пароль.")));
  const ProcessRun extracted =
      RunProcess(KzipPath(), {"extract", "s.zip", "out", "--password", "wrong"}, {.workingDir = dir.path()});
  EXPECT_EQ(extracted.exitCode, 1);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/secret.txt"))));
}

}  // namespace
