// The conversion session of one database as the wizard runs it: every step of the engine runs as a job
// on the run's own thread (the compound file and the decoder stay on that one thread), and the window
// learns of progress, status lines and the end of each job through queued signals, so it never waits on
// the engine. Between jobs the session is the GUI thread's: the correction dialog works on its model.
#pragma once

#include "convert/ConversionSession.h"
#include "convert/Verification.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TItemModel;
class QWidget;

// Where the correction dialog plugs in: shown while names fail the check. Returns 1 to check again, 5 to
// extract without checking again, anything else to cancel.
using TNameCorrection = std::function<int(QWidget* owner, TItemModel& model)>;
inline constexpr int kCorrectionCheckAgain = 1;
inline constexpr int kCorrectionSkip = 5;

class TConversionRun : public QObject {
  Q_OBJECT

 public:
  enum class TJob {
    jbScan,     // scan and name analysis, then the first check of the names
    jbCheck,    // the check of the names again, after the correction dialog
    jbExtract,  // the extraction
    jbVerify,   // the check of the destination against what the extraction writes (startVerify)
  };
  Q_ENUM(TJob)
  enum class TJobEnd {
    jeDone,       // the step succeeded (for a check: the names pass)
    jeNamesFail,  // the names fail the check
    jeStopped,    // a stop was requested during the scan or the check
    jeFailed,     // the step failed: session().FailureText() says why
  };
  Q_ENUM(TJobEnd)

  TConversionRun(const QString& dbasePath, const QString& outputFolder, QObject* parent = nullptr);
  // Asks a running job to stop and waits for it.
  ~TConversionRun() override;

  // Starts a job on the run's thread; finished() tells when it has ended. One job at a time; a stop asked
  // for earlier does not reach it.
  void start(TJob job);
  // Starts the check of the destination with the session's names as they are (those the extraction
  // used): writes nothing. What it found is verification() once the job has ended.
  void startVerify();
  // The last check's findings, or none; GUI thread, while no job runs.
  const TVerification* verification() const { return FVerification.get(); }
  bool busy() const { return FBusy; }
  // The job started last.
  TJob job() const { return FJob; }
  // Sets the engine's stop flag; the running job sees it at its next progress report.
  void requestStop() { FStop = true; }
  bool stopRequested() const { return FStop; }
  // Why the last job ended in jeFailed: the engine's report or "class: message". GUI thread, between jobs.
  const QString& failureText() const { return FFailureText; }
  // The session, for the GUI thread while no job runs.
  TConversionSession& session() { return *FSession; }

  // Called on the run's thread with every progress report, after it was sent to the window and before the
  // engine looks at the stop flag (tests hold the engine there).
  void setProgressHook(std::function<void(const TProgress&)> hook) { FProgressHook = std::move(hook); }

 signals:
  // Progress and status lines in the engine's order; of the progress reports that come faster than the
  // window takes them, the ones between are skipped.
  void progressed(const TProgress& progress);
  void notified(const QString& text);
  void finished(TConversionRun::TJob job, TConversionRun::TJobEnd end);

 private:
  TJobEnd runJob(TJob job);
  // What the engine told the window, in order.
  struct TReport {
    bool IsNotice = false;
    TProgress Progress;
    QString Notice;
  };
  void reportProgress(const TProgress& progress);
  void post(TReport report);
  void deliverReports();

  std::atomic<bool> FStop = false;
  QString FFailureText;  // written by a job, read after its end
  bool FBusy = false;    // GUI thread only
  TJob FJob = TJob::jbScan;
  std::function<void(const TProgress&)> FProgressHook;
  std::mutex FReportLock;
  std::vector<TReport> FReports;  // not yet delivered; guarded by FReportLock
  std::unique_ptr<TConversionSession> FSession;
  std::unique_ptr<TVerification> FVerification;  // filled by a jbVerify job
  QThread FThread;
  QObject FThreadContext;  // lives on FThread: queued calls to it run there
};
