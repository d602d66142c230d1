// Loading, reading and undo of the item model, and its change notices.
#include "convert/ItemModel.h"

#include "convert/ConvertTypes.h"
#include "convert/ItemNames.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <algorithm>
#include <exception>

// Keeps one entry per item in parallel arrays (raw entry, check state, caption, cached caption
// facts), all indexed alike, with a TItemTree for parents and children. Loading fills them through
// StartItems and AddItem or through LoadRawPaths, and AnalyzeNames ends it. Raw and target paths
// are never stored whole: each is rebuilt by climbing parents and joining names. Edits run inside
// a TChangeBatch, which snapshots the states, gathers indexes through MarkChanged and hands them
// sorted to the change callback when the outermost batch ends normally. The constructor drops one
// trailing separator, so "/out/" becomes "/out".
TItemModel::TItemModel(QString outputFolder)
    : FOutputRoot(outputFolder.endsWith(kPathDelim) ? outputFolder.chopped(1) : std::move(outputFolder)) {}

void TItemModel::Clear() {
  FRawStrings.clear();
  FItemState.clear();
  FItemCaption.clear();
  FCaptionInfo.clear();
  FItemTree.Clear();
  // Snapshots of a model that is gone could only corrupt the next one.
  FUndoList.Clear();
  FReplaceEmptyNames = true;
  FViewAttached = false;
  FTrimFileNameLength = 0;
}

void TItemModel::StartItems() {
  Clear();
  // The root's entry is whole with an empty name, so ItemRawPath stops climbing at it and gives ""
  // for the root.
  FRawStrings.append(TRawEntry{QString(), 0, true});
  FItemState.push_back(0);
  FItemCaption.append(QString());
  FItemTree.Append(TItemTree::kNoParent);
}

int TItemModel::AddItem(int parent, const QString& elementName, int kind, QString caption) {
  // The new index is the count before appending; every array grows by one here, so all of them
  // keep the same length.
  const int index = TotalCount();
  // Not whole: the raw path is the parent's raw path, a backslash and elementName.
  FRawStrings.append(TRawEntry{elementName, kind, false});
  FItemState.push_back(0);
  FItemCaption.append(std::move(caption));
  // Append also drops the children index, which ItemTree rebuilds when it is next asked for.
  FItemTree.Append(parent);
  return index;
}

void TItemModel::LoadRawPaths(const QStringList& rawPaths) {
  Clear();
  FItemTree.Build(rawPaths);
  FRawStrings.reserve(rawPaths.size());
  for (int i = 0; i < rawPaths.size(); ++i) {
    const QString& path = rawPaths[i];
    const int parent = FItemTree.Parent(i);
    const QString parentPath = parent == TItemTree::kNoParent ? QString() : rawPaths[parent];
    // E.g. parent "\A" and path "\A\B" store "B" as a continuation; below the root, whose raw path
    // is empty, "\A" stores "A". An orphan, or a path not under its parent's, keeps its whole
    // path.
    const bool continues = parent != TItemTree::kNoParent && path.size() > parentPath.size() &&
                           path.startsWith(parentPath) && path[parentPath.size()] == u'\\';
    FRawStrings.append(continues ? TRawEntry{path.mid(parentPath.size() + 1), 0, false}
                                 : TRawEntry{path, 0, true});
  }
  // Sized to the count of raw entries; states start at 0 and captions start empty.
  FItemState.resize(rawPaths.size());
  FItemCaption.resize(rawPaths.size());
}

// An item without a parent (a model of raw paths that cannot be checked) counts as one of the top level.
int TItemModel::PathParent(int index) const { return std::max(FItemTree.Parent(index), 0); }

// The items up to the top level, each adding a separator and its caption.
qsizetype TItemModel::RelativePathLength(int index) const {
  qsizetype length = 0;
  // E.g. caption "B" under "Docs" under the root: (1 + 1) + (1 + 4) = 7, the length of "/Docs/B"
  // where the separator is "/".
  for (int i = index; i > 0; i = PathParent(i)) length += 1 + FItemCaption.at(i).size();
  return length;
}

QString TItemModel::ItemRelativePath(int index) const {
  const qsizetype length = RelativePathLength(index);
  // The buffer has exactly the length that the same climb computed, and the loop below fills it
  // from the end, writing every character.
  QString path(length, Qt::Uninitialized);
  QChar* end = path.data() + length;
  for (int i = index; i > 0; i = PathParent(i)) {
    const QString& caption = FItemCaption.at(i);
    end = std::copy_backward(caption.cbegin(), caption.cend(), end);
    *--end = kPathDelim;
  }
  return path;
}

std::vector<qsizetype> TItemModel::RelativePathLengths() const {
  std::vector<qsizetype> lengths(TotalCount(), 0);
  // One forward pass works because a parent's index is below its child's, so
  // lengths[PathParent(i)] is already final when it is read.
  for (int i = 1; i < TotalCount(); ++i) lengths[i] = lengths[PathParent(i)] + 1 + FItemCaption[i].size();
  return lengths;
}

QString TItemModel::ItemRawPath(int index) const {
  qsizetype below = 0;
  int top = index;
  // Climbs until an entry stored whole, adding a backslash and a name per level; the root's whole
  // entry ends the climb.
  for (; !FRawStrings.at(top).Whole; top = FItemTree.Parent(top))
    below += 1 + FRawStrings.at(top).Name.size();
  const QString& head = FRawStrings.at(top).Name;
  QString path(head.size() + below, Qt::Uninitialized);
  QChar* end = path.data() + path.size();
  for (int i = index; i != top; i = FItemTree.Parent(i)) {
    const QString& name = FRawStrings.at(i).Name;
    end = std::copy_backward(name.cbegin(), name.cend(), end);
    *--end = u'\\';
  }
  // The whole entry's path fills the front; the loop above has already filled everything after it.
  std::copy(head.cbegin(), head.cend(), path.data());
  return path;
}

QStringView TItemModel::ItemElementName(int index) const {
  // For a continuation entry the stored name is already the component; a whole entry gives the
  // part after its last separator.
  return ExtractLastComponent(FRawStrings.at(index).Name);
}

// Writes straight to the arrays, with no undo record and no change mark: this is loading data, not
// an edit.
void TItemModel::SetItem(int index, int kind, QString caption) {
  FRawStrings[index].Kind = kind;
  FItemCaption[index] = std::move(caption);
  CaptionWritten(index);
}

void TItemModel::AnalyzeNames() {
  for (int i = 0; i < TotalCount(); ++i) {
    QString normalized = NormalizeName(FItemCaption[i]);
    // Unchanged captions keep their cached facts.
    if (normalized == FItemCaption[i]) continue;
    FItemCaption[i] = std::move(normalized);
    CaptionWritten(i);
  }
  ItemTree();  // the children index: views and checks read it from here on
  // Loading is over: the lists no longer grow, so the room kept for growth goes back.
  FRawStrings.squeeze();
  FItemState.shrink_to_fit();
  FItemCaption.squeeze();
}

int TItemModel::Parent(int index) const { return FItemTree.Parent(index); }

std::span<const int> TItemModel::Children(int index) const { return FItemTree.Children(index); }

QString TItemModel::GetItemUserPath(int index) const { return FOutputRoot + ItemRelativePath(index); }

int TItemModel::GetItemUserPathLength(int index) const {
  return static_cast<int>(FOutputRoot.size() + RelativePathLength(index));
}

int TItemModel::GetItemState(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FItemState.size()) return 0;
  return FItemState[index];
}

int TItemModel::PathLimit(int kind, int rootLength) { return (IsFolderKind(kind) ? 240 : 254) - rootLength; }

const TItemTree& TItemModel::ItemTree() {
  // Built lazily, because every Append discards the index.
  if (!FItemTree.ChildrenBuilt()) FItemTree.BuildChildren();
  return FItemTree;
}

const TItemTree& TItemModel::CheckedItemTree() {
  const TItemTree& tree = ItemTree();
  // A nonzero first orphan means that some item after the root has no parent.
  if (tree.FirstOrphan() != 0) throw EConvertException(QStringLiteral("GetParentNodeIndexForItem failed."));
  return tree;
}

void TItemModel::AttachView() {
  CheckedItemTree();
  // CheckedItemTree throws before this line, so a failed attach leaves the flag as it was.
  FViewAttached = TotalCount() > 0;
}

// Marks every item above an item in error with esErrorsBelow.
void TItemModel::UpdateErrorsBelow() {
  const int n = TotalCount();
  // Clearing every mark first removes marks left by errors that are gone.
  for (int i = 0; i < n; ++i) FItemState[i] &= ~esErrorsBelow;
  const TItemTree& tree = ItemTree();
  // The root is skipped because there is nothing above it to mark.
  for (int i = 1; i < n; ++i) {
    if ((FItemState[i] & esOwnErrors) == 0) continue;
    // Stop at the first item already marked: everything above it is marked too.
    for (int above = tree.Parent(i); above != TItemTree::kNoParent; above = tree.Parent(above)) {
      if (FItemState[above] & esErrorsBelow) break;
      FItemState[above] |= esErrorsBelow;
    }
  }
}

void TItemModel::UpdateNodeData(int index, QString& newValue) {
  // Index 0 is the root, whose caption comes from RootCaption and is not edited here.
  if (!FViewAttached) throw EConvertException(QStringLiteral("The tree view is not initialised."));
  if (index <= 0 || index >= TotalCount()) {
    throw EConvertException(QStringLiteral("Item index out of bounds (%1).").arg(index));
  }
  // One batch covers the snapshot, the rename and the check, so the view gets a single notice for
  // all three.
  TChangeBatch batch(*this);
  // The snapshot is taken before the rename so that Undo restores the old name.
  PutToUndoList();
  UpdateItemData(index, newValue);
  CheckAllData(false);
}

void TItemModel::PutToUndoList() { FUndoList.Push(); }

bool TItemModel::Undo() {
  TChangeBatch batch(*this);
  std::vector<int> restored;
  // Pop writes the saved captions back and lists the indexes it restored; nothing changes when the
  // stack is empty.
  if (!FUndoList.Pop(FItemCaption, restored)) return false;
  std::vector<char> renamed(TotalCount(), 0);
  for (const int index : restored) {
    CaptionWritten(index);
    MarkChanged(index);
    renamed[index] = 1;
  }
  // The captions were restored directly, so the target paths below them are marked here.
  MarkPathsBelowChanged(renamed);
  CheckAllData(false);
  return true;
}

void TItemModel::SetCaption(int index, QString caption) {
  // The old caption is saved only while the undo stack is recording a step.
  if (FUndoList.Recording()) FUndoList.RecordCaption(index, FItemCaption[index]);
  FItemCaption[index] = std::move(caption);
  CaptionWritten(index);
  MarkChanged(index);
}

// renamed: the items whose caption changed; every item below one of them has a new target path. The
// marks spread down the tree (parents come first), so one pass serves however many were renamed.
void TItemModel::MarkPathsBelowChanged(const std::vector<char>& renamed) {
  // FChanged is filled only by a batch that has a listener.
  if (FChanged.empty()) return;  // nobody listens
  std::vector<char> moved = renamed;
  const TItemTree& tree = ItemTree();
  for (int j = 1; j < TotalCount(); ++j) {
    const int parent = tree.Parent(j);
    // Example: item 2 renamed, item 5 its child, item 9 a child of 5: at j = 5 item 5 is marked,
    // then at j = 9 moved[5] is already set.
    if (parent == TItemTree::kNoParent || !moved[parent]) continue;
    moved[j] = 1;
    MarkChanged(j);
  }
}

void TItemModel::MarkSubtreeChanged(int index) {
  if (FChanged.empty()) return;
  const TItemTree& tree = ItemTree();
  // Depth-first with an explicit stack; index itself is not marked, only everything below it.
  std::vector<int> pending(tree.Children(index).begin(), tree.Children(index).end());
  while (!pending.empty()) {
    const int j = pending.back();
    pending.pop_back();
    MarkChanged(j);
    pending.insert(pending.end(), tree.Children(j).begin(), tree.Children(j).end());
  }
}

// --- Change notices ------------------------------------------------------------------------------------

TItemModel::TChangeBatch::TChangeBatch(TItemModel& model)
    : FModel(model), FUncaught(std::uncaught_exceptions()) {
  // Only the outermost batch with a listener takes a snapshot; inner batches only count depth, and
  // without a listener FChanged stays empty, so MarkChanged records nothing.
  if (FModel.FBatchDepth++ > 0 || !FModel.FOnChanged) return;
  const int n = FModel.TotalCount();
  FModel.FStatesBefore.resize(n);
  for (int i = 0; i < n; ++i) FModel.FStatesBefore[i] = FModel.FItemState[i];
  FModel.FChanged.assign(n, 0);
  FModel.FChangedList.clear();
}

TItemModel::TChangeBatch::~TChangeBatch() {
  if (FModel.FBatchDepth > 1) {
    --FModel.FBatchDepth;
    return;
  }
  // Publishes only when no exception has begun since the batch did, so an operation that raises
  // reports nothing.
  if (std::uncaught_exceptions() == FUncaught) FModel.PublishChanges();
  FModel.FBatchDepth = 0;
  FModel.FStatesBefore.clear();
  FModel.FChanged.clear();
  FModel.FChangedList.clear();
}

void TItemModel::MarkChanged(int index) {
  // The index is ignored outside a batch, beyond the snapshot's size, or when already marked, so
  // each index appears at most once.
  if (FBatchDepth == 0 || static_cast<size_t>(index) >= FChanged.size() || FChanged[index]) return;
  FChanged[index] = 1;
  FChangedList.push_back(index);
}

void TItemModel::PublishChanges() {
  if (!FOnChanged) return;
  // Only items present both at the start and now are compared.
  const int n = std::min(TotalCount(), static_cast<int>(FStatesBefore.size()));
  for (int i = 0; i < n; ++i) {
    // A changed state counts as a change even when the caption and path are the same.
    if (FItemState[i] != FStatesBefore[i]) MarkChanged(i);
  }
  if (FChangedList.empty()) return;
  // Sorted so that the callback gets the indexes in ascending order.
  std::sort(FChangedList.begin(), FChangedList.end());
  FOnChanged(FChangedList);
}
