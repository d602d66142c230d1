/*
 * Builds the name-correction dialog: a tree of the items whose names break file-system limits, a
 * hint box, and buttons that end it with continue, skip or cancel. InitAndShow must come first: it
 * attaches a TItemTreeModel over the shared TItemModel and only then runs the dialog modally.
 * Renames from the editor, the word commands, group trimming, undo and the replace window all
 * change the items and lead to UpdateDialogState. That method re-reads the root's state to switch
 * Continue and Skip and to refresh the count and the hint. done asks before skipping or
 * cancelling.
 */
#include "app/DlgModify.h"

#include "app/DlgReplace.h"
#include "app/DlgTrimLimit.h"
#include "app/ItemTreeModel.h"
#include "app/ProductPicture.h"
#include "app/WizardQuestions.h"
#include "convert/ConvertTypes.h"
#include "convert/ItemModel.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vector>

namespace {

// Fixed sizes of the dialog's layout; the two explanation heights drive btnHideClick.
constexpr QSize kClientSize(720, 524);
constexpr int kHeaderHeight = 57;
constexpr int kSpacing = 6;
// The starting height of the explanation differs from kInfoExpanded: after one collapse and one
// expand, the box is 161 high, not 178.
constexpr int kInfoHeight = 178;
constexpr int kInfoCollapsed = 35;
constexpr int kInfoExpanded = 161;
constexpr int kIndentation = 19;
constexpr int kHeaderPicture = 48;
// The range of the group-trim spin box, in characters.
constexpr int kMinimumLimit = 10;
constexpr int kMaximumLimit = 255;

}  // namespace

void TCorrectionTreeView::cancelEditing() {
  // Acts only while an editor is open; the editor is closed without committing, so its typed text
  // is dropped.
  if (state() != EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TCorrectionTreeView::commitEditing() {
  if (state() != EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    // The typed text reaches the model before the editor closes, unlike cancelEditing.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

TdlgModify::TdlgModify(TItemModel& items, TWizardQuestions& questions, QWidget* parent)
    : QDialog(parent), FItems(items), FQuestions(questions) {
  setWindowTitle(tr("Преобразование данных"));
  resize(kClientSize);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addWidget(createHeader());

  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, kSpacing, 8, 8);
  body->setSpacing(kSpacing);
  window->addLayout(body, 1);
  body->addLayout(createExplanation());

  tvData = new TCorrectionTreeView(this);
  tvData->setObjectName(QStringLiteral("tvData"));
  tvData->setHeaderHidden(true);
  tvData->setIndentation(kIndentation);
  tvData->setUniformRowHeights(true);
  tvData->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvData->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts with a click on the already selected row or the edit key, not with a double
  // click.
  tvData->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  tvData->setIconSize(TItemPictures::rowPictureSize());
  // Mouse tracking makes entered fire without a pressed button, which is what moves the hint as
  // the mouse passes over rows.
  tvData->setMouseTracking(true);
  tvData->setContextMenuPolicy(Qt::CustomContextMenu);
  body->addWidget(tvData, 1);
  connect(tvData, &QAbstractItemView::entered, this, &TdlgModify::tvDataHint);

  gbHint = new QGroupBox(tr("Описание ошибки:"), this);
  auto* hintLayout = new QVBoxLayout(gbHint);
  lblHint =
      new QLabel(tr("Для получения подсказки наведите мышку на отмеченый цветом элемент в дереве."), gbHint);
  lblHint->setWordWrap(true);
  lblHint->setMinimumHeight(2 * lblHint->fontMetrics().lineSpacing());
  lblHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  hintLayout->addWidget(lblHint);
  body->addWidget(gbHint);

  btnGroupTrim = new QPushButton(tr("Групповые операции"), this);
  btnOk = new QPushButton(tr("Продолжить"), this);
  btnNext = new QPushButton(tr("Пропустить"), this);
  btnCancel = new QPushButton(tr("Отмена"), this);
  lblErrorCount = new QLabel(this);
  lblErrorCount->setObjectName(QStringLiteral("lblErrorCount"));
  lblErrorCount->setToolTip(tr("F8 — следующий ошибочный элемент, Shift+F8 — предыдущий."));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnGroupTrim);
  buttons->addSpacing(kSpacing * 2);
  buttons->addWidget(lblErrorCount);
  buttons->addStretch(1);
  // None of the buttons is auto-default, so Enter in the tree or its editor never ends the dialog.
  // Group trim is already on the left, so it is skipped here.
  for (QPushButton* button : {btnGroupTrim, btnOk, btnNext, btnCancel}) {
    button->setAutoDefault(false);
    if (button != btnGroupTrim) buttons->addWidget(button);
  }
  body->addLayout(buttons);
  // Continue stays disabled until UpdateDialogState finds no errors at the root.
  btnOk->setEnabled(false);
  // All three buttons go through done, which asks before skip or cancel.
  connect(btnOk, &QPushButton::clicked, this, [this] { done(mrContinue); });
  connect(btnNext, &QPushButton::clicked, this, [this] { done(mrSkip); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(btnGroupTrim, &QPushButton::clicked, this, &TdlgModify::btnGroupTrimClick);

  createMenu();
  // The keyboard starts in the tree, where F2 renames the selected item.
  tvData->setFocus();
}

TdlgModify::~TdlgModify() {
  // The replace window belongs to this dialog and goes with it, before the tree it reads.
  delete FReplace.data();
}

// A white strip with the bold title and the product picture, above a sunken line.
QWidget* TdlgModify::createHeader() {
  auto* header = new QWidget(this);
  auto* panel = new QWidget(header);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFixedHeight(kHeaderHeight);
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  panel->setPalette(white);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(16, 0, 12, 0);
  Label1 = new QLabel(tr("Подготовка к распаковке"), panel);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  panelLayout->addWidget(Label1, 1);
  auto* image = new QLabel(panel);
  image->setObjectName(QStringLiteral("Image1"));
  image->setPixmap(ProductPicture(this, kHeaderPicture));
  panelLayout->addWidget(image);

  auto* bevel = new QFrame(header);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel);
  layout->addWidget(bevel);
  return header;
}

QGridLayout* TdlgModify::createExplanation() {
  // The pieces of one paragraph (each ends with a space) flow together; the list keeps its lines.
  const QStringList lines{
      tr("Некоторые документы и папки из выбранного файла UserDb.kvd не могут быть корректно "
         "преобразованы ") +
          tr("в новый формат хранения в силу ограничений, накладываемых операционной системой на имена "
             "файлов: "),
      QString(),
      tr("1) в папке не может быть двух файлов или папок с одинаковым именем, "),
      tr("2) не может быть файлов и папок без имени"),
      tr("3) общая длина пути к файлу не может быть больше 255 символов (255 + \".kvfx\")"),
      tr("4) общая длина пути к папке не может быть больше 241 символа (241 + \"\\.kvdata\\config.xml\")"),
      QString(),
      tr("Для продолжения преобразования необходимо переименовать ошибочные элементы, ориентируясь на ") +
          tr("выводимую в нижней части окна подсказку. Для того, чтобы переименовать элемент, необходимо ") +
          tr("его выделить и нажать на клавишу F2."),
      QString(),
      tr("При переименование папок информация об изначальном наименовании объектов, строек, очередей и т.п. "
         "будет сохранена."),
  };
  auto* layout = new QGridLayout;
  layout->setSpacing(0);
  memInfo = new QPlainTextEdit(this);
  memInfo->setObjectName(QStringLiteral("memInfo"));
  memInfo->setReadOnly(true);
  memInfo->setFrameShape(QFrame::NoFrame);
  memInfo->setPlainText(lines.join(u'\n'));
  // The text box takes the window's background colour, so it reads as plain text rather than as an
  // input field.
  QPalette palette = memInfo->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  memInfo->setPalette(palette);
  memInfo->setFixedHeight(kInfoHeight);
  btnHide = new QPushButton(tr("Свернуть"), this);
  btnHide->setAutoDefault(false);
  layout->addWidget(memInfo, 0, 0);
  layout->addWidget(btnHide, 0, 1, Qt::AlignRight | Qt::AlignTop);
  connect(btnHide, &QPushButton::clicked, this, &TdlgModify::btnHideClick);
  return layout;
}

void TdlgModify::createMenu() {
  PopupMenu1 = new QMenu(this);
  // Each command is one action that carries its shortcut and also appears in the context menu. A
  // window-wide context is used when the scope is the dialog, and a widget context when it is the
  // tree.
  const auto add = [this](const QString& caption, QKeySequence keys, void (TdlgModify::*command)(),
                          QWidget* scope) {
    auto* action = new QAction(caption, scope);
    action->setShortcut(keys);
    action->setShortcutContext(scope == this ? Qt::WindowShortcut : Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, command);
    scope->addAction(action);
    PopupMenu1->addAction(action);
    return action;
  };
  N1 = add(tr("Редактировать элемент"), QKeySequence(Qt::Key_F2), &TdlgModify::N1Click, this);
  // Scoped to the tree with a widget context, so while the line editor has focus, Ctrl+Backspace
  // stays with the editor.
  N2 = add(tr("Убрать слово справа"), QKeySequence(Qt::CTRL | Qt::Key_Backspace), &TdlgModify::N2Click,
           tvData);
  N3 = add(tr("Убрать слово слева"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace),
           &TdlgModify::N3Click, tvData);
  PopupMenu1->addSeparator();
  mnuReplace = add(tr("Заменить"), QKeySequence(Qt::CTRL | Qt::Key_H), &TdlgModify::mnuReplaceClick, this);
  PopupMenu1->addSeparator();
  N5 =
      add(tr("Отменить последнее изменение"), QKeySequence(Qt::CTRL | Qt::Key_Z), &TdlgModify::N5Click, this);
  PopupMenu1->addSeparator();
  mnuNextError =
      add(tr("Следующий ошибочный элемент"), QKeySequence(Qt::Key_F8), &TdlgModify::mnuNextErrorClick, this);
  mnuPreviousError = add(tr("Предыдущий ошибочный элемент"), QKeySequence(Qt::SHIFT | Qt::Key_F8),
                         &TdlgModify::mnuPreviousErrorClick, this);
  connect(tvData, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    const QModelIndex node = tvData->indexAt(position);
    if (node.isValid()) tvData->setCurrentIndex(node);  // a right click selects
    // A click on empty space keeps the current row and still opens the menu.
    PopupMenu1->popup(tvData->viewport()->mapToGlobal(position));
  });
}

int TdlgModify::InitAndShow() {
  InitTreeView();
  return exec();
}

void TdlgModify::InitTreeView() {
  // The guard keeps a repeated call from creating a second model; item 0 is the root, expanded to
  // show the first level.
  if (FTreeModel) return;
  FTreeModel = new TItemTreeModel(FItems, this);
  tvData->setModel(FTreeModel);
  tvData->expand(FTreeModel->indexOfItem(0));
  connect(FTreeModel, &TItemTreeModel::itemsChanged, this, &TdlgModify::UpdateDialogState);
  // The root is current from the start, as focusing the tree would make it, unselected; the hint keeps its
  // idle text until a row is reached. A keyboard user never rests the mouse on a row: the hint also
  // explains the row the keys reach.
  tvData->selectionModel()->setCurrentIndex(FTreeModel->indexOfItem(0), QItemSelectionModel::NoUpdate);
  connect(tvData->selectionModel(), &QItemSelectionModel::currentChanged, this, &TdlgModify::tvDataHint);
  updateErrorCount();
}

void TdlgModify::UpdateDialogState() {
  // Repainting matters because the rows' colours follow item states that a rename may have
  // changed.
  tvData->viewport()->update();
  // A non-zero root state means an error remains somewhere. When everything is fixed, the state is
  // 0: Continue is enabled, Skip is disabled and the hint box is hidden.
  const bool errors = FItems.GetItemState(0) != 0;
  btnNext->setEnabled(errors);
  btnOk->setEnabled(!errors);
  gbHint->setVisible(errors);
  updateErrorCount();
  // The last hinted item's text is shown again, so after a rename the hint follows its new state.
  if (FHintItem >= 0) showHint(FHintItem);
}

void TdlgModify::updateErrorCount() {
  if (FTreeModel)
    lblErrorCount->setText(tr("Осталось ошибочных элементов: %1").arg(FTreeModel->inErrorCount()));
}

void TdlgModify::tvDataEdited(const QModelIndex& node, QString& S) {
  // Closing first keeps a still-open editor from later committing its old text over the new name.
  tvData->cancelEditing();  // an open editor still holds the old text
  FTreeModel->rename(node, S);
  UpdateDialogState();
}

QString TdlgModify::hintText(int item) const {
  // One line per set flag, in a fixed order; for example, an item with esPathTooLong and
  // esDuplicateName gets two lines. A state of 0 gives an empty text.
  const int state = FItems.GetItemState(item);
  QStringList lines;
  if (state & esErrorsBelow) lines << tr("Присутствуют ошибки в подэлементах.");
  if (state & esPathTooLong) {
    lines << tr("Слишком большая длина пути. (%1 символов). Максимальная длина не должна превышать 255 "
                "символов.")
                 .arg(FItems.GetItemUserPathLength(item));
  }
  if (state & esEmptyName) lines << tr("Пустое наименование элемента. Укажите название.");
  if (state & esDuplicateName) lines << tr("Наименование дублируется. Переименуйте один из элементов.");
  return lines.join(u'\n');
}

void TdlgModify::tvDataHint(const QModelIndex& node) { showHint(TItemTreeModel::item(node)); }

void TdlgModify::showHint(int item) {
  FHintItem = item;
  // A negative item, which comes from an invalid index, or an item without errors shows the idle
  // text instead.
  const QString hint = item >= 0 ? hintText(item) : QString();
  lblHint->setText(hint.isEmpty()
                       ? tr("Для получения подсказки наведите мышку на отмеченый цветом элемент в дереве.")
                       : hint);
}

void TdlgModify::editFound(const QModelIndex& node, int position, int length) {
  tvData->setCurrentIndex(node);
  tvData->scrollTo(node);
  tvData->edit(node);
  // Selects the matched span in the opened editor; nothing is selected if the editor is not a line
  // edit.
  if (auto* editor = qobject_cast<QLineEdit*>(tvData->editorOf(node))) editor->setSelection(position, length);
}

void TdlgModify::btnHideClick() {
  // Any height other than the collapsed one counts as open: the first click collapses from 178 to
  // 35, and the next one expands to 161.
  const bool collapse = memInfo->height() != kInfoCollapsed;
  memInfo->setFixedHeight(collapse ? kInfoCollapsed : kInfoExpanded);
  btnHide->setText(collapse ? tr("Развернуть") : tr("Свернуть"));
  layout()->activate();  // the tree takes the room at once
}

void TdlgModify::btnGroupTrimClick() {
  TdlgTrimLimit trim(this);
  trim.Edit1->setRange(kMinimumLimit, kMaximumLimit);
  // A recommendation of 0 means there is none, and the spin box keeps its own starting value.
  if (const int recommended = FItems.TrimFileNameLength(); recommended != 0) {
    trim.lblLimit->setText(QString::number(recommended));
    trim.Edit1->setValue(recommended);
  } else {
    trim.lblLimit->setText(tr("отсутствует"));
  }
  if (trim.exec() != TdlgTrimLimit::mrApply) return;
  // The editor is dropped before TrimNames, so it cannot write its old text over a trimmed name.
  tvData->cancelEditing();
  const int count = FItems.TrimNames(trim.Edit1->value(), trim.CheckBox1->isChecked());
  UpdateDialogState();
  FQuestions.showInformation(this, tr("Переименовано элементов: %1").arg(count));
}

void TdlgModify::N1Click() {
  const QModelIndex node = tvData->currentIndex();
  // Only rows that the model reports as editable open an editor.
  if (node.isValid() && (FTreeModel->flags(node) & Qt::ItemIsEditable)) tvData->edit(node);
}

void TdlgModify::changeSelectedName(const std::function<std::optional<QString>(const QString&)>& change) {
  const QModelIndex node = tvData->currentIndex();
  // Item 0 is the root and negative values are invalid rows, so neither is renamed. When change
  // gives nothing, no rename happens, but the state is still refreshed.
  if (TItemTreeModel::item(node) > 0) {
    if (std::optional<QString> name = change(FTreeModel->itemText(TItemTreeModel::item(node)))) {
      tvDataEdited(node, *name);
    }
  }
  UpdateDialogState();
}

void TdlgModify::N2Click() {
  changeSelectedName([](const QString& text) -> std::optional<QString> {
    // Drops the last word: "North wing draft" becomes "North wing"; a name without a space is left
    // unchanged.
    const qsizetype space = text.lastIndexOf(u' ');
    if (space < 0) return std::nullopt;
    return text.left(space);
  });
}

void TdlgModify::N3Click() {
  changeSelectedName([](const QString& text) -> std::optional<QString> {
    // Drops the first word: "North wing draft" becomes "wing draft".
    const qsizetype space = text.indexOf(u' ');
    if (space < 0) return std::nullopt;
    return text.mid(space + 1);
  });
}

void TdlgModify::mnuReplaceClick() {
  // Only one replace window at a time, and only once InitTreeView has made the model.
  if (FReplace || !FTreeModel) return;
  // The window searches and renames through the model; the tree here shows what it finds and drops an
  // open editor before a rename, as an edit by hand would.
  FReplace = new TdlgReplace(*FTreeModel, FQuestions, this);
  connect(FReplace, &TdlgReplace::found, this, &TdlgModify::editFound);
  connect(FReplace, &TdlgReplace::aboutToReplace, tvData, &TCorrectionTreeView::cancelEditing);
  FReplace->show();
}

void TdlgModify::N5Click() {
  tvData->cancelEditing();
  if (FItems.Undo()) UpdateDialogState();
}

void TdlgModify::goToError(bool backward) {
  if (!FTreeModel) return;
  tvData->commitEditing();  // what is typed counts before the next error is looked for
  // Searches from the current row; a negative result means no further error in that direction, and
  // nothing moves.
  const int item = FTreeModel->nextInError(TItemTreeModel::item(tvData->currentIndex()), backward);
  if (item < 0) return;
  // The closed folders above it open from the top down, so that the view lays out each one once.
  std::vector<QModelIndex> closed;
  // Walks up from the item's parent and collects only the folders that are closed, nearest first;
  // the reverse loop then opens them from the root down.
  for (int above = FItems.Parent(item); above >= 0; above = FItems.Parent(above)) {
    const QModelIndex folder = FTreeModel->indexOfItem(above);
    if (!tvData->isExpanded(folder)) closed.push_back(folder);
  }
  for (auto folder = closed.rbegin(); folder != closed.rend(); ++folder) tvData->expand(*folder);
  const QModelIndex node = FTreeModel->indexOfItem(item);
  tvData->setCurrentIndex(node);
  tvData->scrollTo(node);
  tvData->setFocus();
}

void TdlgModify::done(int result) {
  // Continue ends the dialog at once; skip and cancel need a yes, otherwise the dialog stays open.
  if (result != mrContinue) {
    const QString question = result == mrSkip ? tr("Продолжить распаковку игнорируя ошибки?")
                                              : tr("Завершить работу с потерей всех изменений?");
    if (!FQuestions.askYesNo(this, question, false)) return;
  }
  // The replace window is closed before the dialog returns.
  if (FReplace) FReplace->close();
  QDialog::done(result);
}

// Escape and the close box act as Cancel, so they ask the same question.
void TdlgModify::reject() { done(mrCancel); }
