// The extraction as the session runs it: counters, events and the error routing around one run.
#include "common/Error.h"
#include "convert/ConversionSession.h"
#include "docformat/Kvf2XmlSdk.h"
#include "legacydb/KvDBase.h"

#include <QElapsedTimer>

bool TConversionSession::Extract() {
  FFailureText.clear();
  FFailureContext = {};
  // Names may have changed since the scan: its failures are named by the paths their parents have now.
  NoteScanFailures();
  // Scan failures count as extraction errors from the start, so ExtractError covers both.
  FExtractError = int(FScanFailures.size());
  FCounters = {};
  FExtractTime = 0;
  QElapsedTimer ticks;
  ticks.start();
  QStringList errorLines;
  bool done = true;
  try {
    RunExtraction(errorLines);
  } catch (...) {
    // A thrown error ends the run, and its description and context become the failure reason.
    FFailureText = DescribeCurrentException(&FFailureContext);
    done = false;
  }
  FExtractTime = static_cast<uint32_t>(ticks.elapsed());
  for (const QString& line : errorLines) FFailureText += line + QStringLiteral("\r\n");
  // Lines that the run reports without throwing also make the extraction fail; the elapsed time is
  // recorded first.
  return done && errorLines.isEmpty();
}

void TConversionSession::RunExtraction(QStringList& errorLines) {
  // A database closed by CloseSource is reopened here; one that was never scanned stays closed,
  // and the next line raises.
  if (!DBaseOpened() && FSourceClosed) OpenBase();
  if (!DBaseOpened()) throw EConvertException(QStringLiteral("The database is not open."));
  TExtraction::THooks hooks;
  hooks.Progress = [this](int counter, bool& stop) {
    Progress(ptExtract, counter, FModel.GetItemUserPath(counter));
    // The stop request is read after each progress report and handed back through the hook.
    stop = StopRequested();
  };
  hooks.CacheReset = [this] { Notify(QStringLiteral("Сброс кэша...")); };
  hooks.RouteError = [this](int index) { return RouteItemError(index); };
  hooks.WriteDocument = FCallbacks.WriteDocument;
  hooks.Mode = FCallbacks.Mode;
  hooks.Checked = FCallbacks.ItemChecked;
  const QString& decoderFolder = FCallbacks.DecoderFolder;
  TExtraction run(FModel, *FSourceBase,
                  LoadDecoder(decoderFolder.isEmpty() ? DecoderFolder() : decoderFolder), FCounters,
                  std::move(hooks));
  run.Run(errorLines);
}

bool TConversionSession::RouteItemError(int index) {
  TErrorData error;
  error.ErrorFile = FModel.ItemRelativePath(index);
  error.ExceptionData = DescribeCurrentException(&error.Context);
  // The error is listed before ItemFailed sees it, so Errors holds it even when the callback ends
  // the run; only accepted failures raise the error count.
  FErrors.push_back(std::move(error));
  if (FCallbacks.ItemFailed && !FCallbacks.ItemFailed(FErrors.back())) return false;
  ++FExtractError;
  return true;
}
