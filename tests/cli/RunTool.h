// Programs run by the command-line tests, with what they printed and how they ended.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct TRun {
  int exitCode = -1;  // -1 when the program crashed or did not finish
  QString out;
  QString err;
  QByteArray rawOut;  // stdout as bytes, for output that is not UTF-8
};

// Waits for a started process. One that does not finish in time fails the test and gets SIGTERM, so that a
// script can undo what it set up (a mount) on its way out.
inline TRun FinishTool(QProcess& process, int timeoutMs = 120000) {
  if (!process.waitForFinished(timeoutMs)) {
    ADD_FAILURE() << process.program().toStdString() << " did not finish";
    process.terminate();
    process.waitForFinished(60000);
  }
  const QByteArray out = process.readAllStandardOutput();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(out),
          QString::fromUtf8(process.readAllStandardError()), out};
}

inline TRun RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return FinishTool(process);
}
