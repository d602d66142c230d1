#include "convert/FolderTimes.h"

#include <algorithm>

// Items come in depth-first order, so a subtree is a run of indexes.
TFolderTimes::TFolderTimes(const TItemTree& tree) : FSubtreeEnd(tree.Count()) {
  for (int i = 0; i < tree.Count(); ++i) FSubtreeEnd[i] = i + 1;
  for (int i = tree.Count() - 1; i > 0; --i) {
    const int parent = tree.Parent(i);
    if (parent != TItemTree::kNoParent) FSubtreeEnd[parent] = std::max(FSubtreeEnd[parent], FSubtreeEnd[i]);
  }
}

void TFolderTimes::Visit(int index, TDateTime date, std::vector<TFolder>& left) {
  while (!FOpen.empty() && FOpen.back().End <= index) Leave(left);
  if (index < static_cast<int>(FSubtreeEnd.size()) && FSubtreeEnd[index] > index + 1)
    FOpen.push_back({{index, date}, FSubtreeEnd[index], false});
}

void TFolderTimes::DocumentWritten() {
  if (!FOpen.empty()) FOpen.back().HoldsDocument = true;
}

void TFolderTimes::LeaveAll(std::vector<TFolder>& left) {
  while (!FOpen.empty()) Leave(left);
}

// A folder holding a document passes that on to the folder around it.
void TFolderTimes::Leave(std::vector<TFolder>& left) {
  const TOpen open = FOpen.back();
  FOpen.pop_back();
  if (!open.HoldsDocument) return;
  left.push_back(open.Folder);
  if (!FOpen.empty()) FOpen.back().HoldsDocument = true;
}
