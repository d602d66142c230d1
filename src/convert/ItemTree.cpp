/*
 * Holds each item's parent index and a children index built from it in compressed form:
 * FChildStart[p] to FChildStart[p + 1] bounds p's children in FChildren. Build derives parents
 * from raw paths. Append adds one parent at a time and invalidates the children index.
 * FFirstOrphan records the first item found without a parent.
 */
#include "convert/ItemTree.h"

#include "convert/ItemNames.h"

#include <QHash>

QStringView ParentRawPath(QStringView rawPath) {
  // "\A\B" gives "\A", "\A" gives an empty view, and a path with no backslash gives QStringView().
  if (rawPath.endsWith(u'\\')) rawPath.chop(1);
  const qsizetype last = rawPath.lastIndexOf(u'\\');
  return last < 0 ? QStringView() : rawPath.left(last);
}

void TItemTree::Clear() {
  FParent.clear();
  FChildStart.clear();
  FChildren.clear();
  FFirstOrphan = 0;
}

void TItemTree::Build(const QStringList& raw) {
  Clear();
  const int n = static_cast<int>(raw.size());
  FParent.assign(n, kNoParent);
  QHash<QStringView, int> lastIndexOfPath;  // views into raw, which outlives the table
  lastIndexOfPath.reserve(n);
  for (int i = 1; i < n; ++i) {
    const QStringView parentPath = ParentRawPath(raw[i]);
    if (parentPath.isEmpty()) {
      FParent[i] = 0;
    } else if (auto found = lastIndexOfPath.constFind(parentPath); found != lastIndexOfPath.cend()) {
      FParent[i] = found.value();
    } else if (FFirstOrphan == 0) {
      FFirstOrphan = i;
    }
    // Inserted after the lookup, so a repeated path points to its latest item.
    lastIndexOfPath.insert(raw[i], i);
  }
  BuildChildren();
}

void TItemTree::Append(int parent) {
  // The first append, the root, is never counted as an orphan.
  if (parent == kNoParent && !FParent.empty() && FFirstOrphan == 0) FFirstOrphan = Count();
  FParent.push_back(parent);
  FChildStart.clear();
  FChildren.clear();
}

void TItemTree::BuildChildren() {
  const int n = Count();
  FChildStart.assign(n + 1, 0);
  for (int i = 1; i < n; ++i) {
    // Counted at parent + 1 so that the prefix sum below turns the counts into start offsets.
    if (FParent[i] != kNoParent) ++FChildStart[FParent[i] + 1];
  }
  for (int i = 0; i < n; ++i) FChildStart[i + 1] += FChildStart[i];
  FChildren.resize(FChildStart[n]);
  std::vector<int> next(FChildStart.begin(), FChildStart.end() - 1);
  for (int i = 1; i < n; ++i) {
    // Placed in ascending i, so each parent's children stay in scan order.
    if (FParent[i] != kNoParent) FChildren[next[FParent[i]]++] = i;
  }
}
