// Times the engine's work on the item model for 10,000, 100,000 and 1,000,000 items and prints the ratios.
// Usage: bench_model                   all shapes and sizes
//        bench_model SHAPE COUNT [OP]  one model only (flat, deep or wide), for profiling; OP keeps only
//                                      the operations whose name contains it ("scan" for the database)
//        bench_model --scan DATABASE   internal: one scan and first check in a fresh process
#include "BenchUtil.h"
#include "ModelBuilder.h"

#include "convert/ConversionSession.h"

#include "cfb/CompoundFile.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRepeats = 5;
constexpr int kLargeRepeats = 3;  // at 1,000,000 items, where one run of everything takes about a minute
const std::vector<int> kSizes{10000, 100000, 1000000};

int Repeats(int count) { return count > 100000 ? kLargeRepeats : kRepeats; }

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
    // Moved, not copied into a list: copying the chain at every level costs its depth squared and
    // leaves the names scattered over a heap many times the model's size.
    for (int level = kDepth - 1; level >= 0; --level) {
      TModelNode folder = Folder(QStringLiteral("Уровень %1").arg(level));
      folder.Children.push_back(std::move(leaf));
      leaf = std::move(folder);
    }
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

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1) * 1024;
  }
  return 0;
}

// The child's side of MeasureScan: the whole Scan of a database file (listing, opening every item
// through the database layer, the name analysis) and the first check after it, in a process of its
// own, so that its peak resident memory is the scan's alone above what the process held before.
int ScanChild(const QString& database) {
  const long long before = StatusBytes("VmRSS");
  QElapsedTimer timer;
  timer.start();
  TConversionSession scanner(database, QStringLiteral("/c/Out"));
  if (!scanner.Scan()) std::abort();
  const double scanMs = timer.nsecsElapsed() / 1e6;
  const long long peak = StatusBytes("VmHWM") - before;
  timer.restart();
  scanner.Model().CheckAllData(false);
  const double checkMs = timer.nsecsElapsed() / 1e6;
  std::printf("%.3f %.3f %lld %d\n", scanMs, checkMs, peak, scanner.Model().TotalCount());
  return 0;
}

struct TScanFigures {
  double ScanMs = 0;
  double CheckMs = 0;
  double PeakBytes = 0;
  int Items = 0;
};

// Writes the database (untimed) and scans it in a fresh process. One run each.
TScanFigures MeasureScan(const std::vector<TModelNode>& model) {
  QTemporaryDir dir;
  const QString database = WriteDatabase(dir, model);
  QProcess child;
  child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--scan"), database});
  if (!child.waitForFinished(-1) || child.exitCode() != 0) std::abort();
  TScanFigures figures;
  const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
  if (fields.size() != 4) std::abort();
  figures.ScanMs = fields[0].toDouble();
  figures.CheckMs = fields[1].toDouble();
  figures.PeakBytes = fields[2].toDouble();
  figures.Items = fields[3].toInt();
  return figures;
}

// The operations whose name contains only (all when empty), each the best of `repeats` runs.
TFigures Measure(const std::vector<TModelNode>& items, int repeats, const std::string& only = {}) {
  TFigures figures;
  TItemModel model(QStringLiteral("/c/Out"));
  const auto load = [&] { LoadModel(model, items); };
  const auto time = [&](const std::string& name, const std::function<void()>& prepare,
                        const std::function<void()>& work) {
    if (name.find(only) != std::string::npos) figures.Ms[name] = BestOf(repeats, prepare, work);
  };
  time(
      "scan analysis (model only)", [] {}, load);
  time("first CheckAllData", load, [&] { model.CheckAllData(false); });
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
  time("CheckAllData with a view", withView, [&] { model.CheckAllData(false); });
  const auto middle = [&] { return model.TotalCount() / 2; };
  time("UpdateNodeData + refresh", withView, [&] {
    QString name = QStringLiteral("Новое имя");
    model.UpdateNodeData(middle(), name);
  });
  time(
      "Undo + refresh",
      [&] {
        withView();
        QString name = QStringLiteral("Новое имя");
        model.UpdateNodeData(middle(), name);
      },
      [&] { model.Undo(); });
  if (refreshed < 0) std::abort();  // keeps the reads
  figures.Items = Count(items);
  // A run that must write everything, with a top folder of 230 characters above the items: every path
  // is too long, the documents are cut first to 10 characters (many of them then copies), then the rest.
  if (std::string("TrimToFit, long top folder").find(only) == std::string::npos) return figures;
  const std::vector<TModelNode> belowLongFolder{Folder(QString(230, u'a'), items)};
  TItemModel trimmed(QStringLiteral("/c/Out"));
  time(
      "TrimToFit, long top folder",
      [&] {
        LoadModel(trimmed, belowLongFolder);
        trimmed.CheckAllData(false);
      },
      [&] { trimmed.TrimToFit(trimmed.TrimFileNameLength() ? trimmed.TrimFileNameLength() : 10, 10); });
  return figures;
}

using TShapeBuilder = std::function<std::vector<TModelNode>(int)>;

TShapeBuilder ShapeBuilder(const std::string& shape) {
  return shape == "deep" ? TShapeBuilder(DeepModel) : shape == "wide" ? TShapeBuilder(WideModel) : FlatModel;
}

void PrintOne(const std::string& shape, int count, const std::string& only) {
  const std::vector<TModelNode> model = ShapeBuilder(shape)(count);
  if (only == "scan") {
    const TScanFigures scan = MeasureScan(model);
    std::printf("%s database, %d items: scan %.3f ms, first check %.3f ms, scan peak %.0f bytes/item\n",
                shape.c_str(), scan.Items, scan.ScanMs, scan.CheckMs, scan.PeakBytes / scan.Items);
    return;
  }
  const TFigures figures = Measure(model, Repeats(count), only);
  std::printf("%s model, %d items (best of %d runs)\n", shape.c_str(), figures.Items, Repeats(count));
  for (const auto& [name, ms] : figures.Ms) std::printf("  %-30s %12.3f ms\n", name.c_str(), ms);
}

// Per-item time at the largest size over that at the one before it.
double PerItemRatio(double smallMs, int smallItems, double largeMs, int largeItems) {
  return (largeMs / largeItems) / std::max(smallMs / smallItems, 1e-9);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--scan") return ScanChild(QString::fromLocal8Bit(argv[2]));
  if (argc == 3 || argc == 4) {
    PrintOne(argv[1], std::atoi(argv[2]), argc == 4 ? argv[3] : "");
    return 0;
  }
  double largestRatio = 0, largestPerItem = 0;
  std::string largestName, largestPerItemName;
  for (const std::string shape : {"flat", "deep"}) {
    std::vector<TFigures> figures;
    for (const int size : kSizes) figures.push_back(Measure(ShapeBuilder(shape)(size), Repeats(size)));
    const TFigures &small = figures[0], &middle = figures[1], &large = figures[2];
    std::printf("%s model: %d, %d and %d items (best of %d runs; %d at the largest)\n", shape.c_str(),
                small.Items, middle.Items, large.Items, kRepeats, kLargeRepeats);
    std::printf("  %-30s %10s %10s %10s %10s %14s\n", "operation", "10k ms", "100k ms", "1M ms", "100k/10k",
                "1M/100k /item");
    for (const auto& [name, smallMs] : small.Ms) {
      const double middleMs = middle.Ms.at(name), largeMs = large.Ms.at(name);
      const double ratio = middleMs / std::max(smallMs, 1e-3);
      const double perItem = PerItemRatio(middleMs, middle.Items, largeMs, large.Items);
      std::printf("  %-30s %10.3f %10.3f %10.3f %10.2f %14.2f\n", name.c_str(), smallMs, middleMs, largeMs,
                  ratio, perItem);
      if (ratio > largestRatio) {
        largestRatio = ratio;
        largestName = shape + " " + name;
      }
      if (perItem > largestPerItem) {
        largestPerItem = perItem;
        largestPerItemName = shape + " " + name;
      }
    }
  }
  std::printf(
      "Scan through the database layer and the first check after it, each scan in a fresh process "
      "(one run each)\n");
  std::printf("  %-6s %9s %11s %11s %12s %11s %12s\n", "model", "items", "scan ms", "us/item", "bytes/item",
              "check ms", "check us/item");
  double largestScan = 0, largestCheck = 0, largestBytes = 0;
  for (const std::string shape : {"flat", "deep", "wide"}) {
    std::vector<TScanFigures> scans;
    for (const int size : kSizes) {
      scans.push_back(MeasureScan(ShapeBuilder(shape)(size)));
      const TScanFigures& scan = scans.back();
      std::printf("  %-6s %9d %11.1f %11.2f %12.0f %11.1f %12.3f\n", shape.c_str(), scan.Items, scan.ScanMs,
                  1000 * scan.ScanMs / scan.Items, scan.PeakBytes / scan.Items, scan.CheckMs,
                  1000 * scan.CheckMs / scan.Items);
      std::fflush(stdout);
    }
    const TScanFigures &middle = scans[1], &large = scans[2];
    const double scanRatio = PerItemRatio(middle.ScanMs, middle.Items, large.ScanMs, large.Items);
    const double checkRatio = PerItemRatio(middle.CheckMs, middle.Items, large.CheckMs, large.Items);
    const double bytesRatio = (large.PeakBytes / large.Items) / (middle.PeakBytes / middle.Items);
    std::printf("  %-6s per item 1M / 100k: scan %.2f, first check %.2f, peak memory %.2f\n", shape.c_str(),
                scanRatio, checkRatio, bytesRatio);
    largestScan = std::max(largestScan, scanRatio);
    largestCheck = std::max(largestCheck, checkRatio);
    largestBytes = std::max(largestBytes, bytesRatio);
  }
  std::printf("largest per-item peak memory ratio 1M/100k: %.2f (linear: about 1)\n", largestBytes);
  std::printf("largest per-item first-check ratio 1M/100k after a scan: %.2f (target at most 1.5)\n",
              largestCheck);
  std::printf("largest per-item scan ratio 1M/100k: %.2f (target at most 1.5)\n", largestScan);
  std::printf(
      "largest per-item model ratio 1M/100k: %.2f (%s; target at most 1.5 for the scan analysis and "
      "the first CheckAllData)\n",
      largestPerItem, largestPerItemName.c_str());
  std::printf("largest 100k/10k ratio: %.2f (%s; target at most 15)\n", largestRatio, largestName.c_str());
  return 0;
}
