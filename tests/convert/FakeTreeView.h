// A tree view that records what the engine tells it.
#pragma once

#include "convert/TreeView.h"

#include <QString>

#include <vector>

class TFakeTreeView : public TItemTreeView {
 public:
  struct TNode {
    TTreeNodeHandle Parent = 0;
    QString Text;
    int Data = 0;
    int Image = 0;
    int StateImage = kNoStateImage;
  };

  TTreeNodeHandle AddNode(TTreeNodeHandle parent, const QString& text, int data, int image) override {
    Nodes.push_back({parent, text, data, image, kNoStateImage});
    return Nodes.size();
  }
  void SetNodeText(TTreeNodeHandle node, const QString& text) override { At(node).Text = text; }
  void SetNodeStateImage(TTreeNodeHandle node, int stateImage) override {
    At(node).StateImage = stateImage;
    ++StateImageCalls;
  }
  int NodeData(TTreeNodeHandle node) const override { return Nodes.at(node - 1).Data; }

  TNode& At(TTreeNodeHandle node) { return Nodes.at(node - 1); }
  // The node showing item index (nodes are added in item order).
  TNode& Item(int index) { return Nodes.at(index); }

  std::vector<TNode> Nodes;
  int StateImageCalls = 0;
};
