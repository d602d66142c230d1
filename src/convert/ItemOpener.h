// Opens the items of the model one after the other in scan order, as the database's OpenElement would.
#pragma once

#include "convert/ItemTree.h"

#include <vector>

class TKVDBase;
class TKVDBaseDocument;

// OpenElement walks from the root and searches every level from its first child, which makes a pass
// over a level of many items quadratic. This finds an item through its parent's object, opened earlier
// in the same pass, and looks for it where the previous sibling was found: the database object loads
// siblings in the same storage order in which the scan listed them.
class TItemOpener {
 public:
  TItemOpener(const TRawStrings& raw, const TItemTree& tree);

  // The item object, or none when the database has no such item.
  TKVDBaseDocument* Open(TKVDBase& base, int index);
  // Forgets every object: call it whenever the database object is replaced.
  void Forget();

 private:
  TKVDBaseDocument* FindChild(TKVDBaseDocument& parent, int parentIndex, int index);

  const TRawStrings& FRaw;
  const TItemTree& FTree;
  std::vector<TKVDBaseDocument*> FOpened;  // object of every item opened since the last Forget
  std::vector<int> FNextChild;             // where to start looking among an item's children
};
