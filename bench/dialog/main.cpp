// Times the name-correction dialog on models of 10,000, 100,000 and 1,000,000 items with one document in
// 300 in error: opening it (tree model ready and the first paint) and one rename with its refresh, then
// the ratios; and, at 100,000 items, every jump to the next item in error (F8) with its repaint.
// Usage: QT_QPA_PLATFORM=offscreen bench_dialog
#include "ModelBuilder.h"

#include "app/DlgModify.h"
#include "app/ItemTreeModel.h"
#include "app/WizardQuestions.h"
#include "convert/ConvertTypes.h"

#include <QApplication>
#include <QElapsedTimer>

#include <QAction>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRepeats = 5;
constexpr int kLargeRepeats = 3;  // at 1,000,000 items, where building the model takes seconds
constexpr int kFolders = 4;
constexpr int kErrorEvery = 300;  // one document in this many has a path far too long

class TNoQuestions final : public TWizardQuestions {
 public:
  bool askYesNo(QWidget*, const QString&, bool) override { return false; }
  void showInformation(QWidget*, const QString&) override {}
  void showError(QWidget*, const QString&) override {}
  QString openDatabaseFile(QWidget*) override { return {}; }
  QString browseFolder(QWidget*, const QString&) override { return {}; }
  QString saveLogFile(QWidget*) override { return {}; }
  void openFolder(const QString&) override {}
};

// A few folders of many documents each; every kErrorEvery-th name is too long for any path.
std::vector<TModelNode> Items(int count) {
  std::vector<TModelNode> folders;
  for (int f = 0; f < kFolders; ++f) {
    TModelNode folder = Folder(QStringLiteral("Объект %1").arg(f));
    for (int i = 0; i < (count - 1) / kFolders - 1; ++i) {
      QString name = QStringLiteral("Локальная смета №%1").arg(i);
      if (i % kErrorEvery == kErrorEvery - 1) name += QString(240, u'x');
      folder.Children.push_back(Document(name));
    }
    folders.push_back(std::move(folder));
  }
  return folders;
}

struct TFigures {
  int Items = 0;
  int Errors = 0;
  double OpenMs = 1e300;
  double RenameMs = 1e300;
};

double Elapsed(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

TFigures Measure(int count) {
  TFigures figures;
  TNoQuestions questions;
  for (int run = 0; run < (count > 100000 ? kLargeRepeats : kRepeats); ++run) {
    TItemModel items(QStringLiteral("/home/user/Документы/Сметы"));
    LoadModel(items, Items(count));
    items.SetRootCaption(QStringLiteral("UserDB.kvd"));
    items.CheckAllData(false);
    figures.Items = items.TotalCount();

    QElapsedTimer timer;
    timer.start();
    auto dialog = std::make_unique<TdlgModify>(items, questions);
    dialog->InitTreeView();
    dialog->tvData->expand(dialog->treeModel()->index(0, 0, dialog->treeModel()->index(0, 0)));
    dialog->show();
    QApplication::processEvents();
    dialog->repaint();
    figures.OpenMs = std::min(figures.OpenMs, Elapsed(timer));

    figures.Errors = 0;
    for (int i = 1; i < items.TotalCount(); ++i)
      figures.Errors += (items.GetItemState(i) & ~esErrorsBelow) ? 1 : 0;

    // A visible document of the first folder, renamed to a duplicate of its neighbour and back.
    const QModelIndex node = dialog->treeModel()->indexOfItem(items.Children(1)[5]);
    for (const QString& name : {items.ItemCaption(items.Children(1)[4]), QStringLiteral("Другое имя")}) {
      QString newName = name;
      timer.restart();
      dialog->tvDataEdited(node, newName);
      dialog->tvData->viewport()->repaint();
      figures.RenameMs = std::min(figures.RenameMs, Elapsed(timer));
    }
  }
  return figures;
}

// F8 from the root all the way round the items in error, back to the first: each jump opens the folders
// on its way (the first into each folder lays out its many thousand rows), selects and shows the item and
// is repainted at once. One model and one dialog, as a user would go through them.
struct TJumpFigures {
  int Items = 0;
  int Jumps = 0;
  double MedianMs = 0;
  double SlowestMs = 0;
};

TJumpFigures MeasureJumps(int count) {
  TNoQuestions questions;
  TItemModel items(QStringLiteral("/home/user/Документы/Сметы"));
  LoadModel(items, Items(count));
  items.SetRootCaption(QStringLiteral("UserDB.kvd"));
  items.CheckAllData(false);
  TdlgModify dialog(items, questions);
  dialog.InitTreeView();
  dialog.show();
  QApplication::processEvents();
  dialog.repaint();

  std::vector<double> times;
  QElapsedTimer timer;
  for (int jump = 0; jump <= dialog.treeModel()->inErrorCount(); ++jump) {
    timer.start();
    dialog.mnuNextError->trigger();
    dialog.tvData->viewport()->repaint();
    times.push_back(Elapsed(timer));
  }
  std::sort(times.begin(), times.end());
  return {items.TotalCount(), static_cast<int>(times.size()), times[times.size() / 2], times.back()};
}

void PrintJumps(const TJumpFigures& figures) {
  std::printf("F8 round every item in error, %d items, %d jumps (target: the slowest under 50 ms)\n",
              figures.Items, figures.Jumps);
  std::printf("  %-36s %12.3f\n", "median jump with its repaint, ms", figures.MedianMs);
  std::printf("  %-36s %12.3f\n", "slowest jump with its repaint, ms", figures.SlowestMs);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const TFigures small = Measure(10000);
  const TFigures large = Measure(100000);
  const TFigures largest = Measure(1000000);
  std::printf("Name-correction dialog, folders of many documents (best of %d runs, %d at 1,000,000)\n",
              kRepeats, kLargeRepeats);
  std::printf("  %-36s %12s %12s %12s\n", "", "small", "large", "largest");
  std::printf("  %-36s %12d %12d %12d\n", "items", small.Items, large.Items, largest.Items);
  std::printf("  %-36s %12d %12d %12d\n", "items in error", small.Errors, large.Errors, largest.Errors);
  std::printf("  %-36s %12.3f %12.3f %12.3f\n", "open: model ready and first paint, ms", small.OpenMs,
              large.OpenMs, largest.OpenMs);
  std::printf("  %-36s %12.3f %12.3f %12.3f\n", "one rename with its refresh, ms", small.RenameMs,
              large.RenameMs, largest.RenameMs);
  const double itemRatio = static_cast<double>(large.Items) / small.Items;
  std::printf("Ratios large/small (items %.2f; target at most 15; rename under 100 ms at 100,000 items)\n",
              itemRatio);
  std::printf("  %-36s %8.2f\n", "open", large.OpenMs / small.OpenMs);
  std::printf("  %-36s %8.2f\n", "rename with refresh", large.RenameMs / small.RenameMs);
  const double largestRatio = static_cast<double>(largest.Items) / large.Items;
  std::printf(
      "Ratios largest/large (items %.2f; at 1,000,000 items targets: open at most 1 s, rename with "
      "refresh at most 100 ms)\n",
      largestRatio);
  std::printf("  %-36s %8.2f\n", "open", largest.OpenMs / large.OpenMs);
  std::printf("  %-36s %8.2f\n", "rename with refresh", largest.RenameMs / large.RenameMs);
  PrintJumps(MeasureJumps(100000));
  return 0;
}
