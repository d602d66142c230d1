// One conversion of one database, the only engine type the front ends hold: it owns the open database,
// the item model and the extraction. Create it with the database and the destination, scan, check the
// names until the front end accepts them, extract, then the report block and the list of failed items.
//
// The session asks nothing itself: progress, status lines and what to do about names that fail the
// check go through callbacks, which the wizard answers with its pages and dialogs and the command line
// with its options. Every callback runs on the thread that called the step; the steps of one session may
// run on another thread than the one that made it, one step at a time.
#pragma once

#include "convert/ConvertTypes.h"
#include "convert/ExtractReport.h"
#include "convert/Extraction.h"
#include "convert/ItemModel.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKVDBase;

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
    soScanStopped,     // a stop was requested during the scan
    soScanFailed,      // the database could not be read (FailureText)
    soNamesCancelled,  // the names handler answered naCancel
    soExtractFailed,   // the extraction stopped or failed (FailureText)
  };
  struct TCallbacks {
    TProgressEvent Progress;
    TDialogNotifyEvent Notify;
    // Called by Run and SettleNames while the check fails, with the model that holds the marks.
    std::function<TNamesAnswer(TItemModel& model)> NamesNeedFixing;
    // Called for every item that failed, after it was added to Errors; false ends the extraction.
    // None: every failure is listed and the run goes on.
    std::function<bool(const TErrorData& error)> ItemFailed;
    // Read before every item of the scan, the name analysis and the extraction; set asks to stop.
    // May be set from any thread.
    const std::atomic<bool>* StopRequested = nullptr;
    // Writes one document instead of the standard writing (for tests); empty: the standard writing.
    TExtraction::TDocumentWriter WriteDocument;
    // What Extract does with the destination: write, compare only, or go on with an earlier run.
    TExtraction::TMode Mode = TExtraction::TMode::emWrite;
    // The modes that compare: each container and (when verifying) each folder descriptor as found.
    TExtraction::TCheckedEvent ItemChecked;
    // Where the decoder library is loaded from; empty: the program's own folder.
    QString DecoderFolder;
  };

  // source: the database file; destination: the output folder, with or without a trailing separator.
  TConversionSession(const QString& source, const QString& destination, TCallbacks callbacks);
  TConversionSession(const QString& source, const QString& destination);
  ~TConversionSession();
  TConversionSession(const TConversionSession&) = delete;
  TConversionSession& operator=(const TConversionSession&) = delete;

  // Runs the whole sequence once. Failures of the scan and of the extraction come back as outcomes;
  // errors of the name handling are raised.
  TOutcome Run();

  // The steps of Run one by one, for a front end that answers their outcomes itself (the wizard asks
  // about another database after a failed scan and shows the engine's errors on its own page).
  // Scan: opens the database and fills the model; false when stopped (FailureText empty) or failed
  // (FailureText set, the model empty). A session that holds the database already is not scanned again.
  bool Scan();
  // The check of every name (the model's CheckAllData without renaming): true when every item can be
  // written as it is named; false also while no database is open.
  bool CheckNames();
  // Checks the names, asking NamesNeedFixing until they pass; false when it cancelled.
  bool SettleNames();
  // Writes every folder as a directory with its descriptor and every document as a container, in scan
  // order. False when the extraction stopped or failed (FailureText); items that fail are listed in
  // Errors and, as long as ItemFailed accepts them, the extraction goes on.
  bool Extract();

  // Closes the database after a scan and keeps the model, its names and what the scan could not read: a
  // front end that holds the session after the extraction (to check the result with the names it used)
  // does not hold the file meanwhile. Extract opens it again; CheckNames is false until then.
  void CloseSource();

  // The callbacks, to be changed between steps (not while one runs).
  TCallbacks& Callbacks() { return FCallbacks; }

  bool DBaseOpened() const { return FSourceBase != nullptr; }
  const QString& DBasePath() const { return FDBasePath; }
  TItemModel& Model() { return FModel; }
  const TItemModel& Model() const { return FModel; }
  // The reason of a failed Scan or Extract: the engine's report or "class: message".
  const QString& FailureText() const { return FFailureText; }
  // What the failure of a failed Scan or Extract was about, as far as the module that raised it knew.
  const TErrorContext& FailureContext() const { return FFailureContext; }
  // Every item that failed, in order: first what the scan could not read (items, streams where an item
  // belongs, levels that could not be listed, each with everything below it), then the items that failed
  // during the extraction. The scan's entries are here from the end of the scan.
  const std::vector<TErrorData>& Errors() const { return FErrors; }
  // The counters as the report block takes them.
  TExtractCounts Counts() const;
  // Appends this database's block to report, as the final page and the command line show it.
  void AppendReport(QString& report, const QString& databaseName) const;

 private:
  bool StopRequested() const { return FCallbacks.StopRequested && FCallbacks.StopRequested->load(); }
  void Progress(TProgressType phase, int done, QString path = {});
  void Notify(const QString& msg);
  void ClearData();
  // Scan.cpp
  void OpenSource();
  void OpenBase();
  void ListItems();
  bool AnalyzeItems();
  void NoteScanFailures();
  // Extract.cpp
  void RunExtraction(QStringList& errorLines);
  bool RouteItemError(int index);

  TCallbacks FCallbacks;
  QString FDBasePath;
  TItemModel FModel;
  std::unique_ptr<TKVDBase> FSourceBase;  // the open database; none before Scan and after a failure
  bool FSourceClosed = false;             // closed by CloseSource: the model is still the scan's
  std::vector<TErrorData> FErrors;
  // What the walk could not read: the model index of the parent, the name the item is known by so far
  // (its display name, or its identifier when its properties are what failed) and the error.
  struct TScanFailure {
    int Parent;
    QString Name;
    TErrorData Error;
  };
  std::vector<TScanFailure> FScanFailures;
  QString FFailureText;
  TErrorContext FFailureContext;
  TExtraction::TCounters FCounters;
  int FExtractError = 0;
  std::uint32_t FExtractTime = 0;
};
