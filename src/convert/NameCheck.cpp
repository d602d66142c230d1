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
#include <limits>
#include <numeric>
#include <span>

namespace {

QStringView FileSuffixOf(int kind) {
  return IsFolderKind(kind) ? QStringView() : QStringView(kKvfxExtension);
}
// Bytes the file name of an item takes beyond its caption (the extension is ASCII).
int SuffixBytes(int kind) { return static_cast<int>(FileSuffixOf(kind).size()); }

bool AnyRenamed(const std::vector<char>& renamed) {
  return std::find(renamed.begin(), renamed.end(), 1) != renamed.end();
}

}  // namespace

const TItemModel::TCaptionInfo& TItemModel::CaptionInfo(int index) {
  if (FCaptionInfo.size() != static_cast<size_t>(FItemCaption.size()))
    FCaptionInfo.assign(FItemCaption.size(), {});
  TCaptionInfo& info = FCaptionInfo[index];
  if (info.Valid) return info;
  const QString& caption = FItemCaption[index];
  info.FoldedHash = FoldedHash(caption);
  info.Utf8Length = Utf8Length(caption);
  info.Blank = TrimmedView(caption).isEmpty();
  info.Valid = true;
  return info;
}

void TItemModel::CaptionWritten(int index) {
  if (static_cast<size_t>(index) < FCaptionInfo.size()) FCaptionInfo[index].Valid = false;
}

bool TItemModel::SameNameIgnoringCase(int a, int b) const {
  return FItemCaption[a].compare(FItemCaption[b], Qt::CaseInsensitive) == 0;
}

bool TItemModel::CheckAllData(bool autoRename) {
  CheckedItemTree();
  TChangeBatch batch(*this);
  std::vector<char> renamed(TotalCount(), 0);
  const bool emptyNames = CheckEmptyNames(renamed);
  MarkPathsBelowChanged(renamed);
  bool tooLong = CheckPathLengths();

  std::fill(renamed.begin(), renamed.end(), 0);
  CheckDuplicates(autoRename || !FViewAttached, renamed);
  // Renamed duplicates have longer paths: measure again so that a passed check means they fit.
  if (AnyRenamed(renamed)) {
    MarkPathsBelowChanged(renamed);
    tooLong = CheckPathLengths();
  }
  UpdateErrorsBelow();
  FReplaceEmptyNames = false;
  return !tooLong && !emptyNames;
}

// Starts every state afresh (the root's is left alone). The first check gives blank items the default
// name; later ones mark them. True when some item is marked.
bool TItemModel::CheckEmptyNames(std::vector<char>& renamed) {
  bool anyMarked = false;
  for (int i = 1; i < TotalCount(); ++i) {
    FItemState[i] = 0;
    if (!CaptionInfo(i).Blank) continue;
    if (!FReplaceEmptyNames) {
      FItemState[i] = esEmptyName;
      anyMarked = true;
      continue;
    }
    renamed[i] = 1;
    SetCaption(i, kDefaultName);
  }
  return anyMarked;
}

// The name on disk is the caption, the last component of the target path.
bool TItemModel::PathTooLong(int index, qsizetype pathLength, int rootLength) {
  const int kind = FRawStrings[index].Kind;
  return pathLength > PathLimit(kind, rootLength) ||
         CaptionInfo(index).Utf8Length + SuffixBytes(kind) > kMaxFileNameBytes;
}

int TItemModel::FittingCaptionLength(int index) {
  const int kind = FRawStrings[index].Kind;
  const QString& name = FItemCaption[index];
  if (CaptionInfo(index).Utf8Length + SuffixBytes(kind) <= kMaxFileNameBytes)
    return static_cast<int>(name.size());
  return FittingNameLength(name, FileSuffixOf(kind));
}

// Sets esPathTooLong where the target path or the file name is too long, and finds the name length
// to suggest for trimming. True when some item is too long.
bool TItemModel::CheckPathLengths() {
  const int rootLength = static_cast<int>(FOutputRoot.size());
  FTrimFileNameLength = 0;
  bool anyTooLong = false;
  const std::vector<qsizetype> lengths = RelativePathLengths();
  for (int i = 1; i < TotalCount(); ++i) {
    FItemState[i] &= ~esPathTooLong;
    if (!PathTooLong(i, lengths[i], rootLength)) continue;
    FItemState[i] |= esPathTooLong;
    anyTooLong = true;
    const int kind = FRawStrings[i].Kind;
    const QString& name = FItemCaption[i];
    const qsizetype excess = lengths[i] - PathLimit(kind, rootLength);
    const qsizetype fitting =
        std::min<qsizetype>(excess > 0 ? name.size() - excess : INT_MAX, FittingCaptionLength(i));
    if (fitting >= 10 && (FTrimFileNameLength == 0 || fitting < FTrimFileNameLength)) {
      FTrimFileNameLength = static_cast<int>(fitting);
    }
  }
  return anyTooLong;
}

// Compares siblings case-insensitively; every later sibling with a name seen before is renamed
// " копия (k)" or marked together with the first one. Names given here are not looked up again. Only
// siblings meet, and a rename changes nothing another family looks at, so families go one by one.
// A large family is first split by the top bits of the hashes into parts whose tables fit the
// processor's cache: every copy of a name falls into the part of its first, in the same order, and a
// table of a hundred thousand siblings would otherwise wait on memory once per item.
void TItemModel::CheckDuplicates(bool rename, std::vector<char>& renamed) {
  struct TSlot {
    size_t Hash = 0;
    int Item = -1;
  };
  constexpr size_t kPartItems = 4096;
  constexpr int kHashBits = std::numeric_limits<size_t>::digits;
  const TItemTree& tree = ItemTree();
  std::vector<int> copies(TotalCount(), 0);
  std::vector<TSlot> entries, parted, table;  // table: open addressing over one part
  std::vector<size_t> partStart, partNext;
  const auto checkPart = [&](std::span<const TSlot> part) {
    table.assign(std::bit_ceil(part.size() * 2), TSlot{});
    const size_t mask = table.size() - 1;
    for (const auto& [hash, item] : part) {
      size_t position = hash & mask;
      while (table[position].Item >= 0 &&
             !(table[position].Hash == hash && SameNameIgnoringCase(table[position].Item, item))) {
        position = (position + 1) & mask;
      }
      if (table[position].Item < 0) {
        table[position] = {hash, item};
      } else {
        Duplicate(table[position].Item, item, ++copies[table[position].Item], rename, renamed);
      }
    }
  };
  for (int parent = 0; parent < TotalCount(); ++parent) {
    const std::span<const int> children = tree.Children(parent);
    if (children.size() < 2) continue;
    entries.clear();
    for (const int item : children) entries.push_back({CaptionInfo(item).FoldedHash, item});
    const int partBits = std::bit_width(children.size() / kPartItems);
    if (partBits == 0) {
      checkPart(entries);
      continue;
    }
    const int shift = kHashBits - partBits;
    partStart.assign((size_t{1} << partBits) + 1, 0);
    for (const TSlot& entry : entries) ++partStart[(entry.Hash >> shift) + 1];
    std::partial_sum(partStart.begin(), partStart.end(), partStart.begin());
    partNext.assign(partStart.begin(), partStart.end() - 1);
    parted.resize(entries.size());
    for (const TSlot& entry : entries) parted[partNext[entry.Hash >> shift]++] = entry;
    for (size_t part = 0; part + 1 < partStart.size(); ++part) {
      checkPart(
          std::span<const TSlot>(parted).subspan(partStart[part], partStart[part + 1] - partStart[part]));
    }
  }
}

void TItemModel::Duplicate(int first, int item, int k, bool rename, std::vector<char>& renamed) {
  if (!rename) {
    FItemState[first] |= esDuplicateName;
    FItemState[item] |= esDuplicateName;
    return;
  }
  renamed[item] = 1;
  SetCaption(item, FItemCaption[item] + CopySuffix(k));
}

void TItemModel::UpdateItemData(int index, QString& newValue) {
  if (index <= 0 || index >= TotalCount()) {
    throw EConvertException(QStringLiteral("Item index out of bounds (%1).").arg(index));
  }
  TChangeBatch batch(*this);
  newValue = NormalizeName(newValue);
  SetCaption(index, newValue);
  MarkSubtreeChanged(index);
}

int TItemModel::TrimNames(int limit, bool noRenameIfPathTooLong) {
  TChangeBatch batch(*this);
  const QStringList captionsBefore = FItemCaption;
  PutToUndoList();
  CutLeafNames(limit, noRenameIfPathTooLong);
  return FinishTrimming(captionsBefore);
}

void TItemModel::CutLeafNames(int limit, bool noRenameIfPathTooLong) {
  const int rootLength = static_cast<int>(FOutputRoot.size());
  const TItemTree& tree = CheckedItemTree();
  // Only items without children are renamed here, so no other item's path changes on the way.
  const std::vector<qsizetype> lengths = RelativePathLengths();
  for (int i = 1; i < TotalCount(); ++i) {
    if (tree.HasChildren(i) || !PathTooLong(i, lengths[i], rootLength)) continue;
    const qsizetype folderLength = lengths[tree.Parent(i)] + 1;
    const int kind = FRawStrings[i].Kind;
    const auto fits = [&](const QString& name) {
      return folderLength + name.size() <= PathLimit(kind, rootLength) &&
             NameFitsFileSystem(name, FileSuffixOf(kind));
    };
    QString name = FItemCaption[i];
    bool mayDropWord = false;
    do {
      mayDropWord = CutLastWord(name, limit);
    } while (mayDropWord && !fits(name));
    if (noRenameIfPathTooLong && !fits(name)) continue;
    // A cut may leave a trailing full stop or comma blank; the name is an edit like any other.
    SetCaption(i, NormalizeName(name));
  }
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
