// The conversion engine: the item model read from a legacy database, name checks, renaming and undo.
//
// One engine serves one conversion run: create it with the database and the destination folder, assign
// the callbacks, Scan once, then CheckAllData(false) and let the user correct names (through the tree
// view interface) while it returns false; extraction comes last.
#pragma once

#include "convert/ConvertTypes.h"
#include "convert/ItemModel.h"
#include "convert/TreeView.h"
#include "convert/UndoStack.h"

#include "docformat/Kvf2XmlSdk.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TExtractContext;
class TKVDBase;
class TKVDBaseDocument;

class TConvert {
 public:
  // The name every item whose display name is empty receives on the first check.
  static inline const QString kDefaultName = QStringLiteral("Имя не задано");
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
  // Number of items, the root (index 0) included.
  int TotalCount() const { return static_cast<int>(FRawStrings.size()); }
  const QString& ItemRawPath(int index) const { return FRawStrings.at(index).Path; }
  int ItemKind(int index) const { return FRawStrings.at(index).Kind; }
  // Target path relative to the output folder, beginning with the separator.
  const QString& ItemRelativePath(int index) const { return FUserStrings.at(index).Path; }
  const QString& ItemCaption(int index) const { return FItemCaption.at(index); }
  // Output folder without its trailing separator, followed by the item's relative target path.
  QString GetItemUserPath(int index) const;
  int GetItemUserPathLength(int index) const;
  static QString GetWrongSimbols(QStringView value);

  // --- Checks and renaming ------------------------------------------------------------------------
  // Checks every item and sets its state; renames duplicates while no tree view exists or when
  // autoRename is set, and names empty items on the first call. True when no path is too long, no
  // name is empty and a database is open; duplicate marks do not count.
  bool CheckAllData(bool autoRename);
  // The item's check state; 0 when the model is empty or the index is outside it.
  int GetItemState(int index) const;
  // Renames an item and carries the new name into the target paths below it; newValue comes back
  // normalised. States are left for the next CheckAllData.
  void UpdateItemData(int index, QString& newValue);
  // An edit in the correction tree: undo snapshot, rename, check, marks. The caller shows the
  // normalised newValue in the node, as an in-place editor does.
  void UpdateNodeData(TTreeNodeHandle node, QString& newValue);
  // Shortens the names of leaf items whose paths are too long to no less than limit characters,
  // dropping words from the end first; returns the number of items whose name changed.
  int TrimNames(int limit, bool noRenameIfPathTooLong);
  // After TrimNames, for a run that must write every item: shortens folders (items with children) whose
  // name makes their own path or a path below them too long, deepest first, by the rules of TrimNames
  // but to no less than limit characters, and carries the names into the paths below. Returns the
  // number of items whose name changed; CheckAllData tells whether everything fits now.
  int TrimFolderNames(int limit);
  // Suggested limit for TrimNames found by the last check; 0 when there is none.
  int TrimFileNameLength() const { return FTrimFileNameLength; }

  // --- Undo -----------------------------------------------------------------------------------------
  void PutToUndoList();
  // Restores the names and states of the last snapshot and refreshes the tree; false when there is none.
  bool Undo();
  int UndoDepth() const { return FUndoList.Depth(); }

  // --- Correction tree --------------------------------------------------------------------------------
  // Fills the view with one node per item and remembers it for the refreshes below. With a node list,
  // fills that list instead and leaves the remembered view alone.
  void InitTreeView(TItemTreeView* value, QList<TTreeNodeHandle>* nodeList = nullptr);
  // Copies every caption, with a simple error mark, to the nodes.
  void UpdateTreeViewCaptions();
  // Recomputes esErrorsBelow and the error marks of the nodes.
  void UpdateTreeViewState();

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
  int ExtractWritten() const { return FExtractWritten; }
  int ExtractError() const { return FExtractError; }
  int ExtractedFiles() const { return FExtractedFiles; }
  std::uint32_t ExtractTime() const { return FExtractTime; }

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

  // Writes one document: decodes the body (if any), rewrites its XML and saves the container next to
  // its siblings, then gives the file and the folders above it their legacy dates.
  virtual void ExtractDocument(TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                               const QString& parentComment, const QString& stageText,
                               const QString& constructionName, const QString& objectName, int index);

  // Output folder without its trailing separator.
  QString OutputRoot() const;
  static bool IsFolderKind(int kind) { return kind >= 1 && kind <= 5; }
  // Longest relative target path an item of this kind may have below an output root of rootLength.
  static int PathLimit(int kind, int rootLength);

  QList<TTreeNodeHandle> FNodeList;  // node of every item once InitTreeView has run
  TItemTreeView* FTreeView = nullptr;

 private:
  friend class TConvertTestAccess;

  void OpenSource();
  void ListItems();
  bool ReadItems();
  // Second pass of the scan: completes the target paths and normalises every caption.
  void AnalyzeNames();
  const TItemTree& ItemTree();
  const TItemTree& CheckedItemTree();
  bool CheckEmptyNames(std::vector<int>& renamedFrom);
  bool CheckPathLengths();
  void CheckDuplicates(bool rename, std::vector<int>& renamedFrom);
  void Duplicate(int first, int item, int k, bool rename, std::vector<int>& renamedFrom);
  void CarryRenamedPaths(const std::vector<int>& renamedFrom);
  int FinishTrimming(const QStringList& captionsBefore);
  std::vector<qsizetype> ExcessAtOrBelow();
  void ShortenFolder(int index, qsizetype excess, int limit, std::vector<int>& renamedFrom);
  // Every change of a target path or caption goes through these, so that undo can record it.
  void SetUserPath(int index, QString path);
  void SetCaption(int index, QString caption);

  // What the checks need of a caption, kept until the caption changes: most do not between checks,
  // and a large model's checks then read little more than a few arrays.
  struct TCaptionInfo {
    QString Source;  // the caption this was made from; shares its text while it is unchanged
    size_t FoldedHash = 0;
    int Utf8Length = 0;
    bool Blank = true;
  };
  const TCaptionInfo& CaptionInfo(int index);
  bool SameNameIgnoringCase(int a, int b) const;
  void CarryIntoSubtree(int index, qsizetype oldLength);
  bool PathTooLong(int index, int rootLength);
  void ApplyStateImages(const std::vector<int>& images, const QList<TTreeNodeHandle>& nodes);

  void BuildLinkIndex();
  void ExtractItems(QStringList& errorLines);
  void ExtractItem(TKVDBaseDocument& item, int index, TExtractContext& context);
  void ExtractFolder(TKVDBaseDocument& item, int index, const TExtractContext& context);
  std::optional<QByteArray> ReadBody(TKVDBaseDocument& item);
  void WriteContainer(TKVDBaseDocument& item, bool hasBody, QByteArray& xml, const QString& parentComment,
                      const QString& stageText, const QString& constructionName, const QString& objectName,
                      int index, QString& target);
  std::optional<QString> LinkTarget(const QString& elementName) const;
  // Reports the exception being handled for item index; true when the callback accepts it.
  bool RouteItemError(int index);

  TRawStrings FRawStrings;
  TUserStrings FUserStrings;
  QStringList FItemCaption;
  std::vector<TCaptionInfo> FCaptionInfo;
  TItemTree FItemTree;  // parents and children, derived from FRawStrings

 protected:
  std::unique_ptr<TKVDBase> FSourceBase;  // the open database; none before Scan and after ClearData

 private:
  TUndoStack FUndoList;
  std::vector<int> FNodeStateImage;  // state image each node of FNodeList shows
  QStringList FNodeText;             // text each node of FNodeList shows
  TProgressEvent FProgressEvent;
  TDialogNotifyEvent FDialogNotify;
  TExceptionEvent FException;
  int FRoutedSystemError = 0;
  QString FDBasePath;
  QString FOutputFolder;
  int FExtractSkipped = 0;
  int FExtractWritten = 0;
  int FExtractError = 0;
  int FExtractedFiles = 0;
  std::uint32_t FExtractTime = 0;
  bool FReplaceEmptyNames = true;
  int FTrimFileNameLength = 0;
  PKVFInitHandle FKVFHandle;  // the loaded decoder, only while ExtractAll runs
  QString FDecoderFolder;
  QHash<QString, int> FLinkIndex;  // element name -> first item stored under it
};
