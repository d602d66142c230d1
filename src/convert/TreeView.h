// The tree view of the name-correction dialog as the engine sees it.
#pragma once

#include <QString>
#include <QtGlobal>

// Opaque handle of one node of the view (a pointer or an id the view chooses); 0 is no node.
using TTreeNodeHandle = quintptr;

// Image indexes: 0 the database, 1 to 11 the item kinds, 12 the error mark (as a state image).
inline constexpr int kErrorStateImage = 12;
inline constexpr int kNoStateImage = -1;

// Implemented by the correction dialog and by the tests' fake. A new node has no state image.
class TItemTreeView {
 public:
  virtual ~TItemTreeView() = default;

  // Adds a node as the last child of parent (0: a top-level node); image is also the selected image.
  virtual TTreeNodeHandle AddNode(TTreeNodeHandle parent, const QString& text, int data, int image) = 0;
  virtual void SetNodeText(TTreeNodeHandle node, const QString& text) = 0;
  virtual void SetNodeStateImage(TTreeNodeHandle node, int stateImage) = 0;
  // The data given to AddNode: the item index.
  virtual int NodeData(TTreeNodeHandle node) const = 0;
};
