// TdlgReplace: the modeless search-and-replace window over the names of the correction tree. Every
// replacement is a rename through the tree model, so it is normalised, checked, marked and undone like an
// edit by hand; what a search finds is announced, and the window that shows the tree selects it. It frees
// itself when closed and goes with the parent that owns it.
#pragma once

#include <QDialog>
#include <QModelIndex>

#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TItemTreeModel;
class TWizardQuestions;

class TdlgReplace : public QDialog {
  Q_OBJECT

 public:
  TdlgReplace(TItemTreeModel& model, TWizardQuestions& questions, QWidget* parent);

  QLineEdit* edSrc;
  QLineEdit* edDst;
  QPushButton* btnFind;
  QPushButton* btnReplace;
  QPushButton* btnReplaceAll;
  QPushButton* btnCancel;
  QCheckBox* cbMathCase;

 signals:
  // The search text was found in node's text, from position, length characters long.
  void found(const QModelIndex& node, int position, int length);
  // Node is about to be renamed: an editor still open on it holds the old text and must not write it back.
  void aboutToReplace(const QModelIndex& node);

 private:
  // Nothing found yet: "Найти далее" starts at the first entry.
  static constexpr int kStartPos = -1;

  void edSrcChange();
  void btnFindClick();
  void btnReplaceClick();
  void btnReplaceAllClick();
  // Where the search text first occurs in an entry's text, or -1.
  qsizetype matchPosition(const QString& text) const;
  // Replaces the first occurrence in an entry through the tree model; false when it does not match.
  bool replaceIn(int entry);
  QString entryText(int entry) const;
  void notFound();

  TItemTreeModel& FModel;
  TWizardQuestions& FQuestions;
  int CurrentPos = kStartPos;
  std::vector<int> Nodes;  // items, in tree order, the root left out
};
