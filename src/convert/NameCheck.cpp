// Name checks, automatic renaming, renaming by the user and group trimming of the item model.
#include "convert/ConvertTypes.h"
#include "convert/ItemModel.h"
#include "convert/ItemNames.h"
#include "docformat/KVFXStorage.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <climits>

namespace {

QStringView FileSuffixOf(int kind) {
  return IsFolderKind(kind) ? QStringView() : QStringView(kKvfxExtension);
}
// Bytes the file name of an item takes beyond its caption (the extension is ASCII).
int SuffixBytes(int kind) { return static_cast<int>(FileSuffixOf(kind).size()); }

// path with its first oldLength characters replaced by prefix.
QString WithNewPrefix(const QString& prefix, const QString& path, qsizetype oldLength) {
  QString result;
  result.reserve(prefix.size() + path.size() - oldLength);
  result += prefix;
  result += QStringView(path).mid(oldLength);
  return result;
}

bool AnyRenamed(const std::vector<int>& renamedFrom) {
  return std::any_of(renamedFrom.begin(), renamedFrom.end(), [](int from) { return from >= 0; });
}

}  // namespace

const TItemModel::TCaptionInfo& TItemModel::CaptionInfo(int index) {
  if (FCaptionInfo.size() != static_cast<size_t>(FItemCaption.size()))
    FCaptionInfo.assign(FItemCaption.size(), {});
  TCaptionInfo& info = FCaptionInfo[index];
  const QString& caption = FItemCaption[index];
  // Text still shared with the source cannot have changed; an empty caption is cheap to redo.
  if (info.Source.constData() == caption.constData() && info.Source.size() == caption.size() &&
      !caption.isEmpty()) {
    return info;
  }
  info.Source = caption;
  info.FoldedHash = FoldedHash(caption);
  info.Utf8Length = Utf8Length(caption);
  info.Blank = TrimmedView(caption).isEmpty();
  return info;
}

bool TItemModel::SameNameIgnoringCase(int a, int b) const {
  return FItemCaption[a].compare(FItemCaption[b], Qt::CaseInsensitive) == 0;
}

bool TItemModel::CheckAllData(bool autoRename) {
  CheckedItemTree();
  TChangeBatch batch(*this);
  std::vector<int> renamedFrom(TotalCount(), -1);
  const bool emptyNames = CheckEmptyNames(renamedFrom);
  CarryRenamedPaths(renamedFrom);
  bool tooLong = CheckPathLengths();

  std::fill(renamedFrom.begin(), renamedFrom.end(), -1);
  CheckDuplicates(autoRename || !FViewAttached, renamedFrom);
  // Renamed duplicates have longer paths: measure again so that a passed check means they fit.
  if (AnyRenamed(renamedFrom)) {
    CarryRenamedPaths(renamedFrom);
    tooLong = CheckPathLengths();
  }
  UpdateErrorsBelow();
  FReplaceEmptyNames = false;
  return !tooLong && !emptyNames;
}

// Starts every state afresh (the root's is left alone). The first check gives blank items the default
// name; later ones mark them. True when some item is marked.
bool TItemModel::CheckEmptyNames(std::vector<int>& renamedFrom) {
  bool anyMarked = false;
  for (int i = 1; i < TotalCount(); ++i) {
    FUserStrings[i].State = 0;
    if (!CaptionInfo(i).Blank) continue;
    if (!FReplaceEmptyNames) {
      FUserStrings[i].State = esEmptyName;
      anyMarked = true;
      continue;
    }
    renamedFrom[i] = static_cast<int>(FUserStrings[i].Path.size());
    SetUserPath(i, ExtractParentPath(FUserStrings[i].Path) + kDefaultName);
    SetCaption(i, kDefaultName);
  }
  return anyMarked;
}

// The name on disk is the caption, which always equals the last component of the target path.
bool TItemModel::PathTooLong(int index, int rootLength) {
  const int kind = FRawStrings[index].Kind;
  return FUserStrings[index].Path.size() > PathLimit(kind, rootLength) ||
         CaptionInfo(index).Utf8Length + SuffixBytes(kind) > kMaxFileNameBytes;
}

// Sets esPathTooLong where the target path or the file name is too long, and finds the name length
// to suggest for trimming. True when some item is too long.
bool TItemModel::CheckPathLengths() {
  const int rootLength = static_cast<int>(FOutputRoot.size());
  FTrimFileNameLength = 0;
  bool anyTooLong = false;
  for (int i = 1; i < TotalCount(); ++i) {
    TUserEntry& entry = FUserStrings[i];
    entry.State &= ~esPathTooLong;
    if (!PathTooLong(i, rootLength)) continue;
    entry.State |= esPathTooLong;
    anyTooLong = true;
    const int kind = FRawStrings[i].Kind;
    const QString& name = FItemCaption[i];
    const qsizetype excess = entry.Path.size() - PathLimit(kind, rootLength);
    qsizetype fitting = excess > 0 ? name.size() - excess : INT_MAX;
    if (CaptionInfo(i).Utf8Length + SuffixBytes(kind) > kMaxFileNameBytes) {
      fitting = std::min<qsizetype>(fitting, FittingNameLength(name, FileSuffixOf(kind)));
    }
    if (fitting >= 10 && (FTrimFileNameLength == 0 || fitting < FTrimFileNameLength)) {
      FTrimFileNameLength = static_cast<int>(fitting);
    }
  }
  return anyTooLong;
}

// Compares siblings case-insensitively; every later sibling with a name seen before is renamed
// " копия (k)" or marked together with the first one. Names given here are not looked up again. Only
// siblings meet, and a rename changes nothing another family looks at, so families go one by one.
void TItemModel::CheckDuplicates(bool rename, std::vector<int>& renamedFrom) {
  struct TSlot {
    size_t Hash = 0;
    int Item = -1;
  };
  const TItemTree& tree = ItemTree();
  std::vector<int> copies(TotalCount(), 0);
  std::vector<TSlot> table;  // open addressing over one family
  for (int parent = 0; parent < TotalCount(); ++parent) {
    const std::span<const int> children = tree.Children(parent);
    if (children.size() < 2) continue;
    table.assign(std::bit_ceil(children.size() * 2), TSlot{});
    const size_t mask = table.size() - 1;
    for (const int item : children) {
      const size_t hash = CaptionInfo(item).FoldedHash;
      size_t position = hash & mask;
      while (table[position].Item >= 0 &&
             !(table[position].Hash == hash && SameNameIgnoringCase(table[position].Item, item))) {
        position = (position + 1) & mask;
      }
      if (table[position].Item < 0) {
        table[position] = {hash, item};
      } else {
        Duplicate(table[position].Item, item, ++copies[table[position].Item], rename, renamedFrom);
      }
    }
  }
}

void TItemModel::Duplicate(int first, int item, int k, bool rename, std::vector<int>& renamedFrom) {
  if (!rename) {
    FUserStrings[first].State |= esDuplicateName;
    FUserStrings[item].State |= esDuplicateName;
    return;
  }
  const QString suffix = QStringLiteral(" копия (%1)").arg(k);
  renamedFrom[item] = static_cast<int>(FUserStrings[item].Path.size());
  SetUserPath(item, FUserStrings[item].Path + suffix);
  SetCaption(item, FItemCaption[item] + suffix);
}

// Items renamed in one sweep (renamedFrom: the old path length, -1 if not renamed) pass their new
// path to everything below them: one pass over the model however many were renamed.
void TItemModel::CarryRenamedPaths(const std::vector<int>& renamedFrom) {
  if (!AnyRenamed(renamedFrom)) return;
  const TItemTree& tree = ItemTree();
  std::vector<int> carrier(TotalCount(), -1);  // nearest renamed item above
  for (int j = 1; j < TotalCount(); ++j) {
    const int parent = tree.Parent(j);
    if (parent == TItemTree::kNoParent) continue;
    carrier[j] = renamedFrom[parent] >= 0 ? parent : carrier[parent];
    if (carrier[j] < 0) continue;
    SetUserPath(j,
                WithNewPrefix(FUserStrings[carrier[j]].Path, FUserStrings[j].Path, renamedFrom[carrier[j]]));
  }
}

void TItemModel::CarryIntoSubtree(int index, qsizetype oldLength) {
  const TItemTree& tree = ItemTree();
  std::vector<int> pending(tree.Children(index).rbegin(), tree.Children(index).rend());
  while (!pending.empty()) {
    const int j = pending.back();
    pending.pop_back();
    SetUserPath(j, WithNewPrefix(FUserStrings[index].Path, FUserStrings[j].Path, oldLength));
    pending.insert(pending.end(), tree.Children(j).rbegin(), tree.Children(j).rend());
  }
}

void TItemModel::UpdateItemData(int index, QString& newValue) {
  if (index <= 0 || index >= TotalCount()) {
    throw EConvertException(QStringLiteral("Item index out of bounds (%1).").arg(index));
  }
  TChangeBatch batch(*this);
  newValue = NormalizeName(newValue);
  SetCaption(index, newValue);
  const qsizetype oldLength = FUserStrings[index].Path.size();
  SetUserPath(index, ExtractParentPath(FUserStrings[index].Path) + newValue);
  CarryIntoSubtree(index, oldLength);
}

int TItemModel::TrimNames(int limit, bool noRenameIfPathTooLong) {
  TChangeBatch batch(*this);
  const QStringList captionsBefore = FItemCaption;
  PutToUndoList();
  const int rootLength = static_cast<int>(FOutputRoot.size());
  const TItemTree& tree = CheckedItemTree();
  for (int i = 1; i < TotalCount(); ++i) {
    if (tree.HasChildren(i) || !PathTooLong(i, rootLength)) continue;
    const QString parent = ExtractParentPath(FUserStrings[i].Path);
    const int kind = FRawStrings[i].Kind;
    const auto fits = [&](const QString& name) {
      return parent.size() + name.size() <= PathLimit(kind, rootLength) &&
             NameFitsFileSystem(name, FileSuffixOf(kind));
    };
    QString name = FItemCaption[i];
    bool mayDropWord = false;
    do {
      mayDropWord = CutLastWord(name, limit);
    } while (mayDropWord && !fits(name));
    if (noRenameIfPathTooLong && !fits(name)) continue;
    // A cut may leave a trailing full stop or comma blank; the name is an edit like any other.
    name = NormalizeName(name);
    SetUserPath(i, parent + name);
    SetCaption(i, std::move(name));
  }
  return FinishTrimming(captionsBefore);
}

// Renames duplicates the cuts made, leaves the marks of a plain check; returns
// the number of items whose name differs from captionsBefore.
int TItemModel::FinishTrimming(const QStringList& captionsBefore) {
  CheckAllData(true);
  int changed = 0;
  for (int i = 0; i < TotalCount(); ++i) changed += FItemCaption[i] != captionsBefore[i] ? 1 : 0;
  CheckAllData(false);
  return changed;
}

// Folders of one depth have disjoint subtrees, so each level is measured once and carried in one pass;
// a deeper folder's cut may spare the folders above it.
int TItemModel::TrimFolderNames(int limit) {
  TChangeBatch batch(*this);
  const QStringList captionsBefore = FItemCaption;
  PutToUndoList();
  const TItemTree& tree = CheckedItemTree();
  std::vector<int> depth(TotalCount(), 0);
  for (int i = 1; i < TotalCount(); ++i) depth[i] = tree.Parent(i) > 0 ? depth[tree.Parent(i)] + 1 : 1;
  const int deepest = TotalCount() > 1 ? *std::max_element(depth.begin(), depth.end()) : 0;
  for (int level = deepest; level >= 1; --level) {
    const std::vector<qsizetype> excess = ExcessAtOrBelow();
    std::vector<int> renamedFrom(TotalCount(), -1);
    for (int i = 1; i < TotalCount(); ++i) {
      if (depth[i] == level && tree.HasChildren(i)) ShortenFolder(i, excess[i], limit, renamedFrom);
    }
    CarryRenamedPaths(renamedFrom);
  }
  return FinishTrimming(captionsBefore);
}

// For every item, how far the longest path at or below it passes its limit (negative: room to spare).
std::vector<qsizetype> TItemModel::ExcessAtOrBelow() {
  const int rootLength = static_cast<int>(FOutputRoot.size());
  const TItemTree& tree = ItemTree();
  std::vector<qsizetype> excess(TotalCount(), 0);
  for (int i = 1; i < TotalCount(); ++i)
    excess[i] = FUserStrings[i].Path.size() - PathLimit(ItemKind(i), rootLength);
  // Parents come before their children.
  for (int i = TotalCount() - 1; i >= 1; --i) {
    const int parent = tree.Parent(i);
    if (parent > 0) excess[parent] = std::max(excess[parent], excess[i]);
  }
  return excess;
}

// Cuts the folder's name by excess characters, and to the file-name byte limit, but not below limit.
void TItemModel::ShortenFolder(int index, qsizetype excess, int limit, std::vector<int>& renamedFrom) {
  const QString& name = FItemCaption[index];
  const qsizetype fitting = std::min<qsizetype>(name.size() - std::max<qsizetype>(excess, 0),
                                                FittingNameLength(name, FileSuffixOf(ItemKind(index))));
  if (fitting >= name.size() || limit >= name.size()) return;
  renamedFrom[index] = static_cast<int>(FUserStrings[index].Path.size());
  QString shortName = ShortenToFit(name, limit, static_cast<int>(fitting));
  SetUserPath(index, ExtractParentPath(FUserStrings[index].Path) + shortName);
  SetCaption(index, std::move(shortName));
}
