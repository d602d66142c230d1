// One conversion of one database as both front ends run it: create the engine, scan, check the names
// until the front end accepts them, extract, then the report block and the list of failed items.
//
// The session asks nothing itself: progress, status lines and what to do about names that fail the
// check go through callbacks, which the wizard answers with its pages and dialogs and the command line
// with its options.
#pragma once

#include "convert/Convert.h"
#include "convert/ExtractReport.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TConversionSession {
 public:
  // What the front end decided about names that fail the check.
  enum class TNamesAnswer {
    naRecheck,  // the names were changed: check again
    naProceed,  // extract with the names as they are
    naCancel,   // give up this database
  };
  // How a run ended.
  enum class TOutcome {
    soExtracted,       // every item was handled; some may have failed (Errors)
    soScanStopped,     // the progress callback asked to stop during the scan
    soScanFailed,      // the database could not be read (FailureText)
    soNamesCancelled,  // the names handler answered naCancel
    soExtractFailed,   // the extraction stopped or failed (FailureText)
  };
  struct TCallbacks {
    TProgressEvent Progress;
    TDialogNotifyEvent Notify;
    // Called while the check fails, with the engine whose model holds the marks.
    std::function<TNamesAnswer(TConvert& convert)> NamesNeedFixing;
    // Called for every item that failed, after it was added to Errors; false ends the extraction.
    // None: every failure is listed and the run goes on.
    std::function<bool(const TErrorData& error)> ItemFailed;
  };

  // source: the database file; destination: the output folder; decoderFolder: empty for the default.
  TConversionSession(const QString& source, const QString& destination, TCallbacks callbacks,
                     const QString& decoderFolder = {});

  // Runs the whole sequence once. Failures of the scan and of the extraction come back as outcomes;
  // errors of the name handling are raised.
  TOutcome Run();

  // The steps of Run one by one, for a front end that answers their failures itself (the wizard asks
  // about another database after a failed scan and shows the engine's errors on its own page).
  // Scan: false when stopped (FailureText empty) or failed (FailureText set); an engine that holds the
  // database already is not scanned again. SettleNames: false when the names handler cancelled.
  // Extract: false when the extraction stopped or failed (FailureText). Failures of the scan come back
  // as the result; errors of the name handling and of the extraction are raised.
  bool Scan();
  bool SettleNames();
  bool Extract();

  TConvert& Convert() { return *FConvert; }
  // The reason of soScanFailed and soExtractFailed: the engine's report or "class: message".
  const QString& FailureText() const { return FFailureText; }
  // Every item that failed during the extraction, in order.
  const std::vector<TErrorData>& Errors() const { return FErrors; }
  // Appends this database's block to report, as the final page and the command line show it.
  void AppendReport(QString& report, const QString& databaseName) const;

 private:
  TCallbacks FCallbacks;
  std::unique_ptr<TConvert> FConvert;
  std::vector<TErrorData> FErrors;
  QString FFailureText;
};
