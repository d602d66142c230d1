// Entries of the item lists and the parent/children index over them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

// Entry of FRawStrings: what the item adds to its parent's raw storage path ("\" before every
// identifier), and the item kind. The paths themselves are built when asked for: held whole they would
// repeat every ancestor's identifier once per item below it.
struct TRawEntry {
  QString Name;  // the element name; the whole raw path when Whole
  int Kind = 0;
  bool Whole = false;  // the root, and an item of given raw paths that does not continue its parent's
};

using TRawStrings = QList<TRawEntry>;

// Parent and children of every item, known once so that no check searches: either handed over item by
// item as a walk meets them (Append, then BuildChildren) or found from the raw paths (Build).
class TItemTree {
 public:
  static constexpr int kNoParent = -1;

  // The parent of item i is the last item before i whose raw path is i's path without its last component.
  void Build(const QStringList& rawPaths);
  void Clear();
  // Appends an item whose parent is known (kNoParent for the root, otherwise an earlier item); the
  // children index is stale until BuildChildren.
  void Append(int parent);
  bool ChildrenBuilt() const { return FChildStart.size() == FParent.size() + 1; }
  void BuildChildren();

  int Count() const { return static_cast<int>(FParent.size()); }
  int Parent(int index) const { return FParent[index]; }
  bool HasChildren(int index) const { return FChildStart[index] != FChildStart[index + 1]; }
  // First item (after the root) whose parent is missing; 0 when every item has one.
  int FirstOrphan() const { return FFirstOrphan; }
  // The children of an item in item order.
  std::span<const int> Children(int index) const {
    return {FChildren.data() + FChildStart[index], FChildren.data() + FChildStart[index + 1]};
  }

 private:
  std::vector<int> FParent;
  std::vector<int> FChildStart;  // children of i: FChildren[FChildStart[i] .. FChildStart[i + 1])
  std::vector<int> FChildren;
  int FFirstOrphan = 0;
};

// Raw path of the parent of an item: its raw path without the last component.
QStringView ParentRawPath(QStringView rawPath);
