/*
 * Holds one conversion's state between its steps and runs them in order: Run chains Scan,
 * SettleNames and Extract, and turns each false into an outcome. The front end's callbacks are
 * optional, and each wrapper here does nothing when its callback is unset. CloseSource keeps the
 * model and marks the database as one to reopen; ClearData drops the model, the database and that
 * mark.
 */
#include "convert/ConversionSession.h"

#include "legacydb/KvDBase.h"

#include <QFileInfo>

TConversionSession::TConversionSession(const QString& source, const QString& destination,
                                       TCallbacks callbacks)
    : FCallbacks(std::move(callbacks)), FDBasePath(source), FModel(destination) {
  FModel.SetRootCaption(QFileInfo(FDBasePath).fileName());
}

TConversionSession::TConversionSession(const QString& source, const QString& destination)
    : TConversionSession(source, destination, TCallbacks()) {}

TConversionSession::~TConversionSession() = default;

TConversionSession::TOutcome TConversionSession::Run() {
  // An empty FailureText is what tells a requested stop apart from a read failure.
  if (!Scan()) return FFailureText.isEmpty() ? TOutcome::soScanStopped : TOutcome::soScanFailed;
  if (!SettleNames()) return TOutcome::soNamesCancelled;
  return Extract() ? TOutcome::soExtracted : TOutcome::soExtractFailed;
}

bool TConversionSession::CheckNames() { return FModel.CheckAllData(false) && DBaseOpened(); }

bool TConversionSession::SettleNames() {
  // naRecheck, or any other answer, loops back to the check; with no handler set, the first failed
  // check cancels.
  while (!CheckNames()) {
    const TNamesAnswer answer =
        FCallbacks.NamesNeedFixing ? FCallbacks.NamesNeedFixing(FModel) : TNamesAnswer::naCancel;
    if (answer == TNamesAnswer::naProceed) return true;
    if (answer == TNamesAnswer::naCancel) return false;
  }
  return true;
}

void TConversionSession::Progress(TProgressType phase, int done, QString path) {
  if (FCallbacks.Progress)
    FCallbacks.Progress({phase, done, phase == ptScan ? 0 : FModel.TotalCount(), path});
}

void TConversionSession::Notify(const QString& msg) {
  if (FCallbacks.Notify) FCallbacks.Notify(msg);
}

void TConversionSession::CloseSource() {
  if (!FSourceBase) return;
  FSourceBase.reset();
  // Only a real close sets the flag, so Extract reopens the file only when a scan had opened it.
  FSourceClosed = true;
}

void TConversionSession::ClearData() {
  FModel.Clear();
  FSourceBase.reset();
  FSourceClosed = false;
  FScanFailures.clear();
  FErrors.clear();
}

TExtractCounts TConversionSession::Counts() const {
  // No step skips a document: an empty body is an item error (ExtractSkipped stays 0).
  TExtractCounts counts{FModel.TotalCount(), FCounters.ExtractedFiles, FExtractError, 0,
                        FExtractTime,        FCounters.Written,        std::nullopt};
  // Kept is filled only in resume mode; otherwise it stays nullopt.
  if (FCallbacks.Mode == TExtraction::TMode::emResume) counts.Kept = FCounters.Kept;
  return counts;
}

void TConversionSession::AppendReport(QString& report, const QString& databaseName) const {
  BuildExtractReport(report, databaseName, Counts());
}
