#include "convert/Convert.h"

#include "convert/ItemNames.h"
#include "legacydb/KvDBase.h"

TConvert::TConvert(QString dbasePath, QString outputFolder)
    : FDBasePath(std::move(dbasePath)), FOutputFolder(std::move(outputFolder)) {}

TConvert::~TConvert() = default;

void TConvert::DoProgress(TProgressType progressType, int counter, bool& stop) {
  if (FProgressEvent) FProgressEvent(progressType, counter, stop);
}

void TConvert::DoDialogNotify(const QString& msg) {
  if (FDialogNotify) FDialogNotify(msg);
}

bool TConvert::DoException(const QString& fileName, const QString& msg) {
  return FException ? FException(fileName, msg) : false;
}

void TConvert::ClearData() {
  FNodeList.clear();
  FNodeStateImage.clear();
  FNodeText.clear();
  FRawStrings.clear();
  FUserStrings.clear();
  FItemCaption.clear();
  FCaptionInfo.clear();
  FItemTree.Clear();
  // Snapshots of a model that is gone could only corrupt the next one.
  FUndoList.Clear();
  FSourceBase.reset();
}

QString TConvert::OutputRoot() const {
  return FOutputFolder.endsWith(kPathDelim) ? FOutputFolder.chopped(1) : FOutputFolder;
}

int TConvert::PathLimit(int kind, int rootLength) { return (IsFolderKind(kind) ? 240 : 254) - rootLength; }

QString TConvert::GetItemUserPath(int index) const { return OutputRoot() + FUserStrings.at(index).Path; }

int TConvert::GetItemUserPathLength(int index) const {
  return static_cast<int>(GetItemUserPath(index).size());
}

QString TConvert::GetWrongSimbols(QStringView value) { return ::GetWrongSimbols(value); }

const TItemTree& TConvert::ItemTree() {
  if (FItemTree.Count() != FRawStrings.size()) FItemTree.Build(FRawStrings);
  return FItemTree;
}

const TItemTree& TConvert::CheckedItemTree() {
  const TItemTree& tree = ItemTree();
  if (tree.FirstOrphan() != 0) throw EConvertException(QStringLiteral("GetParentNodeIndexForItem failed."));
  return tree;
}

void TConvert::AnalyzeNames() {
  const int n = TotalCount();
  std::vector<int> renamedFrom(n, -1);
  for (int i = 0; i < n; ++i) {
    const QString caption = FItemCaption[i];
    const QString normalized = NormalizeName(caption);
    FUserStrings[i].Path += caption;
    if (normalized != caption) {
      renamedFrom[i] = static_cast<int>(FUserStrings[i].Path.size());
      FUserStrings[i].Path = ExtractParentPath(FUserStrings[i].Path) + normalized;
      FItemCaption[i] = normalized;
    }
  }
  CarryRenamedPaths(renamedFrom);
  // An item that could not be opened has no path; give it a place in its parent so that its
  // default name does not land beside the output folder.
  const TItemTree& tree = ItemTree();
  for (int i = 1; i < n; ++i) {
    if (FUserStrings[i].Path.isEmpty() && tree.Parent(i) != TItemTree::kNoParent) {
      FUserStrings[i].Path = FUserStrings[tree.Parent(i)].Path + kPathDelim;
    }
  }
}
