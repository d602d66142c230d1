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
                               const bool& stopNow, TErrorSink addError)
    : FConverter(std::make_unique<TConvert>(dbasePath, outputFolder)), FPage(page), FStopNow(stopNow) {
  FConverter->SetOnProgress(
      [this](TProgressType type, int counter, bool& stop) { ConverterProgress(type, counter, stop); });
  FConverter->SetOnNotify([this](const QString& msg) { ConverterNotify(msg); });
  FConverter->SetOnException([addError = std::move(addError)](const QString& fileName, const QString& msg) {
    addError(fileName, msg);
    return true;
  });
}

TConversionRun::~TConversionRun() = default;

bool TConversionRun::DBaseOpened() const { return FConverter->DBaseOpened(); }

TConversionRun::TScanResult TConversionRun::Scan(QString& errorReport) {
  errorReport.clear();
  try {
    if (FConverter->Scan(errorReport)) return TScanResult::Done;
    if (FStopNow) return TScanResult::Stopped;
    throw EScanException(errorReport);
  } catch (const Exception& e) {
    if (errorReport.isEmpty()) errorReport = e.ClassNameAndMessage();
  } catch (const std::exception& e) {
    if (errorReport.isEmpty()) errorReport = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
  }
  return TScanResult::Failed;
}

bool TConversionRun::CheckAllData() { return FConverter->CheckAllData(false); }

int TConversionRun::CorrectNames(const TNameCorrection& correction, QWidget* owner) {
  return correction(owner, *FConverter);
}

bool TConversionRun::ExtractAll(QString& errorReport) {
  try {
    return FConverter->ExtractAll(errorReport);
  } catch (const Exception& e) {
    errorReport = e.ClassNameAndMessage();
  } catch (const std::exception& e) {
    errorReport = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
  }
  return false;
}

TExtractCounts TConversionRun::Counts() const { return FConverter->Counts(); }

void TConversionRun::ConverterProgress(int progressType, int counter, bool& stop) {
  // The page shows the latest report whenever events are pumped; a new phase is shown at once.
  const bool newPhase = progressType != FShownType;
  if (newPhase || FSincePump.hasExpired(kPumpIntervalMs) || !FSincePump.isValid()) {
    switch (progressType) {
      case ptScan:
        FPage.lblProgress->setText(tr("Найдено документов: ") + QString::number(counter));
        break;
      case ptPathAnalize: {
        const int total = FConverter->TotalCount();
        if (FPage.pbProgress->maximum() != total) FPage.pbProgress->setMaximum(total);
        FPage.pbProgress->setValue(counter);
        FPage.lblProgress->setText(tr("Анализ имен документов (%1 из %2)").arg(counter).arg(total));
        break;
      }
      case ptExtract:
        FPage.lblStatus->setText(tr("Идет распаковка данных."));
        FPage.lblProgress->setText(FConverter->GetItemUserPath(counter));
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
