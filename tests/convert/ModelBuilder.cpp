#include "ModelBuilder.h"

namespace {

// Hands the items to the model in depth-first order as the scan's walk does, each with its parent's index.
void Add(TItemModel& model, const TModelNode& node, int parent, int& nextId) {
  const QString element = QStringLiteral("%1").arg(nextId++, 30, 16, QChar(u'0')).toUpper();
  const int index = node.OpenFails ? model.AddItem(parent, element, 0, QString())
                                   : model.AddItem(parent, element, node.Kind, node.Description);
  for (const TModelNode& child : node.Children) Add(model, child, index, nextId);
}

}  // namespace

void LoadModel(TItemModel& model, const std::vector<TModelNode>& topLevel) {
  model.StartItems();
  int nextId = 1;
  for (const TModelNode& node : topLevel) Add(model, node, 0, nextId);
  model.AnalyzeNames();
}
