// The item model: every item of a database with its target path, name and check state, the name
// checks, renaming, trimming and undo, and a notice of which items each operation changed.
//
// It is what a view sits on (a QAbstractItemModel adapter, the command line's name report):
// - the tree: TotalCount items, index 0 the root; Parent(i) and Children(i), children in scan order,
//   so a view row is the position in Children(Parent(i)); parents always come before their children;
// - per item: ItemCaption (the name shown and written; RootCaption for the root, kDefaultName shown for
//   an empty caption), ItemKind (the view's picture: 0 the database, 1 to 11 the kinds),
//   GetItemState (esPathTooLong, esDuplicateName, esEmptyName, and esErrorsBelow on every item above
//   an item in error, so the root's state says whether the whole model is clean), and
//   GetItemUserPathLength for the hints;
// - the edits: UpdateNodeData (one rename as the correction tree performs it; a replace is one of
//   these per name), TrimNames, TrimToFit, Undo, PutToUndoList, CheckAllData;
// - SetOnChanged: after every operation that completes, the indexes whose caption, target path or state
//   it changed, ascending and each once; a view refreshes exactly these (as runs of siblings, for
//   dataChanged). The callback must not throw; an operation that raises reports nothing.
// AttachView tells the model that a view shows it: from then on the checks mark duplicates instead of
// renaming them, so that the user sees and decides.
#pragma once

#include "convert/ItemTree.h"
#include "convert/UndoStack.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

class TItemModel {
 public:
  // The name every item whose display name is empty receives on the first check.
  static inline const QString kDefaultName = QStringLiteral("Имя не задано");
  using TChangedEvent = std::function<void(std::span<const int> changed)>;

  // outputFolder: the destination, with or without a trailing separator; the length limits depend on it.
  explicit TItemModel(QString outputFolder = {});

  // --- Loading (the scan) ------------------------------------------------------------------------------
  // Empties the model and its undo stack; the next check names empty items again.
  void Clear();
  // Starts a model holding only the root (index 0), for items handed over by a walk of the database.
  void StartItems();
  // Appends the next item of a depth-first walk: its parent (an earlier index), its element name in the
  // database, its kind and its display name. Its raw and target paths follow from the parent's. Returns
  // its index.
  int AddItem(int parent, const QString& elementName, int kind, QString caption);
  // Starts a model of these raw paths (the root's first, empty), each item's parent being the last
  // earlier item whose raw path is its path without the last component; kinds, names and paths empty.
  void LoadRawPaths(const QStringList& rawPaths);
  // What the database says of one item: its kind and its display name.
  void SetItem(int index, int kind, QString caption);
  // Normalises every caption; the last step of loading.
  void AnalyzeNames();

  // --- The tree and the items ----------------------------------------------------------------------
  int TotalCount() const { return static_cast<int>(FRawStrings.size()); }
  // Parent of an item; TItemTree::kNoParent for the root.
  int Parent(int index) const;
  std::span<const int> Children(int index) const;
  // The item's storage path in the database ("\" before every identifier; empty for the root).
  QString ItemRawPath(int index) const;
  // The last component of that path, as long as the model is unchanged.
  QStringView ItemElementName(int index) const;
  int ItemKind(int index) const { return FRawStrings.at(index).Kind; }
  const QString& ItemCaption(int index) const { return FItemCaption.at(index); }
  const QString& RootCaption() const { return FRootCaption; }
  void SetRootCaption(QString caption) { FRootCaption = std::move(caption); }
  // Target path relative to the output folder: a separator and the caption of every item from the top
  // level down to this one (empty for the root). Built when asked for, as the raw path is.
  QString ItemRelativePath(int index) const;
  // Output folder without its trailing separator, followed by the item's relative target path.
  QString GetItemUserPath(int index) const;
  int GetItemUserPathLength(int index) const;
  // The item's check state; 0 when the model is empty or the index is outside it.
  int GetItemState(int index) const;
  // Output folder without its trailing separator.
  const QString& OutputRoot() const { return FOutputRoot; }
  const TRawStrings& RawStrings() const { return FRawStrings; }
  const TItemTree& Tree() const { return FItemTree; }

  // --- Checks and renaming ------------------------------------------------------------------------
  // Checks every item and sets every state flag; renames duplicates while no view is attached or when
  // autoRename is set, and names empty items on the first call. True when no path is too long and no
  // name is empty; duplicate marks do not count. Raises EConvertException when an item has no parent.
  bool CheckAllData(bool autoRename);
  // Renames an item and carries the new name into the target paths below it; newValue comes back
  // normalised. States are left for the next CheckAllData.
  void UpdateItemData(int index, QString& newValue);
  // An edit in the correction tree: undo snapshot, rename, check. The caller shows the normalised newValue.
  void UpdateNodeData(int index, QString& newValue);
  // Shortens the names of leaf items whose paths are too long to no less than limit characters,
  // dropping words from the end first; returns the number of items whose name changed.
  int TrimNames(int limit, bool noRenameIfPathTooLong);
  // For a run that must write every item, as one undo step: TrimNames(firstLimit, false), then whatever
  // path is still too long is made to fit by cutting the names on it, folders and leaves alike, to no
  // less than limit characters: the longest names on the path give way first, so a long outer folder is
  // cut once before each document below it is. A name given " копия (k)" keeps that ending. The
  // duplicates the cuts make are renamed and, when that leaves them too long, cut again (a few rounds at
  // most). A path that cannot fit with every name on it at limit keeps its names. Returns the number of
  // items whose name changed; CheckAllData tells whether everything fits now.
  int TrimToFit(int firstLimit, int limit);
  // Suggested limit for TrimNames found by the last check; 0 when there is none.
  int TrimFileNameLength() const { return FTrimFileNameLength; }
  // Whether the next check gives empty names the default name (only the first check does).
  bool ReplacesEmptyNames() const { return FReplaceEmptyNames; }

  // --- Undo -----------------------------------------------------------------------------------------
  void PutToUndoList();
  // Restores the names of the last snapshot and checks again; false when there is none.
  bool Undo();
  int UndoDepth() const { return FUndoList.Depth(); }

  // --- Views -----------------------------------------------------------------------------------------
  // Raises EConvertException when an item has no parent, as a view could not show it.
  void AttachView();
  bool ViewAttached() const { return FViewAttached; }
  void SetOnChanged(TChangedEvent value) { FOnChanged = std::move(value); }

  // Longest relative target path an item of this kind may have below an output root of rootLength.
  static int PathLimit(int kind, int rootLength);

 private:
  // Gathers what one public operation changes and reports it when the outermost one ends.
  class TChangeBatch {
   public:
    explicit TChangeBatch(TItemModel& model);
    ~TChangeBatch();
    TChangeBatch(const TChangeBatch&) = delete;
    TChangeBatch& operator=(const TChangeBatch&) = delete;

   private:
    TItemModel& FModel;
    int FUncaught;  // exceptions in flight when the batch began
  };
  void MarkChanged(int index);
  void PublishChanges();

  const TItemTree& ItemTree();
  const TItemTree& CheckedItemTree();
  bool CheckEmptyNames(std::vector<char>& renamed);
  bool CheckPathLengths();
  void CheckDuplicates(bool rename, std::vector<char>& renamed);
  void Duplicate(int first, int item, int k, bool rename, std::vector<char>& renamed);
  void MarkPathsBelowChanged(const std::vector<char>& renamed);
  void CutLeafNames(int limit, bool noRenameIfPathTooLong);
  bool CutTooLongPaths(int limit);
  bool CutCaption(int index, int length, int limit);
  int FinishTrimming(const QStringList& captionsBefore);
  void UpdateErrorsBelow();
  // Every change of a caption goes through here, so that undo can record it; the target paths follow.
  void SetCaption(int index, QString caption);
  int PathParent(int index) const;
  qsizetype RelativePathLength(int index) const;
  // Length of ItemRelativePath of every item, parents first.
  std::vector<qsizetype> RelativePathLengths() const;

  // What the checks need of a caption, kept until the caption changes: most do not between checks,
  // and a large model's checks then read little more than a few arrays.
  struct TCaptionInfo {
    size_t FoldedHash = 0;
    int Utf8Length = 0;
    bool Blank = true;
    bool Valid = false;  // cleared whenever the caption is written
  };
  const TCaptionInfo& CaptionInfo(int index);
  void CaptionWritten(int index);
  bool SameNameIgnoringCase(int a, int b) const;
  void MarkSubtreeChanged(int index);
  bool PathTooLong(int index, qsizetype pathLength, int rootLength);
  // Length of the caption, or of its longest start that fits the file-name byte limit.
  int FittingCaptionLength(int index);

  QString FOutputRoot;
  QString FRootCaption;
  TRawStrings FRawStrings;
  std::vector<int> FItemState;
  QStringList FItemCaption;
  std::vector<TCaptionInfo> FCaptionInfo;
  TItemTree FItemTree;  // parents and children, from the walk or derived from FRawStrings
  TUndoStack FUndoList;
  bool FReplaceEmptyNames = true;
  bool FViewAttached = false;
  int FTrimFileNameLength = 0;

  TChangedEvent FOnChanged;
  int FBatchDepth = 0;
  std::vector<int> FStatesBefore;  // states when the outermost batch began
  std::vector<char> FChanged;      // caption or target path changed in this batch
  std::vector<int> FChangedList;   // the indexes marked in FChanged
};
