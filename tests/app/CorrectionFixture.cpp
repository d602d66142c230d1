/*
 * Fixture for the correction-dialog tests. Open builds a TItemModel under an output folder, runs
 * the model's check and shows TdlgModify over it with the test's fake questions. The other helpers
 * find items by caption, move the tree's current row, send keys and edit names in place. Each
 * helper reads FItems or FDialog, so Open must run first. TearDown resets the dialog before the
 * model it was built on, so the dialog never outlives that model.
 */
#include "CorrectionFixture.h"

#include "app/ItemTreeModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

void CorrectionTest::TearDown() {
  FDialog.reset();
  FItems.reset();
}

void CorrectionTest::Open(const std::vector<TModelNode>& topLevel, const QString& outputFolder) {
  FItems = std::make_unique<TItemModel>(outputFolder);
  LoadModel(*FItems, topLevel);
  FItems->SetRootCaption(QStringLiteral("UserDB.kvd"));
  FItems->CheckAllData(false);
  FDialog = std::make_unique<TdlgModify>(*FItems, FQuestions);
  FDialog->InitTreeView();
  FDialog->show();
  // The dialog is made the active window and waited for, so that later key clicks reach it. The
  // test stops here if it never becomes active.
  QApplication::setActiveWindow(FDialog.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
  FDialog->tvData->setFocus();
}

int CorrectionTest::Item(const QString& caption) const {
  // The search starts at 1 and so skips item 0, the root. It returns the lowest item number whose
  // caption matches exactly, with case counted.
  for (int i = 1; i < FItems->TotalCount(); ++i)
    if (FItems->ItemCaption(i) == caption) return i;
  // The failure does not stop the test. The caller gets -1, which gives an invalid index further
  // on.
  ADD_FAILURE() << "no item " << caption.toStdString();
  return -1;
}

QModelIndex CorrectionTest::Index(const QString& caption) const {
  return FDialog->treeModel()->indexOfItem(Item(caption));
}

void CorrectionTest::Select(const QModelIndex& index) {
  FDialog->tvData->scrollTo(index);
  FDialog->tvData->setCurrentIndex(index);
  FDialog->tvData->setFocus();
}

void CorrectionTest::Key(int key, Qt::KeyboardModifiers modifiers) {
  QApplication::setActiveWindow(FDialog.get());
  // Falls back to the tree when no control in the dialog has focus.
  QWidget* target = FDialog->focusWidget() ? FDialog->focusWidget() : FDialog->tvData;
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void CorrectionTest::EditInPlace(const QString& caption, const QString& newText) {
  const QModelIndex index = Index(caption);
  Select(index);
  Key(Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(FDialog->tvData->editorOf(index));
  ASSERT_NE(editor, nullptr) << "no editor on " << caption.toStdString();
  editor->selectAll();
  editor->insert(newText);  // typed over the selection (QTest types Latin-1 only)
  QTest::keyClick(editor, Qt::Key_Return);
  // Without this, a check right after EditInPlace would still see the old caption.
  QApplication::processEvents();  // the tree commits the editor's text in a queued call
}

QColor CorrectionTest::RowColour(const QString& caption) const {
  // Item never reaches the root because it starts at 1. So the root's caption is compared here and
  // item 0 is used directly.
  const QModelIndex index =
      caption == FItems->RootCaption() ? FDialog->treeModel()->indexOfItem(0) : Index(caption);
  return index.data(Qt::BackgroundRole).value<QColor>();
}

QString NameOfLength(const QString& prefix, int length) {
  // Example: prefix "Папка " (6 characters) and length 240 give 234 x's after it.
  return prefix + QString(length - prefix.size(), u'x');  // ASCII: short in UTF-8 too
}
