// The correction tree fed from the item model, and undo.
#include "convert/Convert.h"
#include "convert/ItemNames.h"

#include <QFileInfo>

void TConvert::InitTreeView(TItemTreeView* value, QList<TTreeNodeHandle>* nodeList) {
  const TItemTree& tree = CheckedItemTree();
  const bool ownList = nodeList == nullptr;
  QList<TTreeNodeHandle>& nodes = ownList ? FNodeList : *nodeList;
  nodes.clear();
  if (ownList) {
    FTreeView = value;
    FNodeStateImage.clear();
    FNodeText.clear();
  }
  if (value == nullptr || TotalCount() == 0) return;
  nodes.reserve(TotalCount());
  nodes.append(value->AddNode(0, QFileInfo(FDBasePath).fileName(), 0, 0));
  if (ownList) FNodeText.append(QFileInfo(FDBasePath).fileName());
  for (int i = 1; i < TotalCount(); ++i) {
    // The caption itself where it is the shown text, so that later refreshes compare pointers only.
    const QStringView shown = ExtractLastComponent(FUserStrings[i].Path);
    QString text = shown == FItemCaption[i] ? FItemCaption[i] : shown.toString();
    if (text.isEmpty()) text = kDefaultName;
    const int kind = FRawStrings[i].Kind;
    nodes.append(value->AddNode(nodes[tree.Parent(i)], text, i, kind));
    if (ownList) FNodeText.append(text);
  }
  if (ownList) {
    FNodeStateImage.assign(nodes.size(), kNoStateImage);
    UpdateTreeViewState();
  } else {
    std::vector<int> images(nodes.size(), kNoStateImage);
    for (int i = 0; i < TotalCount(); ++i) {
      if (FUserStrings[i].State & (esOwnErrors | esErrorsBelow)) images[i] = kErrorStateImage;
    }
    for (qsizetype i = 0; i < nodes.size(); ++i) {
      if (images[i] != kNoStateImage) value->SetNodeStateImage(nodes[i], images[i]);
    }
  }
}

// Tells the view only the marks that change: one edit in a large tree touches few nodes.
void TConvert::ApplyStateImages(const std::vector<int>& images, const QList<TTreeNodeHandle>& nodes) {
  if (FTreeView == nullptr) return;
  const qsizetype count = std::min<qsizetype>(nodes.size(), static_cast<qsizetype>(images.size()));
  FNodeStateImage.resize(nodes.size(), kNoStateImage);
  for (qsizetype i = 0; i < count; ++i) {
    if (FNodeStateImage[i] == images[i]) continue;
    FTreeView->SetNodeStateImage(nodes[i], images[i]);
    FNodeStateImage[i] = images[i];
  }
}

// Texts the node already shows are not sent again: after an undo or a trim, few names differ.
void TConvert::UpdateTreeViewCaptions() {
  if (FTreeView == nullptr) return;
  const qsizetype count = std::min({FNodeList.size(), FNodeText.size(), FItemCaption.size()});
  std::vector<int> images(count, kNoStateImage);
  for (qsizetype i = 1; i < count; ++i) {
    const QString& caption = FItemCaption[i];
    if (FNodeText[i].constData() != caption.constData() || FNodeText[i] != caption) {
      FTreeView->SetNodeText(FNodeList[i], caption);
      FNodeText[i] = caption;
    }
    if (FUserStrings[i].State != 0) images[i] = kErrorStateImage;
  }
  if (count > 0) images[0] = FNodeStateImage.empty() ? kNoStateImage : FNodeStateImage[0];
  ApplyStateImages(images, FNodeList);
}

// Marks every item above an item in error with esErrorsBelow; the view shows the error mark on all of them.
void TConvert::UpdateTreeViewState() {
  const int n = TotalCount();
  for (int i = 0; i < n; ++i) FUserStrings[i].State &= ~esErrorsBelow;
  if (n == 0) return;
  const TItemTree& tree = CheckedItemTree();
  std::vector<int> images(n, kNoStateImage);
  for (int i = 1; i < n; ++i) {
    if ((FUserStrings[i].State & esOwnErrors) == 0) continue;
    images[i] = kErrorStateImage;
    // Stop at the first item already marked: everything above it is marked too.
    for (int above = tree.Parent(i); above != TItemTree::kNoParent; above = tree.Parent(above)) {
      if (FUserStrings[above].State & esErrorsBelow) break;
      FUserStrings[above].State |= esErrorsBelow;
      images[above] = kErrorStateImage;
    }
  }
  ApplyStateImages(images, FNodeList);
}

int TConvert::GetItemState(int index) const {
  if (index < 0 || index >= FUserStrings.size()) return 0;
  return FUserStrings[index].State;
}

void TConvert::UpdateNodeData(TTreeNodeHandle node, QString& newValue) {
  if (FTreeView == nullptr) throw EConvertException(QStringLiteral("The tree view is not initialised."));
  const int index = FTreeView->NodeData(node);
  if (index <= 0 || index >= TotalCount()) {
    throw EConvertException(QStringLiteral("Item index out of bounds (%1).").arg(index));
  }
  PutToUndoList();
  UpdateItemData(index, newValue);
  // The view shows the edited text, which the caller set to the normalised newValue.
  if (FTreeView != nullptr && index < FNodeText.size()) FNodeText[index] = newValue;
  CheckAllData(false);
  UpdateTreeViewState();
}

void TConvert::PutToUndoList() { FUndoList.Push(); }

bool TConvert::Undo() {
  if (!FUndoList.Pop(FUserStrings, FItemCaption)) return false;
  CheckAllData(false);
  UpdateTreeViewCaptions();
  UpdateTreeViewState();
  return true;
}
