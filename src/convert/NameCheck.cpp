// Name checks, automatic renaming, renaming by the user and group trimming.
#include "convert/Convert.h"
#include "convert/ItemNames.h"

#include <QHash>

#include <algorithm>
#include <climits>

namespace {

QStringView FileSuffixOf(int kind) { return kind >= 1 && kind <= 5 ? QStringView() : QStringView(u".kvfx"); }

// Whether rawPath is path itself or lies below it; identifiers have one length, but a damaged file
// could hold others, and a sibling "\AB" must not count as lying below "\A".
bool IsAtOrBelow(const QString& rawPath, const QString& path) {
  return rawPath.startsWith(path) && (rawPath.size() == path.size() || rawPath[path.size()] == u'\\');
}

// path with its first oldLength characters replaced by prefix.
QString WithNewPrefix(const QString& prefix, const QString& path, qsizetype oldLength) {
  QString result;
  result.reserve(prefix.size() + path.size() - oldLength);
  result += prefix;
  result += QStringView(path).mid(oldLength);
  return result;
}

}  // namespace

bool TConvert::CheckAllData(bool autoRename) {
  CheckedItemTree();
  const int n = TotalCount();
  for (int i = 1; i < n; ++i) FUserStrings[i].State = 0;

  std::vector<int> renamedFrom(n, -1);
  CheckEmptyNames(renamedFrom);
  CarryRenamedPaths(renamedFrom);
  bool tooLong = CheckPathLengths();

  std::fill(renamedFrom.begin(), renamedFrom.end(), -1);
  CheckDuplicates(autoRename || FNodeList.isEmpty(), renamedFrom);
  // Renamed duplicates have longer paths: measure again so that a passed check means they fit.
  if (std::any_of(renamedFrom.begin(), renamedFrom.end(), [](int from) { return from >= 0; })) {
    CarryRenamedPaths(renamedFrom);
    tooLong = CheckPathLengths();
  }

  bool emptyNames = false;
  for (int i = 1; i < n; ++i) emptyNames = emptyNames || (FUserStrings[i].State & esEmptyName) != 0;
  FReplaceEmptyNames = false;
  return !tooLong && !emptyNames && DBaseOpened();
}

// The first check gives blank items the default name; later ones mark them.
void TConvert::CheckEmptyNames(std::vector<int>& renamedFrom) {
  for (int i = 1; i < TotalCount(); ++i) {
    if (!TrimBlanks(FItemCaption[i]).isEmpty()) continue;
    if (!FReplaceEmptyNames) {
      FUserStrings[i].State |= esEmptyName;
      continue;
    }
    QString& path = FUserStrings[i].Path;
    renamedFrom[i] = static_cast<int>(path.size());
    path = ExtractParentPath(path) + kDefaultName;
    FItemCaption[i] = kDefaultName;
  }
}

bool TConvert::PathTooLong(int index, int rootLength) const {
  const QString& path = FUserStrings[index].Path;
  const int kind = FRawStrings[index].Kind;
  return path.size() > PathLimit(kind, rootLength) ||
         !NameFitsFileSystem(ExtractLastComponent(path), FileSuffixOf(kind));
}

// Sets esPathTooLong where the target path or the file name is too long, and finds the name length
// to suggest for trimming. True when some item is too long.
bool TConvert::CheckPathLengths() {
  const int rootLength = static_cast<int>(OutputRoot().size());
  FTrimFileNameLength = 0;
  bool anyTooLong = false;
  for (int i = 1; i < TotalCount(); ++i) {
    TUserEntry& entry = FUserStrings[i];
    entry.State &= ~esPathTooLong;
    const int kind = FRawStrings[i].Kind;
    const QString name = ExtractLastComponent(entry.Path);
    const qsizetype excess = entry.Path.size() - PathLimit(kind, rootLength);
    const bool nameTooLong = !NameFitsFileSystem(name, FileSuffixOf(kind));
    if (excess <= 0 && !nameTooLong) continue;
    entry.State |= esPathTooLong;
    anyTooLong = true;
    qsizetype fitting = excess > 0 ? name.size() - excess : INT_MAX;
    if (nameTooLong) fitting = std::min<qsizetype>(fitting, FittingNameLength(name, FileSuffixOf(kind)));
    if (fitting >= 10 && (FTrimFileNameLength == 0 || fitting < FTrimFileNameLength)) {
      FTrimFileNameLength = static_cast<int>(fitting);
    }
  }
  return anyTooLong;
}

// Compares siblings case-insensitively, deepest items first; every later sibling with a name seen
// before is renamed " копия (k)" or marked together with the first one. Names given here are not
// looked up again.
void TConvert::CheckDuplicates(bool rename, std::vector<int>& renamedFrom) {
  const TItemTree& tree = ItemTree();
  QHash<std::pair<int, QString>, int> firstWithName;
  firstWithName.reserve(TotalCount());
  std::vector<int> copies(TotalCount(), 0);
  for (int item : tree.PostOrder()) {
    std::pair<int, QString> key{tree.Parent(item), FItemCaption[item].toCaseFolded()};
    const auto found = firstWithName.constFind(key);
    if (found == firstWithName.cend()) {
      firstWithName.insert(std::move(key), item);
      continue;
    }
    const int first = found.value();
    const int k = ++copies[first];
    if (rename) {
      const QString suffix = QStringLiteral(" копия (%1)").arg(k);
      renamedFrom[item] = static_cast<int>(FUserStrings[item].Path.size());
      FUserStrings[item].Path += suffix;
      FItemCaption[item] += suffix;
    } else {
      FUserStrings[first].State |= esDuplicateName;
      FUserStrings[item].State |= esDuplicateName;
    }
  }
}

// Items renamed in one sweep (renamedFrom: the old path length, -1 if not renamed) pass their new
// path to everything below them: one pass over the model however many were renamed.
void TConvert::CarryRenamedPaths(const std::vector<int>& renamedFrom) {
  if (std::none_of(renamedFrom.begin(), renamedFrom.end(), [](int from) { return from >= 0; })) return;
  const TItemTree& tree = ItemTree();
  std::vector<int> carrier(TotalCount(), -1);  // nearest renamed item above
  for (int j = 1; j < TotalCount(); ++j) {
    const int parent = tree.Parent(j);
    if (parent == TItemTree::kNoParent) continue;
    carrier[j] = renamedFrom[parent] >= 0 ? parent : carrier[parent];
    if (carrier[j] < 0) continue;
    QString& path = FUserStrings[j].Path;
    path = WithNewPrefix(FUserStrings[carrier[j]].Path, path, renamedFrom[carrier[j]]);
  }
}

void TConvert::CarryIntoSubtree(int index, qsizetype oldLength) {
  const QString& rawPath = FRawStrings[index].Path;
  const QString& newPath = FUserStrings[index].Path;
  for (int j = index + 1; j < TotalCount() && IsAtOrBelow(FRawStrings[j].Path, rawPath); ++j) {
    QString& path = FUserStrings[j].Path;
    path = WithNewPrefix(newPath, path, oldLength);
  }
}

void TConvert::UpdateItemData(int index, QString& newValue) {
  if (index <= 0 || index >= TotalCount()) {
    throw EConvertException(QStringLiteral("Item index out of bounds (%1).").arg(index));
  }
  newValue = NormalizeName(newValue);
  FItemCaption[index] = newValue;
  QString& path = FUserStrings[index].Path;
  const qsizetype oldLength = path.size();
  path = ExtractParentPath(path) + newValue;
  CarryIntoSubtree(index, oldLength);
}

int TConvert::TrimNames(int limit, bool noRenameIfPathTooLong) {
  const QStringList captionsBefore = FItemCaption;
  PutToUndoList();
  const int rootLength = static_cast<int>(OutputRoot().size());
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
    FItemCaption[i] = name;
    FUserStrings[i].Path = parent + name;
  }
  CheckAllData(true);
  int changed = 0;
  for (int i = 0; i < TotalCount(); ++i) changed += FItemCaption[i] != captionsBefore[i] ? 1 : 0;
  CheckAllData(false);
  UpdateTreeViewCaptions();
  UpdateTreeViewState();
  return changed;
}
