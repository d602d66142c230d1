// kvd-wizard answers --help and --version on a console: no display is opened for them.
#include "ProcessRun.h"
#include "common/ProgramVersion.h"

#include <gtest/gtest.h>

namespace {

struct Asked {
  const char* name;
  QStringList arguments;
  QString firstLine;  // of standard output
};

class WizardCommandLineTest : public ::testing::TestWithParam<Asked> {};

TEST_P(WizardCommandLineTest, PrintsAndEndsWithoutADisplay) {
  // The platform that needs a display, with no display to connect to: an answer that opened a window
  // would abort here.
  QStringList arguments{QStringLiteral("-u"),
                        QStringLiteral("DISPLAY"),
                        QStringLiteral("-u"),
                        QStringLiteral("WAYLAND_DISPLAY"),
                        QStringLiteral("QT_QPA_PLATFORM=xcb"),
                        QStringLiteral(KVD_WIZARD)};
  arguments << GetParam().arguments;
  const ProcessRun run = RunProcess(QStringLiteral("env"), arguments);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
  EXPECT_EQ(run.outText().section(u'\n', 0, 0), GetParam().firstLine) << run.outText().toStdString();
  EXPECT_FALSE(run.errText().contains(QStringLiteral("display"))) << run.errText().toStdString();
}

const QString kUsage = QStringLiteral("Usage: %1 [options] [DATABASE.kvd]").arg(QStringLiteral(KVD_WIZARD));

INSTANTIATE_TEST_SUITE_P(
    Answers, WizardCommandLineTest,
    ::testing::Values(
        Asked{"Version", {QStringLiteral("--version")}, VersionLine(QStringLiteral("kvd-wizard"))},
        Asked{"Help", {QStringLiteral("--help")}, kUsage}, Asked{"ShortHelp", {QStringLiteral("-h")}, kUsage},
        Asked{"HelpAll", {QStringLiteral("--help-all")}, kUsage},
        Asked{"HelpWithADatabase", {QStringLiteral("/tmp/a.kvd"), QStringLiteral("--help")}, kUsage},
        Asked{"VersionWhenPortable",
              {QStringLiteral("/Portable"), QStringLiteral("--version")},
              VersionLine(QStringLiteral("kvd-wizard"))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
