// TdlgModify: the modal window in which the user repairs the names the engine's check rejected. It shows
// every item as a tree, colours the items in error, explains an error when the mouse rests on an item or
// the keyboard reaches it, counts the items in error and goes from one to the next (F8, Shift+F8), and
// renames in place, by removing a word, by search and replace and by group trimming, with undo.
// Every name, state and picture comes from the engine's item model; the dialog keeps none of its own.
#pragma once

#include "app/DlgReplace.h"

#include <QDialog>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <optional>

class QAction;
class QGridLayout;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TItemModel;
class TItemTreeModel;
class TWizardQuestions;

// The correction tree: a tree view whose in-place editor can be dropped without applying its text.
class TCorrectionTreeView final : public QTreeView {
  Q_OBJECT

 public:
  explicit TCorrectionTreeView(QWidget* parent) : QTreeView(parent) {}
  // Closes the open editor, if any, discarding what it holds.
  void cancelEditing();
  // Closes the open editor, if any, applying what it holds.
  void commitEditing();
  bool isEditing() const { return state() == EditingState; }
  // The in-place editor of index, when one is open.
  QWidget* editorOf(const QModelIndex& index) const { return indexWidget(index); }
};

class TdlgModify : public QDialog {
  Q_OBJECT

 public:
  // Modal results.
  static constexpr int mrContinue = 1;  // names are clean: check again
  static constexpr int mrCancel = 2;    // end the conversion
  static constexpr int mrSkip = 5;      // extract despite the errors

  TdlgModify(TItemModel& items, TWizardQuestions& questions, QWidget* parent = nullptr);
  ~TdlgModify() override;

  // Fills the tree from the engine (attaching the view to it), shows the window modally and returns
  // mrContinue, mrSkip or mrCancel.
  int InitAndShow();
  // Fills the tree; InitAndShow does it first.
  void InitTreeView();
  // The refresh after every change: the buttons and the hint box follow the root's state.
  void UpdateDialogState();
  // Renames the item of a tree row as an edit in place does; S comes back normalised.
  void tvDataEdited(const QModelIndex& node, QString& S);
  // The explanation of an item's state, or empty when it has no error.
  QString hintText(int item) const;
  // Selects the row, opens its editor and selects the text from position to position + length in it.
  void editFound(const QModelIndex& node, int position, int length);

  TItemTreeModel* treeModel() const { return FTreeModel; }
  // The open replace window, if any.
  TdlgReplace* replaceWindow() const { return FReplace; }

  QLabel* Label1;
  QPlainTextEdit* memInfo;
  QPushButton* btnHide;
  TCorrectionTreeView* tvData;
  QGroupBox* gbHint;
  QLabel* lblHint;
  QPushButton* btnGroupTrim;
  QLabel* lblErrorCount;  // how many items still have errors of their own
  QPushButton* btnOk;
  QPushButton* btnNext;
  QPushButton* btnCancel;
  QMenu* PopupMenu1;
  QAction* N1;
  QAction* N2;
  QAction* N3;
  QAction* mnuReplace;
  QAction* N5;
  QAction* mnuNextError;
  QAction* mnuPreviousError;

 public slots:
  // Every result but mrContinue is confirmed first; No keeps the window open.
  void done(int result) override;
  // Esc and the close box: mrCancel.
  void reject() override;

 private:
  QWidget* createHeader();
  QGridLayout* createExplanation();
  void createMenu();
  void tvDataHint(const QModelIndex& node);
  void showHint(int item);
  void updateErrorCount();
  void btnHideClick();
  void btnGroupTrimClick();
  void N1Click();
  void N2Click();
  void N3Click();
  void mnuReplaceClick();
  void N5Click();
  void mnuNextErrorClick() { goToError(false); }
  void mnuPreviousErrorClick() { goToError(true); }
  // Selects the next (previous) item in error after the current one, opening the folders above it.
  void goToError(bool backward);
  // Renames the selected row (never the root) to what change makes of its text, if it makes anything.
  void changeSelectedName(const std::function<std::optional<QString>(const QString&)>& change);

  TItemModel& FItems;
  TWizardQuestions& FQuestions;
  TItemTreeModel* FTreeModel = nullptr;
  QPointer<TdlgReplace> FReplace;
  int FHintItem = -1;  // the row the mouse last rested on or the keyboard last reached
};
