// Every program answers --version as GNU programs do: "NAME VERSION" on the first line of standard output,
// exit code 0, and nothing else done.
#include "ProcessRun.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace {

struct Program {
  const char* name;
  const char* path;
};

const Program kPrograms[] = {KV_PROGRAMS};

class ProgramVersion : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramVersion, FirstLineIsTheNameAndTheBuildVersion) {
  const ProcessRun run = RunProcess(QString::fromUtf8(GetParam().path), {QStringLiteral("--version")});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.err.constData();  // -1 when it crashed
  const QString firstLine = run.outText().section(u'\n', 0, 0);
  EXPECT_EQ(firstLine, QStringLiteral("%1 %2").arg(GetParam().name, KV_PROJECT_VERSION));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\S+ \\d+(\\.\\d+)+$")).match(firstLine).hasMatch())
      << firstLine.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tools, ProgramVersion, ::testing::ValuesIn(kPrograms), [](const auto& info) {
  QString name = QString::fromUtf8(info.param.name);
  return name.remove(u'-').toStdString();
});

}  // namespace
