/*
 * Checks each converted run in turn and joins their summaries. FRuns holds guarded pointers.
 * startNext connects to the current run and starts its verify job, runChecked appends that run's
 * result and moves on, and finish sets the final status. FClean and FFailed accumulate over all
 * runs, and reject stops the current job and blocks further starts.
 */
#include "app/DlgVerify.h"

#include "app/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr QSize kInitialSize(600, 380);

}  // namespace

TdlgVerify::TdlgVerify(QWidget* owner, const std::vector<TConversionRun*>& runs)
    : QDialog(owner), FRuns(runs.begin(), runs.end()) {
  setWindowTitle(tr("Проверка результата"));
  setSizeGripEnabled(true);
  resize(kInitialSize);

  auto* layout = new QVBoxLayout(this);
  lblStatus = new QLabel(tr("Идет проверка результата."), this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  layout->addWidget(lblStatus);
  lblProgress = new TElidedLabel(this);
  lblProgress->setObjectName(QStringLiteral("lblProgress"));
  layout->addWidget(lblProgress);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  pbProgress->setTextVisible(false);
  pbProgress->setValue(0);
  layout->addWidget(pbProgress);
  memSummary = new QPlainTextEdit(this);
  memSummary->setObjectName(QStringLiteral("memSummary"));
  memSummary->setReadOnly(true);
  memSummary->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(memSummary, 1);

  auto* buttons = new QHBoxLayout;
  btnClose = new QPushButton(tr("Отмена"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  connect(btnClose, &QPushButton::clicked, this, &TdlgVerify::reject);
}

void TdlgVerify::start() { startNext(); }

void TdlgVerify::startNext() {
  // A stop ends the chain; otherwise, runs deleted since construction read as null and are
  // skipped.
  if (FStopped) return;
  while (FNext < FRuns.size() && !FRuns[FNext]) ++FNext;
  if (FNext == FRuns.size()) return finish();
  TConversionRun* run = FRuns[FNext];
  // The wait connection removes itself after one call and restarts from the event loop, outside
  // the delivery of that finished signal.
  if (run->busy()) {
    // A check closed a moment ago is still ending: this one starts when it has.
    connect(
        run, &TConversionRun::finished, this, [this] { QTimer::singleShot(0, this, &TdlgVerify::startNext); },
        Qt::SingleShotConnection);
    return;
  }
  FCurrent = run;
  connect(run, &TConversionRun::progressed, this, &TdlgVerify::showProgress);
  connect(run, &TConversionRun::finished, this,
          [this](TConversionRun::TJob, TConversionRun::TJobEnd end) { runChecked(end); });
  run->startVerify();
}

void TdlgVerify::showProgress(const TProgress& progress) {
  // Only the extraction phase moves the bar, and a total of zero keeps the previous maximum.
  if (progress.Phase != ptExtract) return;
  if (progress.Total > 0 && pbProgress->maximum() != progress.Total) pbProgress->setMaximum(progress.Total);
  pbProgress->setValue(progress.Done);
  lblProgress->setText(progress.Path);
}

void TdlgVerify::runChecked(TConversionRun::TJobEnd end) {
  TConversionRun* run = FCurrent;
  FCurrent = nullptr;
  // Drops both connections made in startNext, so later signals from this run no longer reach this
  // dialog.
  run->disconnect(this);
  if (!FSummary.isEmpty()) FSummary += u'\n';
  const TVerification* verification = run->verification();
  if (end == TConversionRun::TJobEnd::jeDone && verification) {
    const std::vector<TErrorData>& unread = run->session().Errors();
    FSummary += verification->Summary(unread);
    // A single unclean run makes the whole check unclean.
    FClean = FClean && verification->Clean(unread);
  } else {
    // Windows line ends in the failure text become plain line feeds.
    FSummary += tr("Проверка результата не выполнена:\n") +
                QString(run->failureText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FClean = false;
    FFailed = true;
  }
  memSummary->setPlainText(FSummary);
  ++FNext;
  // The next run starts directly from this handler; after the last one, startNext calls finish.
  startNext();
}

void TdlgVerify::finish() {
  FDone = true;
  // A failed check takes precedence over the clean or unclean message.
  if (FFailed) {
    lblStatus->setText(tr("Проверка завершена с ошибкой."));
  } else {
    lblStatus->setText(FClean ? tr("Проверка завершена. Расхождений не найдено.")
                              : tr("Проверка завершена. Найдены расхождения."));
  }
  lblProgress->setText({});
  pbProgress->setMaximum(1);
  pbProgress->setValue(1);
  btnClose->setText(tr("Закрыть"));
}

void TdlgVerify::reject() {
  FStopped = true;
  if (FCurrent) {
    // Disconnects before asking the job to stop, so its later finished signal adds nothing to the
    // summary. FStopped also blocks a start that is still waiting on a busy run.
    FCurrent->disconnect(this);
    FCurrent->requestStop();
    FCurrent = nullptr;
  }
  QDialog::reject();
}
