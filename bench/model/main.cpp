// Times the engine's work on the item model for 10,000 and 100,000 items and prints the ratios.
// Usage: bench_model              all shapes and sizes
//        bench_model SHAPE COUNT  one model only (flat or deep), for profiling
#include "BenchUtil.h"
#include "ModelBuilder.h"

#include "convert/ConversionSession.h"

#include "cfb/CompoundFile.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRepeats = 5;

// Every tenth name repeats an earlier sibling's, so that the first check has renaming to do.
QString DocumentName(int i) { return QStringLiteral("Смета №%1").arg(i % 10 == 9 ? i - 1 : i); }

// A few folders of many siblings each.
std::vector<TModelNode> FlatModel(int count) {
  constexpr int kFolders = 4;
  std::vector<TModelNode> folders;
  for (int f = 0; f < kFolders; ++f) {
    TModelNode folder = Folder(QStringLiteral("Объект %1").arg(f));
    for (int i = 0; i < (count - 1) / kFolders - 1; ++i) folder.Children.push_back(Document(DocumentName(i)));
    folders.push_back(std::move(folder));
  }
  return folders;
}

// Chains of nested folders, 40 deep, each ending in a document; every tenth chain repeats a name.
std::vector<TModelNode> DeepModel(int count) {
  constexpr int kDepth = 40;
  std::vector<TModelNode> chains;
  for (int c = 0; c < (count - 1) / (kDepth + 1); ++c) {
    TModelNode leaf = Document(DocumentName(c));
    for (int level = kDepth - 1; level >= 0; --level)
      leaf = Folder(QStringLiteral("Уровень %1").arg(level), {leaf});
    chains.push_back(std::move(leaf));
  }
  return chains;
}

// One folder holding every document.
std::vector<TModelNode> WideModel(int count) {
  TModelNode folder = Folder(QStringLiteral("Сметы"));
  for (int i = 0; i < count - 2; ++i) folder.Children.push_back(Document(DocumentName(i)));
  return {folder};
}

// Writes the items as a legacy database straight through the compound-file engine (one commit), which is
// much faster for large models than building it item by item through the database layer.
void WriteItems(cfb::Storage& parent, const std::vector<TModelNode>& items, int& nextId) {
  for (const TModelNode& node : items) {
    std::unique_ptr<cfb::Storage> storage;
    const QString id = QStringLiteral("%1").arg(nextId++, 30, 16, QChar(u'0')).toUpper();
    if (parent.CreateStorage(id, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, storage) != cfb::S_OK)
      std::abort();
    TLorvaStorageItemProperty property;
    property.DocType = static_cast<TLorvaStorageItemType>(node.Kind);
    property.FDescription = node.Description;
    const QByteArray bytes = WriteItemPropertiesEx(property, false);
    std::unique_ptr<cfb::Stream> stream;
    if (storage->CreateStream(QStringLiteral("PropertiesEx"), cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE,
                              stream) != cfb::S_OK ||
        stream->Write(bytes.constData(), bytes.size(), nullptr) != cfb::S_OK) {
      std::abort();
    }
    WriteItems(*storage, node.Children, nextId);
  }
}

QString WriteDatabase(const QTemporaryDir& dir, const std::vector<TModelNode>& items) {
  const QString path = dir.filePath(QStringLiteral("UserDB.kvd"));
  QFile::remove(path);
  std::unique_ptr<cfb::Storage> root;
  if (cfb::CreateStorageFile(path, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, root, 4) != cfb::S_OK)
    std::abort();
  int nextId = 1;
  WriteItems(*root, items, nextId);
  if (root->Commit() != cfb::S_OK) std::abort();
  return path;
}

// Items of a model, the root included.
int Count(const std::vector<TModelNode>& items) {
  int count = 1;
  std::vector<const TModelNode*> pending;
  for (const TModelNode& node : items) pending.push_back(&node);
  while (!pending.empty()) {
    const TModelNode* node = pending.back();
    pending.pop_back();
    ++count;
    for (const TModelNode& child : node->Children) pending.push_back(&child);
  }
  return count;
}

struct TFigures {
  int Items = 0;
  std::map<std::string, double> Ms;
};

// The whole Scan of a database file: listing, opening every item through the database layer (with its
// cache resets) and the name analysis. One run each.
double MeasureScan(const std::vector<TModelNode>& model) {
  QTemporaryDir dir;
  const QString database = WriteDatabase(dir, model);
  QElapsedTimer timer;
  timer.start();
  TConversionSession scanner(database, QStringLiteral("/c/Out"));
  if (!scanner.Scan()) std::abort();
  return timer.nsecsElapsed() / 1e6;
}

TFigures Measure(const std::vector<TModelNode>& items) {
  TFigures figures;
  TItemModel model(QStringLiteral("/c/Out"));
  const auto load = [&] { LoadModel(model, items); };
  figures.Ms["scan analysis (model only)"] = BestOf(kRepeats, load);
  figures.Items = model.TotalCount();
  figures.Ms["first CheckAllData"] = BestOf(kRepeats, load, [&] { model.CheckAllData(false); });
  // A view that reads back every item the model reports changed, as the dialog's adapter does.
  long long refreshed = 0;
  model.SetOnChanged([&](std::span<const int> changed) {
    for (const int i : changed) refreshed += model.ItemCaption(i).size() + model.GetItemState(i);
  });
  const auto withView = [&] {
    load();
    model.CheckAllData(false);
    model.AttachView();
  };
  figures.Ms["CheckAllData with a view"] = BestOf(kRepeats, withView, [&] { model.CheckAllData(false); });
  const int middle = model.TotalCount() / 2;
  figures.Ms["UpdateNodeData + refresh"] = BestOf(kRepeats, withView, [&] {
    QString name = QStringLiteral("Новое имя");
    model.UpdateNodeData(middle, name);
  });
  figures.Ms["Undo + refresh"] = BestOf(
      kRepeats,
      [&] {
        withView();
        QString name = QStringLiteral("Новое имя");
        model.UpdateNodeData(middle, name);
      },
      [&] { model.Undo(); });
  if (refreshed < 0) std::abort();  // keeps the reads
  // A run that must write everything, with a top folder of 230 characters above the items: every path
  // is too long, the documents are cut first to 10 characters (many of them then copies), then the rest.
  const std::vector<TModelNode> belowLongFolder{Folder(QString(230, u'a'), items)};
  TItemModel trimmed(QStringLiteral("/c/Out"));
  figures.Ms["TrimToFit, long top folder"] = BestOf(
      kRepeats,
      [&] {
        LoadModel(trimmed, belowLongFolder);
        trimmed.CheckAllData(false);
      },
      [&] { trimmed.TrimToFit(trimmed.TrimFileNameLength() ? trimmed.TrimFileNameLength() : 10, 10); });
  return figures;
}

void PrintOne(const std::string& shape, int count) {
  const std::vector<TModelNode> model = shape == "deep"   ? DeepModel(count)
                                        : shape == "wide" ? WideModel(count)
                                                          : FlatModel(count);
  if (count <= 20000) std::printf("  %-30s %12.3f ms\n", "Scan through the database", MeasureScan(model));
  const TFigures figures = Measure(model);
  std::printf("%s model, %d items (best of %d runs)\n", shape.c_str(), figures.Items, kRepeats);
  for (const auto& [name, ms] : figures.Ms) std::printf("  %-30s %12.3f ms\n", name.c_str(), ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    PrintOne(argv[1], std::atoi(argv[2]));
    return 0;
  }
  double largestRatio = 0;
  std::string largestName;
  for (const auto& [shape, build] :
       std::vector<std::pair<std::string, std::function<std::vector<TModelNode>(int)>>>{
           {"flat", FlatModel}, {"deep", DeepModel}}) {
    const TFigures small = Measure(build(10000));
    const TFigures large = Measure(build(100000));
    std::printf("%s model: %d and %d items (best of %d runs)\n", shape.c_str(), small.Items, large.Items,
                kRepeats);
    std::printf("  %-30s %12s %12s %8s\n", "operation", "10k ms", "100k ms", "ratio");
    for (const auto& [name, smallMs] : small.Ms) {
      const double largeMs = large.Ms.at(name);
      const double ratio = largeMs / std::max(smallMs, 1e-3);
      std::printf("  %-30s %12.3f %12.3f %8.2f\n", name.c_str(), smallMs, largeMs, ratio);
      if (ratio > largestRatio) {
        largestRatio = ratio;
        largestName = shape + " " + name;
      }
    }
  }
  std::printf("Scan through the database layer (one run each; not part of the ratio above)\n");
  std::printf("  %-10s %12s %12s %12s %12s %8s\n", "model", "10k ms", "100k ms", "10k us/item",
              "100k us/item", "ratio");
  double largestScanRatio = 0;
  for (const auto& [shape, build] :
       std::vector<std::pair<std::string, std::function<std::vector<TModelNode>(int)>>>{
           {"flat", FlatModel}, {"deep", DeepModel}, {"wide", WideModel}}) {
    const std::vector<TModelNode> smallModel = build(10000), largeModel = build(100000);
    const double small = MeasureScan(smallModel) / Count(smallModel);
    const double large = MeasureScan(largeModel) / Count(largeModel);
    const double ratio = large / std::max(small, 1e-6);
    largestScanRatio = std::max(largestScanRatio, ratio);
    std::printf("  %-10s %12.1f %12.1f %12.2f %12.2f %8.2f\n", shape.c_str(), small * Count(smallModel),
                large * Count(largeModel), 1000 * small, 1000 * large, ratio);
  }
  std::printf("largest per-item scan ratio 100k/10k: %.2f (target at most 1.5)\n", largestScanRatio);
  std::printf("largest 100k/10k ratio: %.2f (%s; target at most 15)\n", largestRatio, largestName.c_str());
  return 0;
}
