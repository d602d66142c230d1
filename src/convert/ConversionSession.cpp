#include "convert/ConversionSession.h"

TConversionSession::TConversionSession(const QString& source, const QString& destination,
                                       TCallbacks callbacks, const QString& decoderFolder)
    : FCallbacks(std::move(callbacks)), FConvert(std::make_unique<TConvert>(source, destination)) {
  FConvert->SetOnProgress(FCallbacks.Progress);
  FConvert->SetOnNotify(FCallbacks.Notify);
  FConvert->SetOnException([this](const QString& fileName, const QString& msg) {
    FErrors.push_back({fileName, msg});
    return !FCallbacks.ItemFailed || FCallbacks.ItemFailed(FErrors.back());
  });
  if (!decoderFolder.isEmpty()) FConvert->SetDecoderFolder(decoderFolder);
}

TConversionSession::TOutcome TConversionSession::Run() {
  if (!Scan()) return FFailureText.isEmpty() ? TOutcome::soScanStopped : TOutcome::soScanFailed;
  if (!SettleNames()) return TOutcome::soNamesCancelled;
  return Extract() ? TOutcome::soExtracted : TOutcome::soExtractFailed;
}

bool TConversionSession::Scan() {
  FFailureText.clear();
  if (FConvert->DBaseOpened()) return true;
  try {
    QString errorReport;
    if (FConvert->Scan(errorReport)) return true;
    FFailureText = errorReport;
  } catch (...) {
    FFailureText = DescribeCurrentException();
  }
  return false;
}

bool TConversionSession::Extract() {
  FFailureText.clear();
  return FConvert->ExtractAll(FFailureText);
}

bool TConversionSession::SettleNames() {
  while (!FConvert->CheckAllData(false)) {
    const TNamesAnswer answer =
        FCallbacks.NamesNeedFixing ? FCallbacks.NamesNeedFixing(*FConvert) : TNamesAnswer::naCancel;
    if (answer == TNamesAnswer::naProceed) return true;
    if (answer == TNamesAnswer::naCancel) return false;
  }
  return true;
}

void TConversionSession::AppendReport(QString& report, const QString& databaseName) const {
  BuildExtractReport(report, databaseName, FConvert->Counts());
}
