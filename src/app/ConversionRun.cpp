#include "app/ConversionRun.h"

#include "common/Error.h"

#include <QDir>

TConversionRun::TConversionRun(const QString& dbasePath, const QString& outputFolder, QObject* parent)
    : QObject(parent) {
  qRegisterMetaType<TProgress>();
  TConversionSession::TCallbacks callbacks;
  callbacks.Progress = [this](const TProgress& progress) { reportProgress(progress); };
  callbacks.Notify = [this](const QString& text) { post({true, {}, text}); };
  // No ItemFailed: every failure is listed and the extraction goes on, so the report counts what is on
  // disk.
  callbacks.StopRequested = &FStop;
  FSession = std::make_unique<TConversionSession>(dbasePath, outputFolder, std::move(callbacks));
  FThread.setObjectName(QStringLiteral("conversion"));
  FThreadContext.moveToThread(&FThread);
  FThread.start();
}

TConversionRun::~TConversionRun() {
  FStop = true;
  FThread.quit();
  FThread.wait();
}

void TConversionRun::start(TJob job) {
  FBusy = true;
  FStop = false;
  FJob = job;
  QMetaObject::invokeMethod(
      &FThreadContext,
      [this, job] {
        const TJobEnd end = runJob(job);
        QMetaObject::invokeMethod(
            this,
            [this, job, end] {
              FBusy = false;
              emit finished(job, end);
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void TConversionRun::startVerify() {
  FVerification = std::make_unique<TVerification>(QDir(session().Model().OutputRoot()).absolutePath());
  TConversionSession::TCallbacks& callbacks = session().Callbacks();
  // The session keeps its names; Extract opens the database again and only what it does with the
  // destination changes. Its list of failed items starts again from the scan's, so it then holds what the
  // check could not read.
  callbacks.Mode = TExtraction::TMode::emVerify;
  callbacks.ItemChecked = [verification = FVerification.get()](int, const QString& path,
                                                               const TItemCheck& check) {
    verification->Count(path, check);
  };
  start(TJob::jbVerify);
}

TConversionRun::TJobEnd TConversionRun::runJob(TJob job) {
  TConversionSession& session = *FSession;
  FFailureText.clear();
  try {
    switch (job) {
      case TJob::jbScan:
        if (!session.Scan()) {
          FFailureText = session.FailureText();
          return FFailureText.isEmpty() ? TJobEnd::jeStopped : TJobEnd::jeFailed;
        }
        return session.CheckNames() ? TJobEnd::jeDone : TJobEnd::jeNamesFail;
      case TJob::jbCheck:
        return session.CheckNames() ? TJobEnd::jeDone : TJobEnd::jeNamesFail;
      case TJob::jbExtract:
        if (session.Extract()) return TJobEnd::jeDone;
        FFailureText = session.FailureText();
        return TJobEnd::jeFailed;
      case TJob::jbVerify: {
        const bool checked = session.Extract();
        session.CloseSource();  // as between the extraction and this check: nobody waits for the file
        if (checked) {
          FVerification->FindExtraFiles();
          return TJobEnd::jeDone;
        }
        FFailureText = session.FailureText();
        return FStop ? TJobEnd::jeStopped : TJobEnd::jeFailed;
      }
    }
  } catch (...) {
    // Nothing may leave the job's thread: the failure is the job's outcome.
    FFailureText = DescribeCurrentException();
  }
  return TJobEnd::jeFailed;
}

void TConversionRun::reportProgress(const TProgress& progress) {
  post({false, progress, {}});
  if (FProgressHook) FProgressHook(progress);
}

void TConversionRun::post(TReport report) {
  std::lock_guard lock(FReportLock);
  const bool delivering = !FReports.empty();
  // A report the window has not taken yet is replaced by the next one; status lines keep their place.
  if (!report.IsNotice && delivering && !FReports.back().IsNotice) {
    FReports.back() = std::move(report);
  } else {
    FReports.push_back(std::move(report));
  }
  if (!delivering) QMetaObject::invokeMethod(this, &TConversionRun::deliverReports, Qt::QueuedConnection);
}

void TConversionRun::deliverReports() {
  std::vector<TReport> reports;
  {
    std::lock_guard lock(FReportLock);
    reports.swap(FReports);
  }
  for (const TReport& report : reports) {
    if (report.IsNotice) {
      emit notified(report.Notice);
    } else {
      emit progressed(report.Progress);
    }
  }
}
