#include "ModelBuilder.h"

namespace {

struct TItemData {
  int Kind = 0;
  QString Caption;
};

struct TLoader {
  QStringList RawPaths{QString()};
  std::vector<TItemData> Items{TItemData{}};
  int NextId = 1;

  void Add(const TModelNode& node, const QString& parentRaw) {
    const QString raw = parentRaw + u'\\' + QStringLiteral("%1").arg(NextId++, 30, 16, QChar(u'0')).toUpper();
    RawPaths.append(raw);
    Items.push_back(node.OpenFails ? TItemData{} : TItemData{node.Kind, node.Description});
    for (const TModelNode& child : node.Children) Add(child, raw);
  }
};

}  // namespace

void LoadModel(TItemModel& model, const std::vector<TModelNode>& topLevel) {
  TLoader loader;
  for (const TModelNode& node : topLevel) loader.Add(node, QString());
  model.LoadRawPaths(loader.RawPaths);
  for (int i = 0; i < static_cast<int>(loader.Items.size()); ++i) {
    TItemData& item = loader.Items[i];
    model.SetItem(i, item.Kind, std::move(item.Caption));
  }
  model.AnalyzeNames();
}
