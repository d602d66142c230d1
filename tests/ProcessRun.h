// Runs one program to its end for a test and keeps what it said: our tools and the outside ones that judge
// their output.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <utility>

struct ProcessRun {
  bool started = false;
  bool finished = false;  // started and ended within the time allowed
  int exitCode = -1;      // -1 when it did not start, did not finish in time or crashed
  QByteArray out;
  QByteArray err;

  QString outText() const { return QString::fromUtf8(out); }
  QString errText() const { return QString::fromUtf8(err); }
};

struct ProcessOptions {
  QString workingDir{};                              // empty: the test's own
  QList<std::pair<QString, QString>> environment{};  // set on top of the test's own environment
  int timeoutMs = 120000;                            // only stops a hang; generous for a busy machine
};

inline ProcessRun RunProcess(const QString& program, const QStringList& arguments,
                             const ProcessOptions& options = {}) {
  QProcess process;
  if (!options.workingDir.isEmpty()) process.setWorkingDirectory(options.workingDir);
  if (!options.environment.isEmpty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : options.environment) environment.insert(name, value);
    process.setProcessEnvironment(environment);
  }
  process.start(program, arguments);
  ProcessRun run;
  if (!process.waitForStarted(options.timeoutMs)) return run;
  run.started = true;
  // A program that reads standard input sees its end at once rather than waiting for the test.
  process.closeWriteChannel();
  run.finished = process.waitForFinished(options.timeoutMs);
  if (!run.finished) {
    // SIGTERM first, so that a script can undo what it set up (a mount) on its way out.
    process.terminate();
    if (!process.waitForFinished(60000)) process.kill();
  }
  if (run.finished && process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}
