/*
 * Searches and replaces text in the names of the correction tree's items, at most the first
 * occurrence per name. The constructor copies the tree's item order into Nodes. CurrentPos is the
 * entry of the last Find match, and edSrcChange resets it. Find reports a match through found.
 * Replace and Replace All rename through the tree model after raising aboutToReplace. Every miss
 * ends in the same message.
 */
#include "app/DlgReplace.h"

#include "app/ItemTreeModel.h"
#include "app/WizardQuestions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

TdlgReplace::TdlgReplace(TItemTreeModel& model, TWizardQuestions& questions, QWidget* parent)
    : QDialog(parent, Qt::MSWindowsFixedSizeDialogHint), FModel(model), FQuestions(questions) {
  // Closing the window, Cancel included, deletes it. Because it is modeless, the tree stays usable
  // while it is open.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(tr("Заменить"));

  edSrc = new QLineEdit(this);
  edDst = new QLineEdit(this);
  btnFind = new QPushButton(tr("Найти далее"), this);
  btnReplace = new QPushButton(tr("Заменить"), this);
  btnReplaceAll = new QPushButton(tr("Заменить все"), this);
  btnCancel = new QPushButton(tr("Отмена"), this);
  cbMathCase = new QCheckBox(tr("С учетом регистра"), this);
  // Enter runs Find, and the other buttons do not take the default role when they have focus.
  btnFind->setDefault(true);
  for (QPushButton* button : {btnReplace, btnReplaceAll, btnCancel}) button->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(tr("Что:"), this), 0, 0);
  grid->addWidget(edSrc, 0, 1);
  grid->addWidget(btnFind, 0, 2);
  grid->addWidget(new QLabel(tr("Чем:"), this), 1, 0);
  grid->addWidget(edDst, 1, 1);
  grid->addWidget(btnReplace, 1, 2);
  grid->addWidget(cbMathCase, 2, 0, 1, 2);
  grid->addWidget(btnReplaceAll, 2, 2);
  grid->addWidget(btnCancel, 3, 2);

  setFixedSize(sizeHint().expandedTo(QSize(360, 137)));
  connect(edSrc, &QLineEdit::textChanged, this, &TdlgReplace::edSrcChange);
  connect(btnFind, &QPushButton::clicked, this, &TdlgReplace::btnFindClick);
  connect(btnReplace, &QPushButton::clicked, this, &TdlgReplace::btnReplaceClick);
  connect(btnReplaceAll, &QPushButton::clicked, this, &TdlgReplace::btnReplaceAllClick);
  connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);

  // The entries are the tree's rows in their order, the root left out.
  const std::vector<int>& order = FModel.treeOrder();
  // An empty order leaves Nodes empty, so Find, Replace and Replace All all report not found.
  if (!order.empty()) Nodes.assign(order.begin() + 1, order.end());
  // The search field starts empty, so all three action buttons start disabled.
  edSrcChange();
}

void TdlgReplace::edSrcChange() {
  const bool any = !edSrc->text().isEmpty();
  for (QPushButton* button : {btnFind, btnReplace, btnReplaceAll}) button->setEnabled(any);
  CurrentPos = kStartPos;
}

qsizetype TdlgReplace::matchPosition(const QString& text) const {
  if (cbMathCase->isChecked()) return text.indexOf(edSrc->text());
  // Without case matching, both texts are lowered with the default locale; for example, "Смета"
  // searched for "смет" gives position 0.
  const QLocale locale;
  const QString foldedText = locale.toLower(text);
  const QString foldedSearch = locale.toLower(edSrc->text());
  // Lower case of the same length keeps the positions; where it does not, Qt's own folding does.
  if (foldedText.size() == text.size() && foldedSearch.size() == edSrc->text().size())
    return foldedText.indexOf(foldedSearch);
  return text.indexOf(edSrc->text(), 0, Qt::CaseInsensitive);
}

QString TdlgReplace::entryText(int entry) const { return FModel.itemText(Nodes[entry]); }

void TdlgReplace::notFound() { FQuestions.showInformation(this, tr("Не могу найти: %1").arg(edSrc->text())); }

void TdlgReplace::btnFindClick() {
  // Scans forward from the entry after the last match and never wraps. After a match in the last
  // entry, the next Find reports not found until the search text changes.
  for (int entry = CurrentPos + 1; entry < static_cast<int>(Nodes.size()); ++entry) {
    const qsizetype position = matchPosition(entryText(entry));
    if (position < 0) continue;
    CurrentPos = entry;
    emit found(FModel.indexOfItem(Nodes[entry]), static_cast<int>(position),
               static_cast<int>(edSrc->text().size()));
    return;
  }
  notFound();
}

bool TdlgReplace::replaceIn(int entry) {
  const QString text = entryText(entry);
  const qsizetype position = matchPosition(text);
  if (position < 0) return false;
  // Splices the replacement over the first match only: "Смета 1" with "1" replaced by "2" gives
  // position 6 and the name "Смета 2".
  QString name = text.left(position) + edDst->text() + text.mid(position + edSrc->text().size());
  const QModelIndex node = FModel.indexOfItem(Nodes[entry]);
  // Raised before the rename, so the window showing the tree can drop an editor that still holds
  // the old text.
  emit aboutToReplace(node);
  FModel.rename(node, name);
  return true;
}

void TdlgReplace::btnReplaceClick() {
  // Before any search, the first entry is the current one.
  const int entry = std::max(CurrentPos, 0);
  // Replace works on the entry of the last Find and does not move on; if that entry no longer
  // matches, the message is shown.
  if (entry >= static_cast<int>(Nodes.size()) || !replaceIn(entry)) notFound();
}

void TdlgReplace::btnReplaceAllClick() {
  int count = 0;
  // Each entry is renamed at most once, at its first match, so the count is the number of entries
  // changed.
  for (int entry = 0; entry < static_cast<int>(Nodes.size()); ++entry) count += replaceIn(entry) ? 1 : 0;
  if (count > 0) {
    FQuestions.showInformation(this, tr("Заменено элементов: %1").arg(count));
  } else {
    notFound();
  }
}
