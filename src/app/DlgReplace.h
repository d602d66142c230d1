// TdlgReplace: the modeless search-and-replace window over the names of the correction tree. Every
// replacement is a rename through the correction dialog, so it is normalised, checked, marked and undone
// like an edit by hand. It frees itself when closed and goes with the correction dialog that owns it.
#pragma once

#include <QDialog>

#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TdlgModify;

class TdlgReplace : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgReplace(TdlgModify& owner);

  QLineEdit* edSrc;
  QLineEdit* edDst;
  QPushButton* btnFind;
  QPushButton* btnReplace;
  QPushButton* btnReplaceAll;
  QPushButton* btnCancel;
  QCheckBox* cbMathCase;

 private:
  // Nothing found yet: "Найти далее" starts at the first entry.
  static constexpr int kStartPos = -1;

  // Appends the items below item in tree order, each followed by its subtree.
  void CollectNodes(int item);
  void edSrcChange();
  void btnFindClick();
  void btnReplaceClick();
  void btnReplaceAllClick();
  // Where the search text first occurs in an entry's text, or -1.
  qsizetype matchPosition(const QString& text) const;
  // Replaces the first occurrence in an entry through the correction dialog; false when it does not match.
  bool replaceIn(int entry);
  QString entryText(int entry) const;
  void notFound();

  TdlgModify& FOwner;
  int CurrentPos = kStartPos;
  std::vector<int> Nodes;  // items, in tree order, the root left out
};
