/*
 * Opens database objects for model items, cheaply when done in scan order. An item whose parent
 * object is already open is looked up among that parent's children, starting after the sibling
 * found last; otherwise it falls back to OpenElement by full path. FOpened and FNextChild, one
 * slot per item, carry this state across calls until Forget clears them.
 */
#include "convert/ItemOpener.h"

#include "convert/ItemNames.h"
#include "legacydb/KvDBase.h"

#include <algorithm>

TItemOpener::TItemOpener(const TRawStrings& raw, const TItemTree& tree)
    : FRaw(raw), FTree(tree), FOpened(raw.size(), nullptr), FNextChild(raw.size(), 0) {}

void TItemOpener::Forget() {
  std::fill(FOpened.begin(), FOpened.end(), nullptr);
  std::fill(FNextChild.begin(), FNextChild.end(), 0);
}

TKVDBaseDocument* TItemOpener::Open(TKVDBase& base, int index) {
  const int parent = FTree.Parent(index);
  TKVDBaseDocument* parentObject = nullptr;
  if (parent == 0) {
    parentObject = base.Root();
  } else if (parent != TItemTree::kNoParent) {
    parentObject = FOpened[parent];
  }
  // Without an open parent object (an orphan, or a parent not opened or not found), the item is
  // opened by its whole path.
  if (parentObject == nullptr) {
    bool readOnly = true;
    FOpened[index] = base.OpenElement(kLocalRootName + FRaw[index].Path, -1, readOnly, false, true);
  } else {
    FOpened[index] = FindChild(*parentObject, parent, index);
  }
  return FOpened[index];
}

TKVDBaseDocument* TItemOpener::FindChild(TKVDBaseDocument& parent, int parentIndex, int index) {
  // Content is loaded on demand; a nonzero result means no child can be found.
  if (!parent.Loaded() && parent.LoadContent() != 0) return nullptr;
  const QString id = ExtractLastComponent(FRaw[index].Path).left(SmallString::kMaxLength).toString();
  const int count = parent.DocCount();
  int& next = FNextChild[parentIndex];
  for (int k = 0; k < count; ++k) {
    // Wraps around, so an item out of order is still found; next moves past the match.
    const int position = (next + k) % count;
    TKVDBaseDocument* child = parent.GetDocument(position);
    if (child->ElemPath() == id) {
      next = position + 1;
      return child;
    }
  }
  return nullptr;
}
