// TdlgVerify: the check of the result from the final page. It checks the destination of every database
// the wizard converted, with the names its run used, as a job of that run, shows the progress and then
// the summary kvd-convert --verify prints. Closing it while it works stops the check.
#pragma once

#include "app/ConversionRun.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TElidedLabel;

class TdlgVerify : public QDialog {
  Q_OBJECT

 public:
  // runs: the runs whose extraction ended, in the order they ran; the owner keeps them.
  TdlgVerify(QWidget* owner, const std::vector<TConversionRun*>& runs);

  // Starts the check of the first run; the others follow one by one.
  void start();
  // Every run has been checked; summary() is complete.
  bool done() const { return FDone; }
  // Every check was made and found nothing missing, different or unread; meaningful when done.
  bool clean() const { return FClean; }
  const QString& summary() const { return FSummary; }

  QLabel* lblStatus;
  TElidedLabel* lblProgress;
  QProgressBar* pbProgress;
  QPlainTextEdit* memSummary;
  QPushButton* btnClose;  // "Отмена" while checking, then "Закрыть"

 public slots:
  // The close box, Escape and "Отмена" stop a check that is still working; its job ends on its own.
  void reject() override;

 private:
  void startNext();
  void showProgress(const TProgress& progress);
  void runChecked(TConversionRun::TJobEnd end);
  void finish();

  std::vector<QPointer<TConversionRun>> FRuns;
  size_t FNext = 0;
  QPointer<TConversionRun> FCurrent;  // the run whose check works now
  QString FSummary;
  bool FClean = true;
  bool FDone = false;
  bool FFailed = false;   // a check could not be made: its reason is in the summary
  bool FStopped = false;  // closed before the end: nothing more is started
};
