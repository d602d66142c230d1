#include "app/ConversionRun.h"

#include "app/ElidedLabel.h"
#include "app/Frm6.h"
#include "common/Error.h"
#include "convert/Convert.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

namespace {

// Often enough for the window to repaint and answer Cancel at once, rarely enough to cost nothing.
constexpr qint64 kPumpIntervalMs = 40;

KV_DECLARE_EXCEPTION(EScanException, Exception);

}  // namespace

TConversionRun::TConversionRun(const QString& dbasePath, const QString& outputFolder, Tfrm6& page,
                               const bool& stopNow, TNameCorrection correction, QWidget* owner)
    : FPage(page), FStopNow(stopNow), FCorrection(std::move(correction)), FOwner(owner) {
  TConversionSession::TCallbacks callbacks;
  callbacks.Progress = [this](TProgressType type, int counter, bool& stop) {
    ConverterProgress(type, counter, stop);
  };
  callbacks.Notify = [this](const QString& msg) { ConverterNotify(msg); };
  callbacks.NamesNeedFixing = [this](TConvert& convert) { return CorrectNames(convert); };
  // No ItemFailed: every failure is listed and the extraction goes on, so the report counts what is on
  // disk.
  FSession = std::make_unique<TConversionSession>(dbasePath, outputFolder, std::move(callbacks));
}

TConversionRun::~TConversionRun() = default;

TConversionRun::TScanResult TConversionRun::Scan(QString& errorReport) {
  errorReport.clear();
  if (FSession->Scan()) return TScanResult::Done;
  errorReport = FSession->FailureText();
  if (FStopNow) return TScanResult::Stopped;
  if (errorReport.isEmpty()) errorReport = EScanException(QString()).ClassNameAndMessage();
  return TScanResult::Failed;
}

bool TConversionRun::SettleNames() { return FSession->SettleNames(); }

TConversionSession::TNamesAnswer TConversionRun::CorrectNames(TConvert& convert) {
  switch (FCorrection(FOwner, convert)) {
    case kCorrectionCheckAgain:
      return TConversionSession::TNamesAnswer::naRecheck;
    case kCorrectionSkip:
      return TConversionSession::TNamesAnswer::naProceed;
    default:
      return TConversionSession::TNamesAnswer::naCancel;
  }
}

bool TConversionRun::ExtractAll(QString& errorReport) {
  try {
    const bool done = FSession->Extract();
    errorReport = FSession->FailureText();
    return done;
  } catch (...) {
    errorReport = DescribeCurrentException();
  }
  return false;
}

void TConversionRun::AppendReport(QString& report, const QString& databaseName) const {
  FSession->AppendReport(report, databaseName);
}

void TConversionRun::ConverterProgress(int progressType, int counter, bool& stop) {
  // The page shows the latest report whenever events are pumped; a new phase is shown at once.
  const bool newPhase = progressType != FShownType;
  if (newPhase || FSincePump.hasExpired(kPumpIntervalMs) || !FSincePump.isValid()) {
    switch (progressType) {
      case ptScan:
        FPage.lblProgress->setText(tr("Найдено документов: ") + QString::number(counter));
        break;
      case ptPathAnalize: {
        const int total = FSession->Convert().TotalCount();
        if (FPage.pbProgress->maximum() != total) FPage.pbProgress->setMaximum(total);
        FPage.pbProgress->setValue(counter);
        FPage.lblProgress->setText(tr("Анализ имен документов (%1 из %2)").arg(counter).arg(total));
        break;
      }
      case ptExtract:
        FPage.lblStatus->setText(tr("Идет распаковка данных."));
        FPage.lblProgress->setText(FSession->Convert().GetItemUserPath(counter));
        FPage.pbProgress->setValue(counter);
        break;
    }
    FShownType = progressType;
    pumpEvents(true);
  }
  stop = FStopNow;
}

void TConversionRun::ConverterNotify(const QString& msg) {
  FPage.lblProgress->setText(msg);
  pumpEvents(false);
}

void TConversionRun::pumpEvents(bool force) {
  if (!force && FSincePump.isValid() && !FSincePump.hasExpired(kPumpIntervalMs)) return;
  QApplication::processEvents();
  FSincePump.start();
}
