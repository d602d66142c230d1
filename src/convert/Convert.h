// The conversion engine: reads a legacy database into an item model and writes the model out.
//
// One engine serves one conversion run: create it with the database and the destination folder, assign
// the callbacks, Scan once, then CheckAllData(false) and let the user correct names (through a view
// over Model()) while it returns false; extraction comes last.
#pragma once

#include "convert/ConvertTypes.h"
#include "convert/ExtractReport.h"
#include "convert/Extraction.h"
#include "convert/FolderTimes.h"
#include "convert/ItemModel.h"

#include "docformat/Kvf2XmlSdk.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TKVDBase;
class TKVDBaseDocument;

class TConvert {
 public:
  // The name every item whose display name is empty receives on the first check.
  static inline const QString& kDefaultName = TItemModel::kDefaultName;
  // The cache reset is announced before every item i with i % 999 == 998. What it once bounded by
  // replacing the database object, the walk now bounds all along: it frees every subtree it leaves.
  static constexpr int kCacheResetInterval = 999;

  // dbasePath: the legacy database file; outputFolder: the destination, with or without a trailing separator.
  TConvert(QString dbasePath, QString outputFolder);
  virtual ~TConvert();
  TConvert(const TConvert&) = delete;
  TConvert& operator=(const TConvert&) = delete;

  // --- Scan -------------------------------------------------------------------------------------------
  // Opens the database and fills the item model: all items depth-first, then their names normalised.
  // False (and an empty model, errorReport empty) when the progress callback asks to stop; other
  // failures empty the model and are raised.
  bool Scan(QString& errorReport);
  bool DBaseOpened() const { return FSourceBase != nullptr; }

  // --- Item model ---------------------------------------------------------------------------------
  // What the name checks, the correction dialog and the reports work on.
  TItemModel& Model() { return FModel; }
  const TItemModel& Model() const { return FModel; }
  // Number of items, the root (index 0) included.
  int TotalCount() const { return FModel.TotalCount(); }
  // Output folder without its trailing separator, followed by the item's relative target path.
  QString GetItemUserPath(int index) const { return FModel.GetItemUserPath(index); }
  int GetItemUserPathLength(int index) const { return FModel.GetItemUserPathLength(index); }
  static QString GetWrongSimbols(QStringView value);
  const QString& DBasePath() const { return FDBasePath; }

  // --- Checks -------------------------------------------------------------------------------------
  // The model's check (see TItemModel::CheckAllData); false also while no database is open.
  bool CheckAllData(bool autoRename) { return FModel.CheckAllData(autoRename) && DBaseOpened(); }

  // --- Extraction -------------------------------------------------------------------------------------
  // Writes every folder as a directory with its descriptor and every document as a container, in scan
  // order. True when every item was handled (failures the exception callback accepted count as handled)
  // and nobody stopped; otherwise false with the reason in errorReport.
  bool ExtractAll(QString& errorReport);
  // Where the decoder library is loaded from; by default the program's own folder.
  void SetDecoderFolder(const QString& folder);

  // --- Callbacks and counters -------------------------------------------------------------------------
  void SetOnProgress(TProgressEvent value) { FProgressEvent = std::move(value); }
  void SetOnNotify(TDialogNotifyEvent value) { FDialogNotify = std::move(value); }
  void SetOnException(TExceptionEvent value) { FException = std::move(value); }
  // Inside OnException: the errno of the system call behind the error being reported, 0 when it did not
  // come from the system. A front end can end the run on errors every further item would meet too.
  int RoutedSystemError() const { return FRoutedSystemError; }
  int ExtractSkipped() const { return FExtractSkipped; }
  // Containers the extraction wrote, so a report can count exactly what is on disk.
  int ExtractWritten() const { return FCounters.Written; }
  int ExtractError() const { return FExtractError; }
  int ExtractedFiles() const { return FCounters.ExtractedFiles; }
  std::uint32_t ExtractTime() const { return FExtractTime; }
  // The counters as the report block takes them.
  TExtractCounts Counts() const {
    return {TotalCount(), FCounters.ExtractedFiles, FExtractError, FExtractSkipped,
            FExtractTime, FCounters.Written};
  }

 protected:
  void DoProgress(TProgressType progressType, int counter, bool& stop);
  void DoDialogNotify(const QString& msg);
  bool DoException(const QString& fileName, const QString& msg);
  // Empties the model and closes the database.
  void ClearData();
  // Announces the cache reset; the database walk has already freed what the items before needed.
  void ResetCache();
  // Opens the source database read-only; raises KVDBaseOpenException saying what went wrong.
  std::unique_ptr<TKVDBase> NewDBase();

  // Writes one document during ExtractAll, by default as the running extraction does (TExtraction::
  // WriteDocument): decodes the body (if any), rewrites its XML and saves the container next to its
  // siblings, then gives the file its legacy date.
  virtual void ExtractDocument(TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                               const QString& parentComment, const QString& stageText,
                               const QString& constructionName, const QString& objectName, int index);

 private:
  void OpenSource();
  void ListItems();
  bool ReadItems();

  // Reports the exception being handled for item index; true when the callback accepts it.
  bool RouteItemError(int index);

 protected:
  TItemModel FModel;
  std::unique_ptr<TKVDBase> FSourceBase;  // the open database; none before Scan and after ClearData

 private:
  TProgressEvent FProgressEvent;
  TDialogNotifyEvent FDialogNotify;
  TExceptionEvent FException;
  int FRoutedSystemError = 0;
  QString FDBasePath;
  QString FOutputFolder;
  int FExtractSkipped = 0;
  int FExtractError = 0;
  TExtraction::TCounters FCounters;
  std::uint32_t FExtractTime = 0;
  TExtraction* FRun = nullptr;  // the running extraction, only while ExtractAll runs
  QString FDecoderFolder;
};
