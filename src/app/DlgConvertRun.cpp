// The conversion run of the progress page: one database from scan to report, then the next or the end.
// Every engine step runs as a job of the run; what follows a step is decided here when the job has ended,
// on the GUI thread, with one page change per step.
#include "app/DlgConvert.h"

#include "app/DlgVerify.h"
#include "app/ElidedLabel.h"
#include "app/Frm6.h"
#include "app/Frm7.h"
#include "app/UrlLabel.h"
#include "app/WizardQuestions.h"
#include "convert/Extraction.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>

namespace {

QString Cancelled() { return TdlgConvert::tr("Распаковка отменена пользователем."); }

using TJob = TConversionRun::TJob;
using TJobEnd = TConversionRun::TJobEnd;

}  // namespace

void TdlgConvert::InitConverter() {
  if (Converter) return;
  ProcessExtract = true;
  CurrentDBaseType = GetCurrentDbaseType();
  Converter = std::make_unique<TConversionRun>(GetDbasePath(CurrentDBaseType), RealOutputFolder);
  if (FRunProgressHook) Converter->setProgressHook(FRunProgressHook);
  connect(Converter.get(), &TConversionRun::progressed, this, &TdlgConvert::ConverterProgress);
  connect(Converter.get(), &TConversionRun::notified, this, &TdlgConvert::ConverterNotify);
  connect(Converter.get(), &TConversionRun::finished, this,
          [this](TJob job, TJobEnd end) { guarded([&] { jobFinished(job, end); }); });
}

// A run that is still working was asked to stop: it goes on alone until its job has ended and then
// frees itself, while the window has moved on.
void TdlgConvert::ReleaseConverter() {
  if (!Converter) return;
  TConversionRun* run = Converter.release();
  run->disconnect(this);
  if (!run->busy()) return run->deleteLater();
  run->requestStop();
  run->setParent(this);
  connect(run, &TConversionRun::finished, run, &QObject::deleteLater);
}

bool TdlgConvert::runInProgress() const {
  const bool checking = std::any_of(FFinishedRuns.begin(), FFinishedRuns.end(),
                                    [](const std::unique_ptr<TConversionRun>& run) { return run->busy(); });
  return (Converter && Converter->busy()) || checking || !findChildren<TConversionRun*>().isEmpty();
}

void TdlgConvert::keepFinishedRun() {
  Converter->disconnect(this);
  Converter->session().CloseSource();
  FFinishedRuns.push_back(std::move(Converter));
}

void TdlgConvert::runDatabase() {
  try {
    InitConverter();
  } catch (const Exception& e) {  // the engine could not even be created
    return scanFailed(e.ClassNameAndMessage());
  }
  Converter->start(TJob::jbScan);
}

void TdlgConvert::jobFinished(TConversionRun::TJob job, TConversionRun::TJobEnd end) {
  if (FAskingStop) {
    FJobEndWaiting.emplace(job, end);
    return;
  }
  switch (end) {
    case TJobEnd::jeStopped:
      return ErrorOnOpen(Cancelled());
    case TJobEnd::jeFailed:
      if (job == TJob::jbScan) return scanFailed(Converter->failureText());
      takeErrors();
      return ErrorOnOpen(Converter->failureText());
    case TJobEnd::jeNamesFail:
      return correctNames();
    case TJobEnd::jeDone:
      if (job == TJob::jbExtract) return databaseFinished();
      return Converter->start(TJob::jbExtract);
  }
}

void TdlgConvert::scanFailed(const QString& errorReport) {
  if (FQuestions.askYesNo(
          this, tr("Ошибка открытия базы:\r\n") + errorReport + tr("\r\nВыбрать другую базу?"), true)) {
    ReleaseConverter();
    return SetPage(2);
  }
  ErrorOnOpen(errorReport);
}

void TdlgConvert::correctNames() {
  switch (FNameCorrection(this, Converter->session().Model())) {
    case kCorrectionCheckAgain:
      return Converter->start(TJob::jbCheck);
    case kCorrectionSkip:
      return Converter->start(TJob::jbExtract);
    default:
      return ErrorOnOpen(Cancelled());
  }
}

void TdlgConvert::stopRun() {
  FJobEndWaiting.reset();
  const bool extracting = Converter->job() == TJob::jbExtract;
  Converter->requestStop();
  // The window does not wait for the engine to reach its next report: a single document may take seconds.
  if (extracting) {
    ErrorOnOpen(ExtractionStoppedText() + QStringLiteral("\r\n"));
  } else {
    ErrorOnOpen(Cancelled());
  }
}

void TdlgConvert::takeErrors() {
  const std::vector<TErrorData>& failed = Converter->session().Errors();
  Errors.insert(Errors.end(), failed.begin(), failed.end());
}

void TdlgConvert::databaseFinished() {
  takeErrors();
  const TBase finished = CurrentDBaseType;
  const QString finishedName = DbasePathToDBaseName(GetDbasePath(finished));
  Converter->session().AppendReport(ExtractResultReport, finishedName);
  DBaseType.erase(finished);

  if (!DBaseType.empty()) {
    const QString nextName = DbasePathToDBaseName(GetDbasePath(GetCurrentDbaseType()));
    if (FQuestions.askYesNo(this,
                            tr("База \"%1\" распакована успешно.\r\nПродолжить распаковку базы \"%2\"?")
                                .arg(finishedName, nextName),
                            true)) {
      keepFinishedRun();
      return SetPage(3);
    }
  }
  keepFinishedRun();
  SetPage(7);
  auto* page = static_cast<Tfrm7*>(CurrFrame.get());
  page->memReport->setPlainText(
      QString(ExtractResultReport).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  page->KVUrlLabel1->setVisible(!Errors.empty());
  page->KVUrlLabel2->setVisible(true);
}

void TdlgConvert::showVerification() {
  if (FVerifyWindow && FVerifyWindow->isVisible()) return FVerifyWindow->raise();
  if (FFinishedRuns.empty()) return;  // nothing was extracted: the link is hidden
  std::vector<TConversionRun*> runs;
  for (const std::unique_ptr<TConversionRun>& run : FFinishedRuns) runs.push_back(run.get());
  FVerifyWindow = new TdlgVerify(this, runs);
  FVerifyWindow->setAttribute(Qt::WA_DeleteOnClose);
  // Modal to the wizard but not blocking: the check runs as a job and the window keeps answering.
  FVerifyWindow->open();
  FVerifyWindow->start();
}

void TdlgConvert::ConverterProgress(const TProgress& progress) {
  auto* page = qobject_cast<Tfrm6*>(CurrFrame.get());
  if (!page) return;
  if (progress.Total > 0 && page->pbProgress->maximum() != progress.Total)
    page->pbProgress->setMaximum(progress.Total);
  switch (progress.Phase) {
    case ptScan:
      page->lblProgress->setText(tr("Найдено документов: ") + QString::number(progress.Done));
      break;
    case ptPathAnalize:
      page->pbProgress->setValue(progress.Done);
      page->lblProgress->setText(
          tr("Анализ имен документов (%1 из %2)").arg(progress.Done).arg(progress.Total));
      break;
    case ptExtract:
      page->lblStatus->setText(tr("Идет распаковка данных."));
      page->lblProgress->setText(progress.Path);
      page->pbProgress->setValue(progress.Done);
      break;
  }
}

void TdlgConvert::ConverterNotify(const QString& msg) {
  if (auto* page = qobject_cast<Tfrm6*>(CurrFrame.get())) page->lblProgress->setText(msg);
}
