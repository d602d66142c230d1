// Loading, reading and undo of the item model, and its change notices.
#include "convert/ItemModel.h"

#include "convert/ConvertTypes.h"
#include "convert/ItemNames.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <QStringBuilder>

#include <algorithm>
#include <exception>

TItemModel::TItemModel(QString outputFolder)
    : FOutputRoot(outputFolder.endsWith(kPathDelim) ? outputFolder.chopped(1) : std::move(outputFolder)) {}

void TItemModel::Clear() {
  FRawStrings.clear();
  FUserStrings.clear();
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
  FRawStrings.append(TRawEntry{QString(), 0, true});
  FUserStrings.append(TUserEntry{});
  FItemCaption.append(QString());
  FItemTree.Append(TItemTree::kNoParent);
}

int TItemModel::AddItem(int parent, const QString& elementName, int kind, QString caption) {
  const int index = TotalCount();
  // The parent's caption is still the display name the database gave (AnalyzeNames comes last).
  // Built to their exact length: a large database holds hundreds of thousands of these.
  QString folderPath = FUserStrings.at(parent).Path % FItemCaption.at(parent) % kPathDelim;
  FRawStrings.append(TRawEntry{elementName, kind, false});
  FUserStrings.append(TUserEntry{std::move(folderPath), 0});
  FItemCaption.append(std::move(caption));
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
    const bool continues = parent != TItemTree::kNoParent && path.size() > parentPath.size() &&
                           path.startsWith(parentPath) && path[parentPath.size()] == u'\\';
    FRawStrings.append(continues ? TRawEntry{path.mid(parentPath.size() + 1), 0, false}
                                 : TRawEntry{path, 0, true});
  }
  FUserStrings.resize(rawPaths.size());
  FItemCaption.resize(rawPaths.size());
}

QString TItemModel::ItemRawPath(int index) const {
  qsizetype below = 0;
  int top = index;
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
  std::copy(head.cbegin(), head.cend(), path.data());
  return path;
}

QStringView TItemModel::ItemElementName(int index) const {
  return ExtractLastComponent(FRawStrings.at(index).Name);
}

void TItemModel::SetItem(int index, int kind, QString caption, QString folderPath) {
  FRawStrings[index].Kind = kind;
  FItemCaption[index] = std::move(caption);
  FUserStrings[index].Path = std::move(folderPath);
}

void TItemModel::AnalyzeNames() {
  const int n = TotalCount();
  std::vector<int> renamedFrom(n, -1);
  for (int i = 0; i < n; ++i) {
    const QString caption = FItemCaption[i];
    const QString normalized = NormalizeName(caption);
    FUserStrings[i].Path = FUserStrings[i].Path % caption;  // exactly as long
    if (normalized != caption) {
      renamedFrom[i] = static_cast<int>(FUserStrings[i].Path.size());
      FUserStrings[i].Path = ExtractParentPath(FUserStrings[i].Path) + normalized;
      FItemCaption[i] = normalized;
    }
  }
  CarryRenamedPaths(renamedFrom);
  // An item that could not be opened has no path; give it a place in its parent so that its
  // default name does not land beside the output folder.
  const TItemTree& tree = ItemTree();
  for (int i = 1; i < n; ++i) {
    if (FUserStrings[i].Path.isEmpty() && tree.Parent(i) != TItemTree::kNoParent) {
      FUserStrings[i].Path = FUserStrings[tree.Parent(i)].Path + kPathDelim;
    }
  }
  // Loading is over: the lists no longer grow, so the room kept for growth goes back.
  FRawStrings.squeeze();
  FUserStrings.squeeze();
  FItemCaption.squeeze();
}

int TItemModel::Parent(int index) const { return FItemTree.Parent(index); }

std::span<const int> TItemModel::Children(int index) const { return FItemTree.Children(index); }

QString TItemModel::GetItemUserPath(int index) const { return FOutputRoot + FUserStrings.at(index).Path; }

int TItemModel::GetItemUserPathLength(int index) const {
  return static_cast<int>(FOutputRoot.size() + FUserStrings.at(index).Path.size());
}

int TItemModel::GetItemState(int index) const {
  if (index < 0 || index >= FUserStrings.size()) return 0;
  return FUserStrings[index].State;
}

int TItemModel::PathLimit(int kind, int rootLength) { return (IsFolderKind(kind) ? 240 : 254) - rootLength; }

const TItemTree& TItemModel::ItemTree() {
  if (!FItemTree.ChildrenBuilt()) FItemTree.BuildChildren();
  return FItemTree;
}

const TItemTree& TItemModel::CheckedItemTree() {
  const TItemTree& tree = ItemTree();
  if (tree.FirstOrphan() != 0) throw EConvertException(QStringLiteral("GetParentNodeIndexForItem failed."));
  return tree;
}

void TItemModel::AttachView() {
  CheckedItemTree();
  FViewAttached = TotalCount() > 0;
}

// Marks every item above an item in error with esErrorsBelow.
void TItemModel::UpdateErrorsBelow() {
  const int n = TotalCount();
  for (int i = 0; i < n; ++i) FUserStrings[i].State &= ~esErrorsBelow;
  const TItemTree& tree = ItemTree();
  for (int i = 1; i < n; ++i) {
    if ((FUserStrings[i].State & esOwnErrors) == 0) continue;
    // Stop at the first item already marked: everything above it is marked too.
    for (int above = tree.Parent(i); above != TItemTree::kNoParent; above = tree.Parent(above)) {
      if (FUserStrings[above].State & esErrorsBelow) break;
      FUserStrings[above].State |= esErrorsBelow;
    }
  }
}

void TItemModel::UpdateNodeData(int index, QString& newValue) {
  if (!FViewAttached) throw EConvertException(QStringLiteral("The tree view is not initialised."));
  if (index <= 0 || index >= TotalCount()) {
    throw EConvertException(QStringLiteral("Item index out of bounds (%1).").arg(index));
  }
  TChangeBatch batch(*this);
  PutToUndoList();
  UpdateItemData(index, newValue);
  CheckAllData(false);
}

void TItemModel::PutToUndoList() { FUndoList.Push(); }

bool TItemModel::Undo() {
  TChangeBatch batch(*this);
  std::vector<int> restored;
  if (!FUndoList.Pop(FUserStrings, FItemCaption, restored)) return false;
  for (const int index : restored) MarkChanged(index);
  CheckAllData(false);
  return true;
}

void TItemModel::SetUserPath(int index, QString path) {
  if (FUndoList.Recording()) FUndoList.RecordPath(index, FUserStrings[index].Path);
  FUserStrings[index].Path = std::move(path);
  MarkChanged(index);
}

void TItemModel::SetCaption(int index, QString caption) {
  if (FUndoList.Recording()) FUndoList.RecordCaption(index, FItemCaption[index]);
  FItemCaption[index] = std::move(caption);
  MarkChanged(index);
}

// --- Change notices ------------------------------------------------------------------------------------

TItemModel::TChangeBatch::TChangeBatch(TItemModel& model)
    : FModel(model), FUncaught(std::uncaught_exceptions()) {
  if (FModel.FBatchDepth++ > 0 || !FModel.FOnChanged) return;
  const int n = FModel.TotalCount();
  FModel.FStatesBefore.resize(n);
  for (int i = 0; i < n; ++i) FModel.FStatesBefore[i] = FModel.FUserStrings[i].State;
  FModel.FChanged.assign(n, 0);
  FModel.FChangedList.clear();
}

TItemModel::TChangeBatch::~TChangeBatch() {
  if (FModel.FBatchDepth > 1) {
    --FModel.FBatchDepth;
    return;
  }
  if (std::uncaught_exceptions() == FUncaught) FModel.PublishChanges();
  FModel.FBatchDepth = 0;
  FModel.FStatesBefore.clear();
  FModel.FChanged.clear();
  FModel.FChangedList.clear();
}

void TItemModel::MarkChanged(int index) {
  if (FBatchDepth == 0 || static_cast<size_t>(index) >= FChanged.size() || FChanged[index]) return;
  FChanged[index] = 1;
  FChangedList.push_back(index);
}

void TItemModel::PublishChanges() {
  if (!FOnChanged) return;
  const int n = std::min(TotalCount(), static_cast<int>(FStatesBefore.size()));
  for (int i = 0; i < n; ++i) {
    if (FUserStrings[i].State != FStatesBefore[i]) MarkChanged(i);
  }
  if (FChangedList.empty()) return;
  std::sort(FChangedList.begin(), FChangedList.end());
  FOnChanged(FChangedList);
}
