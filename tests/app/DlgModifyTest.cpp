// The name-correction dialog: renaming in place and by words, colours and buttons, hints, undo, the
// group trim window and the closing questions, on the real dialog.
#include "CorrectionFixture.h"

#include "app/DlgTrimLimit.h"
#include "app/ItemTreeModel.h"
#include "convert/ConvertTypes.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

// Compared exactly: orange marks the rows in error, light yellow each of their ancestors up to the
// root.
const QColor kOrange(254, 133, 60);
const QColor kLightYellow(254, 250, 161);

// Five distinct names: two documents in Стройка/Объект and one document at the top, under the root
// "UserDB.kvd".
std::vector<TModelNode> Estimates() {
  return {Folder(QStringLiteral("Стройка"),
                 {Folder(QStringLiteral("Объект"),
                         {Document(QStringLiteral("Смета 1")), Document(QStringLiteral("Смета 2"))})}),
          Document(QStringLiteral("Прочее"))};
}

TEST_F(CorrectionTest, ADuplicateColoursBothOrangeTheirAncestorsLightYellowAndFlipsTheButtons) {
  Open(Estimates());
  EXPECT_FALSE(FDialog->btnOk->isEnabled());  // as opened: the wizard only opens it when something is wrong
  EXPECT_TRUE(FDialog->gbHint->isVisible());

  // Only the case differs, yet the two siblings count as duplicates, so the comparison ignores
  // case.
  EditInPlace(QStringLiteral("Смета 2"), QStringLiteral("смета 1"));
  EXPECT_EQ(RowColour(QStringLiteral("Смета 1")), kOrange);
  EXPECT_EQ(RowColour(QStringLiteral("смета 1")), kOrange);
  EXPECT_EQ(RowColour(QStringLiteral("Объект")), kLightYellow);
  EXPECT_EQ(RowColour(QStringLiteral("Стройка")), kLightYellow);
  // The root row is found by its caption through RowColour's special case for item 0.
  EXPECT_EQ(RowColour(QStringLiteral("UserDB.kvd")), kLightYellow);
  EXPECT_FALSE(RowColour(QStringLiteral("Прочее")).isValid());
  // The state-image role gives 12 on a duplicate row and -1 on a row with nothing wrong.
  EXPECT_EQ(Index(QStringLiteral("Смета 1")).data(TItemTreeModel::kStateImageRole).toInt(), 12);
  EXPECT_EQ(Index(QStringLiteral("Прочее")).data(TItemTreeModel::kStateImageRole).toInt(), -1);
  EXPECT_FALSE(FDialog->btnOk->isEnabled());
  EXPECT_TRUE(FDialog->btnNext->isEnabled());

  // With the duplicate gone, btnOk turns on and btnNext turns off, the hint hides and the
  // ancestors lose their yellow.
  EditInPlace(QStringLiteral("смета 1"), QStringLiteral("Смета 3"));
  EXPECT_TRUE(FDialog->btnOk->isEnabled());
  EXPECT_FALSE(FDialog->btnNext->isEnabled());
  EXPECT_FALSE(FDialog->gbHint->isVisible());
  EXPECT_FALSE(RowColour(QStringLiteral("Стройка")).isValid());

  // Upper case duplicates "Смета 1" again, and everything flips back.
  EditInPlace(QStringLiteral("Смета 3"), QStringLiteral("СМЕТА 1"));
  EXPECT_FALSE(FDialog->btnOk->isEnabled());
  EXPECT_TRUE(FDialog->btnNext->isEnabled());
  EXPECT_TRUE(FDialog->gbHint->isVisible());
}

TEST_F(CorrectionTest, F2OpensTheEditorOnAnItemButNotOnTheRoot) {
  Open(Estimates());
  const QModelIndex root = FDialog->treeModel()->indexOfItem(0);
  Select(root);
  Key(Qt::Key_F2);
  // The root's caption is the database name: F2 there opens no editor.
  EXPECT_FALSE(FDialog->tvData->isEditing());
  EXPECT_EQ(FDialog->tvData->editorOf(root), nullptr);

  const QModelIndex item = Index(QStringLiteral("Прочее"));
  Select(item);
  Key(Qt::Key_F2);
  EXPECT_NE(FDialog->tvData->editorOf(item), nullptr);
}

TEST_F(CorrectionTest, TheWordCommandsIgnoreTheRoot) {
  Open(Estimates());
  Select(FDialog->treeModel()->indexOfItem(0));
  Key(Qt::Key_Backspace, Qt::ControlModifier);
  Key(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
  // Neither word command touched the root: its caption is unchanged and no undo step was recorded.
  EXPECT_EQ(FDialog->treeModel()->itemText(0), QStringLiteral("UserDB.kvd"));
  EXPECT_EQ(FItems->UndoDepth(), 0);
}

// Before is the starting name; Left picks Ctrl+Shift+Backspace, otherwise plain Ctrl+Backspace is
// sent.
struct TWordCase {
  const char* Name;
  const char* Before;
  bool Left;
  const char* After;
};

class WordRemovalTest : public CorrectionTest, public ::testing::WithParamInterface<TWordCase> {};

TEST_P(WordRemovalTest, CtrlBackspaceRemovesAWord) {
  const QString before = QString::fromUtf8(GetParam().Before);
  Open({Folder(QStringLiteral("Папка"), {Document(before), Document(QStringLiteral("Другая"))})});
  const int item = Item(before);
  Select(FDialog->treeModel()->indexOfItem(item));
  Key(Qt::Key_Backspace, GetParam().Left ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
  EXPECT_EQ(Caption(item), QString::fromUtf8(GetParam().After));
  // A command that leaves the name as it was records no undo step.
  EXPECT_EQ(FItems->UndoDepth(), before == Caption(item) ? 0 : 1);
}

// In these cases a one-word name is left whole in either direction, so a word command never
// empties it.
INSTANTIATE_TEST_SUITE_P(Names, WordRemovalTest,
                         ::testing::Values(TWordCase{"RightOfThreeWords", "Локальная смета №1", false,
                                                     "Локальная смета"},
                                           TWordCase{"LeftOfTwoWords", "Копия Смета", true, "Смета"},
                                           TWordCase{"RightOfOneWord", "Смета", false, "Смета"},
                                           TWordCase{"LeftOfOneWord", "Смета", true, "Смета"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each committed edit is its own undo step, and Ctrl+Z undoes the newest first until the depth is
// 0.
TEST_F(CorrectionTest, CtrlZUndoesOneEditAtATime) {
  Open(Estimates());
  const int item = Item(QStringLiteral("Прочее"));
  EditInPlace(QStringLiteral("Прочее"), QStringLiteral("Первое"));
  EditInPlace(QStringLiteral("Первое"), QStringLiteral("Второе"));
  ASSERT_EQ(Caption(item), QStringLiteral("Второе"));
  Select(FDialog->treeModel()->indexOfItem(item));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Caption(item), QStringLiteral("Первое"));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Caption(item), QStringLiteral("Прочее"));
  EXPECT_EQ(FItems->UndoDepth(), 0);
}

TEST_F(CorrectionTest, TheHintOfAFolderWithATooLongPathAndErrorsBelowHasTwoLines) {
  // Output root "/out" (4 characters): a folder may have a path of 236, a document 250.
  const QString folderName = NameOfLength(QStringLiteral("Папка "), 240);
  const QString document = NameOfLength(QStringLiteral("Смета "), 20);
  Open({Folder(folderName, {Document(document)})});
  const int folder = Item(folderName);
  ASSERT_EQ(FItems->GetItemState(folder), esPathTooLong | esErrorsBelow);
  const QModelIndex index = FDialog->treeModel()->indexOfItem(folder);
  FDialog->tvData->scrollTo(index);
  // Only the folder's hint goes through the mouse, read from lblHint once the pointer rests on its
  // row. The document's hint is read directly through hintText.
  QTest::mouseMove(FDialog->tvData->viewport(), FDialog->tvData->visualRect(index).center());
  EXPECT_EQ(FDialog->lblHint->text(), QStringLiteral("Присутствуют ошибки в подэлементах.\n"
                                                     "Слишком большая длина пути. (%1 символов). "
                                                     "Максимальная длина не должна превышать 255 символов.")
                                          .arg(4 + 1 + 240));
  EXPECT_EQ(FDialog->hintText(Item(document)),
            QStringLiteral("Слишком большая длина пути. (%1 символов). "
                           "Максимальная длина не должна превышать 255 символов.")
                .arg(4 + 1 + 240 + 1 + 20));
}

TEST_F(CorrectionTest, HintsOfEmptyAndDuplicateNames) {
  Open(Estimates());
  EditInPlace(QStringLiteral("Смета 2"), QStringLiteral("Смета 1"));
  // A name of spaces only becomes the empty name, which Item then finds by an empty caption.
  EditInPlace(QStringLiteral("Прочее"), QStringLiteral("   "));
  EXPECT_EQ(FDialog->hintText(Item(QStringLiteral("Смета 1"))),
            QStringLiteral("Наименование дублируется. Переименуйте один из элементов."));
  EXPECT_EQ(FDialog->hintText(Item(QString())),
            QStringLiteral("Пустое наименование элемента. Укажите название."));
  EXPECT_EQ(FDialog->hintText(Item(QStringLiteral("Стройка"))),
            QStringLiteral("Присутствуют ошибки в подэлементах."));
}

// Collapsing shrinks the explanation from 178 to 35 and moves the tree up by the difference.
// Expanding sets it to 161.
TEST_F(CorrectionTest, TheExplanationCollapsesAndExpands) {
  Open(Estimates());
  EXPECT_EQ(FDialog->memInfo->height(), 178);
  const int treeTop = FDialog->tvData->geometry().top();
  FDialog->btnHide->click();
  EXPECT_EQ(FDialog->memInfo->height(), 35);
  EXPECT_EQ(FDialog->btnHide->text(), QStringLiteral("Развернуть"));
  // Up by 178 - 35 = 143 pixels.
  EXPECT_EQ(FDialog->tvData->geometry().top(), treeTop - (178 - 35));
  FDialog->btnHide->click();
  EXPECT_EQ(FDialog->memInfo->height(), 161);
  EXPECT_EQ(FDialog->btnHide->text(), QStringLiteral("Свернуть"));
}

// The trim window, answered by the test while it runs modally.
struct TTrimCase {
  const char* Name;
  std::vector<int> FolderNames;  // lengths of the nested folders above the too-long document
  const char* Recommendation;
  int StartValue;
};

class GroupTrimTest : public CorrectionTest, public ::testing::WithParamInterface<TTrimCase> {};

TEST_P(GroupTrimTest, TheTrimWindowShowsTheRecommendationAndAppliesTheNumber) {
  // Output root "/out": a document may have a path of 250, a folder 236. The recommendation is the
  // smallest of (name length - excess) that is at least 10.
  const QString document = NameOfLength(QStringLiteral("Смета "), 60);
  TModelNode node = Document(document);
  // The folders are wrapped from the innermost outwards, so the first length in FolderNames is the
  // top-level folder.
  for (auto length = GetParam().FolderNames.rbegin(); length != GetParam().FolderNames.rend(); ++length)
    node = Folder(NameOfLength(QStringLiteral("Папка "), *length), {node});
  Open({node});
  const int item = Item(document);
  QString label;
  int start = -1;
  // Queued before the click because the trim window runs modally inside it. The lambda reads the
  // label and start value, clears CheckBox1 and applies with Button2.
  QTimer::singleShot(0, FDialog.get(), [&] {
    auto* trim = qobject_cast<TdlgTrimLimit*>(QApplication::activeModalWidget());
    if (!trim) return;
    label = trim->lblLimit->text();
    start = trim->Edit1->value();
    trim->CheckBox1->setChecked(false);
    trim->Button2->click();
  });
  FDialog->btnGroupTrim->click();
  EXPECT_EQ(label, QString::fromUtf8(GetParam().Recommendation));
  EXPECT_EQ(start, GetParam().StartValue);
  // The name is cut to exactly the start value, for example 40 characters in the Forty case.
  EXPECT_EQ(Caption(item).size(), GetParam().StartValue);
  // One document renamed, reported once through the fake's information list.
  EXPECT_EQ(FQuestions.Informations, QStringList{QStringLiteral("Переименовано элементов: 1")});
  EXPECT_EQ(FItems->UndoDepth(), 1);
}

INSTANTIATE_TEST_SUITE_P(Recommendation, GroupTrimTest,
                         // The document's parent path: 210, so 250 - 210 = 40 is recommended.
                         ::testing::Values(TTrimCase{"Forty", {208}, "40", 40},
                                           // Folders of 230 and 9 characters: the second folder's path
                                           // is 5 too long (9 - 5 = 4), the document's parent path is 242
                                           // (250 - 242 = 8): nothing to recommend, the lowest value.
                                           TTrimCase{"None", {230, 9}, "отсутствует", 10}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Button1 leaves the trim window without applying: no undo step and no information.
TEST_F(CorrectionTest, CancelInTheTrimWindowChangesNothing) {
  Open({Folder(NameOfLength(QStringLiteral("Папка "), 208),
               {Document(NameOfLength(QStringLiteral("С "), 60))})});
  QTimer::singleShot(0, FDialog.get(), [] {
    if (auto* trim = qobject_cast<TdlgTrimLimit*>(QApplication::activeModalWidget())) trim->Button1->click();
  });
  FDialog->btnGroupTrim->click();
  EXPECT_EQ(FItems->UndoDepth(), 0);
  EXPECT_TRUE(FQuestions.Informations.isEmpty());
}

// Closing: every way out but "Продолжить" asks first, with No as the default.
struct TCloseCase {
  const char* Name;
  int How;  // 0 "Пропустить", 1 "Отмена", 2 Esc, 3 the close box
  const char* Question;
  int Result;
};

// Leaves the dialog the way How selects: Esc is sent to the dialog itself, and the close box is a
// close() call.
class ClosingTest : public CorrectionTest, public ::testing::WithParamInterface<TCloseCase> {
 protected:
  void Close() {
    switch (GetParam().How) {
      case 0:
        FDialog->btnNext->click();
        break;
      case 1:
        FDialog->btnCancel->click();
        break;
      case 2:
        QTest::keyClick(FDialog.get(), Qt::Key_Escape);
        break;
      default:
        FDialog->close();
    }
  }
};

// Two edits come before closing, one of which leaves a duplicate. After No, both edits stay and
// the undo depth is still 2.
TEST_P(ClosingTest, NoKeepsTheDialogAndEveryChange) {
  Open(Estimates());
  EditInPlace(QStringLiteral("Смета 2"), QStringLiteral("Смета 1"));
  const int item = Item(QStringLiteral("Прочее"));
  EditInPlace(QStringLiteral("Прочее"), QStringLiteral("Другое"));
  Select(Index(QStringLiteral("Другое")));
  FQuestions.answer(QString::fromUtf8(GetParam().Question), false);
  Close();
  ASSERT_EQ(FQuestions.Asked.size(), 1u);
  EXPECT_EQ(FQuestions.Asked[0].Text, QString::fromUtf8(GetParam().Question));
  EXPECT_FALSE(FQuestions.Asked[0].YesIsDefault);
  EXPECT_TRUE(FDialog->isVisible());
  EXPECT_EQ(Caption(item), QStringLiteral("Другое"));
  EXPECT_EQ(FItems->UndoDepth(), 2);
}

TEST_P(ClosingTest, YesClosesWithTheResult) {
  Open(Estimates());
  // Hidden so that InitAndShow shows it modally. The queued Close runs inside that loop, and
  // InitAndShow then returns the case's result code.
  FDialog->hide();
  FQuestions.answer(QString::fromUtf8(GetParam().Question), true);
  QTimer::singleShot(0, FDialog.get(), [this] { Close(); });
  EXPECT_EQ(FDialog->InitAndShow(), GetParam().Result);
  EXPECT_FALSE(FDialog->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTest,
    ::testing::Values(TCloseCase{"Skip", 0, "Продолжить распаковку игнорируя ошибки?", 5},
                      TCloseCase{"Cancel", 1, "Завершить работу с потерей всех изменений?", 2},
                      TCloseCase{"Escape", 2, "Завершить работу с потерей всех изменений?", 2},
                      TCloseCase{"CloseBox", 3, "Завершить работу с потерей всех изменений?", 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// Once an edit has cleared the names, btnOk returns 1 from InitAndShow and no question is asked.
TEST_F(CorrectionTest, ContinueClosesWithoutAQuestionOnceTheNamesAreClean) {
  Open(Estimates());
  EditInPlace(QStringLiteral("Прочее"), QStringLiteral("Другое"));
  ASSERT_TRUE(FDialog->btnOk->isEnabled());
  FDialog->hide();
  QTimer::singleShot(0, FDialog.get(), [this] { FDialog->btnOk->click(); });
  EXPECT_EQ(FDialog->InitAndShow(), 1);
  EXPECT_TRUE(FQuestions.Asked.empty());
}

TEST_F(CorrectionTest, TheContextMenuHoldsTheCommandsWithTheirShortcuts) {
  Open(Estimates());
  QStringList shown;
  // Each action is listed as "text|shortcut", and each separator as "-".
  for (const QAction* action : FDialog->PopupMenu1->actions())
    shown << (action->isSeparator() ? QStringLiteral("-")
                                    : action->text() + u'|' + action->shortcut().toString());
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Редактировать элемент|F2"),
                                QStringLiteral("Убрать слово справа|Ctrl+Backspace"),
                                QStringLiteral("Убрать слово слева|Ctrl+Shift+Backspace"),
                                QStringLiteral("-"), QStringLiteral("Заменить|Ctrl+H"), QStringLiteral("-"),
                                QStringLiteral("Отменить последнее изменение|Ctrl+Z"), QStringLiteral("-"),
                                QStringLiteral("Следующий ошибочный элемент|F8"),
                                QStringLiteral("Предыдущий ошибочный элемент|Shift+F8")}));
}

}  // namespace
