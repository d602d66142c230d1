// Trimming for a run that must write every item: the names on a path too long are cut, the longest
// first, until it fits.
#include "convert/ItemModel.h"
#include "convert/ItemNames.h"

#include <algorithm>
#include <climits>
#include <span>
#include <vector>

namespace {

// The check between rounds renames the duplicates that cuts made, which may leave them too long again;
// a " копия (k)" ending is kept by later cuts, so one more round settles them.
constexpr int kRounds = 4;

// A name on a path: its length once the file-name byte limit is kept, and the shortest it may become.
struct TPiece {
  int Length = 0;
  int Floor = 0;
};

// Characters gained by cutting every piece longer than level to level, none below its floor.
qsizetype Gain(std::span<const TPiece> pieces, int level) {
  qsizetype gain = 0;
  for (const TPiece& piece : pieces) gain += std::max(0, piece.Length - std::max(level, piece.Floor));
  return gain;
}

// The greatest length to which the longest names of a path must be cut to gain excess (> 0) characters.
// Cutting every piece to its floor (no floor below limit) must gain that much.
int WaterLevel(std::span<const TPiece> pieces, qsizetype excess, int limit) {
  int fits = limit;
  int gainsNothing = 0;
  for (const TPiece& piece : pieces) gainsNothing = std::max(gainsNothing, piece.Length);
  while (gainsNothing - fits > 1) {
    const int middle = fits + (gainsNothing - fits) / 2;
    (Gain(pieces, middle) >= excess ? fits : gainsNothing) = middle;
  }
  return fits;
}

}  // namespace

int TItemModel::TrimToFit(int firstLimit, int limit) {
  TChangeBatch batch(*this);
  const QStringList captionsBefore = FItemCaption;
  PutToUndoList();
  CutLeafNames(firstLimit, false);
  for (int round = 0; round < kRounds; ++round) {
    CheckAllData(true);
    if (!CutTooLongPaths(limit)) break;
  }
  return FinishTrimming(captionsBefore);
}

// One round. Every path too long says how short each name on it must get for it to fit, the longest
// names giving way first; a folder takes the shortest any path through it asks for. Then the names are
// cut, parents first, and a leaf gives only what its path still lacks below its folders' new names.
// True when some name changed.
bool TItemModel::CutTooLongPaths(int limit) {
  const int rootLength = static_cast<int>(FOutputRoot.size());
  const TItemTree& tree = CheckedItemTree();
  const int n = TotalCount();
  const std::vector<qsizetype> lengths = RelativePathLengths();
  std::vector<int> folderLength(n, INT_MAX);  // the longest each folder may stay
  std::vector<char> leafToCut(n, 0);
  // A long top folder lies on every path below it: what its name fits is measured once.
  std::vector<int> fitting(n, -1);
  const auto fittingLength = [&](int j) {
    return fitting[j] < 0 ? fitting[j] = FittingCaptionLength(j) : fitting[j];
  };
  std::vector<TPiece> pieces;
  for (int i = 1; i < n; ++i) {
    if (!PathTooLong(i, lengths[i], rootLength)) continue;
    const qsizetype pathLimit = PathLimit(ItemKind(i), rootLength);
    pieces.clear();
    qsizetype length = 0;
    qsizetype shortest = 0;  // with every name at its floor; once past the limit the walk may stop
    for (int j = i; j > 0 && shortest <= pathLimit; j = tree.Parent(j)) {
      const TPiece piece{fittingLength(j), limit + static_cast<int>(CopySuffixLength(FItemCaption[j]))};
      pieces.push_back(piece);
      length += 1 + piece.Length;
      shortest += 1 + std::min(piece.Length, piece.Floor);
    }
    if (shortest > pathLimit) continue;  // cannot fit: its names stay as they are for the list
    const int level = length > pathLimit ? WaterLevel(pieces, length - pathLimit, limit) : INT_MAX;
    if (!tree.HasChildren(i)) leafToCut[i] = 1;
    int j = i;
    for (const TPiece& piece : pieces) {
      if (tree.HasChildren(j))
        folderLength[j] = std::min({folderLength[j], piece.Length, std::max(level, piece.Floor)});
      j = tree.Parent(j);
    }
  }
  std::vector<qsizetype> newLengths(n, 0);
  std::vector<char> renamed(n, 0);
  for (int j = 1; j < n; ++j) {
    const qsizetype above = newLengths[PathParent(j)] + 1;
    int length = folderLength[j];
    if (leafToCut[j]) {
      length =
          static_cast<int>(std::min<qsizetype>(fittingLength(j), PathLimit(ItemKind(j), rootLength) - above));
    }
    if (length < FItemCaption[j].size() && CutCaption(j, length, limit)) renamed[j] = 1;
    newLengths[j] = above + FItemCaption[j].size();
  }
  MarkPathsBelowChanged(renamed);
  return std::find(renamed.begin(), renamed.end(), 1) != renamed.end();
}

// Cuts the caption to length characters by the rules of trimming, not below limit, keeping a
// " копия (k)" ending. True when it changed.
bool TItemModel::CutCaption(int index, int length, int limit) {
  const QString& caption = FItemCaption[index];
  const qsizetype ending = CopySuffixLength(caption);
  QString name =
      ShortenToFit(caption.first(caption.size() - ending), limit, length - static_cast<int>(ending));
  name += QStringView(caption).last(ending);
  if (name == caption) return false;
  SetCaption(index, std::move(name));
  return true;
}
