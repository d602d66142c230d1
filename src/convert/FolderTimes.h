// Which folders the extraction's walk has left, so that each takes its legacy date once, after the last
// file below it was written, instead of after every document.
#pragma once

#include "convert/ItemTree.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <vector>

class TFolderTimes {
 public:
  struct TFolder {
    int Index = 0;
    TDateTime Date = 0;
  };

  explicit TFolderTimes(const TItemTree& tree);

  // The walk reaches item index, whose date is date: adds to left the folders it has left, innermost
  // first, that hold a document.
  void Visit(int index, TDateTime date, std::vector<TFolder>& left);
  // A document was written below the innermost folder the walk is in.
  void DocumentWritten();
  // The walk ends: every folder still open that holds a document, innermost first.
  void LeaveAll(std::vector<TFolder>& left);

 private:
  struct TOpen {
    TFolder Folder;
    int End = 0;  // first index after its subtree
    bool HoldsDocument = false;
  };
  void Leave(std::vector<TFolder>& left);

  std::vector<int> FSubtreeEnd;
  std::vector<TOpen> FOpen;  // outermost first
};
