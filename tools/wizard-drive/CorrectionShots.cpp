/*
 * Screenshots the name-correction dialog on a hand-built demo tree rather than on the real
 * database. The tree is loaded into an item model, the dialog is opened on it, and one item is
 * renamed onto its sibling's caption so the dialog has a duplicate name to show. The caller's save
 * callback then captures, in order, the dialog, its context menu at the duplicate, the replace
 * window filled with a sample search pair, and the trim window.
 */
#include "CorrectionShots.h"

#include "ModelBuilder.h"

#include "app/DlgModify.h"
#include "app/DlgTrimLimit.h"
#include "app/ItemTreeModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace {

// Children default to empty, so a call with two arguments makes a leaf.
TModelNode Item(QString name, int kind, std::vector<TModelNode> children = {}) {
  return {std::move(name), kind, std::move(children)};
}

// Mixes nested groups with leaves of many kinds, and ends with one very long leaf name.
std::vector<TModelNode> DemoItems() {
  return {Item(QStringLiteral("Жилой дом на ул. Садовой"), 2,
               {Item(QStringLiteral("1 очередь"), 3,
                     {Item(QStringLiteral("Корпус А"), 5,
                           {Item(QStringLiteral("Локальная смета №1"), 6),
                            Item(QStringLiteral("Локальная смета №2"), 6),
                            Item(QStringLiteral("Объектная смета"), 7),
                            Item(QStringLiteral("Сводный расчет"), 8)})})}),
          Item(QStringLiteral("Архив"), 1,
               {Item(QStringLiteral("Ценник на материалы"), 9), Item(QStringLiteral("Индексы 2023"), 10),
                Item(QStringLiteral("Сводка ресурсов"), 11),
                Item(QStringLiteral("Пусковой комплекс"), 4,
                     {Item(QStringLiteral("Локальная смета на устройство наружных сетей водоснабжения и "
                                          "канализации с колодцами из сборных железобетонных элементов, "
                                          "прокладкой труб в траншеях, гидравлическими испытаниями, "
                                          "восстановлением благоустройства территории и вывозом грунта"),
                           6)})})};
}

}  // namespace

void SaveCorrectionShots(TWizardQuestions& questions, void (*save)(QWidget*, const QString&, const QString&),
                         const QString& dir) {
  TItemModel items(QStringLiteral("/home/user/Документы/Вантор/Мои Сметы/Архив смет предприятия"));
  LoadModel(items, DemoItems());
  items.SetRootCaption(QStringLiteral("UserDB.kvd"));
  items.CheckAllData(false);
  TdlgModify dialog(items, questions);
  dialog.InitTreeView();
  dialog.tvData->expandAll();
  dialog.show();
  TItemTreeModel& model = *dialog.treeModel();
  // Item 5 takes item 4's caption, which makes the duplicate that the next lines select and
  // capture.
  QString duplicate = items.ItemCaption(4);
  dialog.tvDataEdited(model.indexOfItem(5), duplicate);  // "Локальная смета №2" becomes "№1"
  dialog.tvData->setCurrentIndex(model.indexOfItem(5));
  // The hint explains the item the keyboard reached: the duplicate just made.
  QApplication::processEvents();
  save(&dialog, dir, QStringLiteral("correction"));

  // The context menu, as a right click on the duplicate opens it.
  dialog.PopupMenu1->popup(
      dialog.tvData->viewport()->mapToGlobal(dialog.tvData->visualRect(model.indexOfItem(5)).center()));
  save(dialog.PopupMenu1, dir, QStringLiteral("correction-menu"));
  // Hidden before the next step so the open menu does not cover later captures.
  dialog.PopupMenu1->hide();

  dialog.mnuReplace->trigger();
  // If triggering the action left no replace window, that capture is skipped.
  if (TdlgReplace* replace = dialog.replaceWindow()) {
    replace->edSrc->setText(QStringLiteral("смета"));
    replace->edDst->setText(QStringLiteral("расчет"));
    save(replace, dir, QStringLiteral("replace"));
    replace->close();
  }

  // Queued before the click because the trim button opens a modal window whose event loop keeps
  // the click from returning; the zero-delay timer fires inside that loop, saves the window and
  // presses its Button1.
  QTimer::singleShot(0, &dialog, [&] {
    // If no trim window is modal when the timer fires, nothing is saved.
    auto* trim = qobject_cast<TdlgTrimLimit*>(QApplication::activeModalWidget());
    if (!trim) return;
    save(trim, dir, QStringLiteral("trim-limit"));
    trim->Button1->click();
  });
  dialog.btnGroupTrim->click();
  dialog.hide();
}
