// The name-correction dialog at scale: F8 and Shift+F8 and their context-menu entries go from one item in
// error to the next, opening the folders on the way; the count of items in error follows every change;
// the hint explains the row the keyboard reaches.
#include "CorrectionFixture.h"

#include "app/DlgReplace.h"
#include "app/DlgTrimLimit.h"
#include "app/ItemTreeModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

const QString kIdleHint =
    QStringLiteral("Для получения подсказки наведите мышку на отмеченый цветом элемент в дереве.");
const QString kTooLongHint = QStringLiteral(
    "Слишком большая длина пути. (%1 символов). Максимальная длина не должна превышать 255 символов.");

QString Long(int n) { return NameOfLength(QStringLiteral("Длинная %1 ").arg(n), 250); }

// Three documents too long for any path below "/out", in three folders; the last one below sixty sound
// documents, so that it lies out of sight once its folder is open.
std::vector<TModelNode> Scattered() {
  TModelNode archive = Folder(QStringLiteral("Архив"));
  for (int i = 0; i < 60; ++i) archive.Children.push_back(Document(QStringLiteral("Смета %1").arg(i)));
  archive.Children.push_back(Document(Long(3)));
  return {Folder(QStringLiteral("Стройка"),
                 {Folder(QStringLiteral("Объект"), {Document(QStringLiteral("Смета")), Document(Long(1))}),
                  Folder(QStringLiteral("Объект 2"), {Document(Long(2))})}),
          Document(QStringLiteral("Прочее")), std::move(archive)};
}

class ErrorNavigationTest : public CorrectionTest {
 protected:
  QString Current() const {
    return FDialog->treeModel()->itemText(TItemTreeModel::item(FDialog->tvData->currentIndex()));
  }
  bool Expanded(const QString& caption) const { return FDialog->tvData->isExpanded(Index(caption)); }
  // The current row is the one selected row, and it is in sight.
  void ExpectShownAndSelected(const QString& caption) const {
    const QModelIndex index = Index(caption);
    EXPECT_EQ(FDialog->tvData->currentIndex(), index);
    EXPECT_EQ(FDialog->tvData->selectionModel()->selectedRows(), QModelIndexList{index});
    const QRect row = FDialog->tvData->visualRect(index);
    EXPECT_FALSE(row.isEmpty()) << caption.toStdString();
    EXPECT_TRUE(FDialog->tvData->viewport()->rect().contains(row)) << caption.toStdString();
  }
  QString Count() const { return FDialog->lblErrorCount->text(); }
};

struct TJumpCase {
  const char* Name;
  bool Backward;
  std::vector<int> Visits;  // the numbers of the too-long documents reached, one per key press
};

class JumpTest : public ErrorNavigationTest, public ::testing::WithParamInterface<TJumpCase> {};

TEST_P(JumpTest, TheKeyGoesRoundTheItemsInErrorInTheTreesOrder) {
  Open(Scattered());
  // Only the root is open; nothing is current yet, so the first key goes to the first (last) one.
  ASSERT_FALSE(Expanded(QStringLiteral("Стройка")));
  for (const int visit : GetParam().Visits) {
    Key(Qt::Key_F8, GetParam().Backward ? Qt::ShiftModifier : Qt::NoModifier);
    ASSERT_EQ(Current(), Long(visit));
    ExpectShownAndSelected(Long(visit));
    EXPECT_TRUE(FDialog->tvData->hasFocus());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, JumpTest,
                         ::testing::Values(TJumpCase{"F8", false, {1, 2, 3, 1, 2}},
                                           TJumpCase{"ShiftF8", true, {3, 2, 1, 3}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ErrorNavigationTest, AJumpOpensOnlyTheFoldersOnItsWayAndPassesFoldersWithErrorsBelow) {
  Open(Scattered());
  Select(Index(QStringLiteral("Стройка")));  // errors below only: not a stop
  Key(Qt::Key_F8);
  EXPECT_EQ(Current(), Long(1));
  EXPECT_TRUE(Expanded(QStringLiteral("Стройка")));
  EXPECT_TRUE(Expanded(QStringLiteral("Объект")));
  EXPECT_FALSE(Expanded(QStringLiteral("Объект 2")));
  EXPECT_FALSE(Expanded(QStringLiteral("Архив")));

  Select(Index(QStringLiteral("Прочее")));  // a sound row: the next one below it, then back above it
  Key(Qt::Key_F8);
  EXPECT_EQ(Current(), Long(3));
  EXPECT_TRUE(Expanded(QStringLiteral("Архив")));
  EXPECT_FALSE(Expanded(QStringLiteral("Объект 2")));
  Select(Index(QStringLiteral("Прочее")));
  Key(Qt::Key_F8, Qt::ShiftModifier);
  EXPECT_EQ(Current(), Long(2));
  ExpectShownAndSelected(Long(2));
}

TEST_F(ErrorNavigationTest, F8AppliesWhatIsTypedBeforeItLooksForTheNextError) {
  Open(Scattered());
  Key(Qt::Key_F8);
  ASSERT_EQ(Current(), Long(1));
  Key(Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(FDialog->tvData->editorOf(Index(Long(1))));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  editor->insert(QStringLiteral("Короткая"));
  Key(Qt::Key_F8);
  EXPECT_FALSE(FDialog->tvData->isEditing());
  EXPECT_EQ(Current(), Long(2));
  EXPECT_EQ(Caption(Item(QStringLiteral("Короткая"))), QStringLiteral("Короткая"));
  EXPECT_EQ(Count(), QStringLiteral("Осталось ошибочных элементов: 2"));
}

TEST_F(ErrorNavigationTest, NoErrorsLeaveTheCurrentRowWhereItIs) {
  Open({Folder(QStringLiteral("Папка"), {Document(QStringLiteral("Смета"))})});
  EXPECT_EQ(Count(), QStringLiteral("Осталось ошибочных элементов: 0"));
  Select(Index(QStringLiteral("Папка")));
  Key(Qt::Key_F8);
  Key(Qt::Key_F8, Qt::ShiftModifier);
  EXPECT_EQ(Current(), QStringLiteral("Папка"));
}

TEST_F(ErrorNavigationTest, TheContextMenuEntriesJumpAsTheKeysDo) {
  Open(Scattered());
  // "Прочее" lies between the second and the third too-long document.
  for (const auto& [action, visit] :
       {std::pair{FDialog->mnuNextError, 3}, std::pair{FDialog->mnuPreviousError, 2}}) {
    // A right click on "Прочее" selects it and opens the menu; the entry is clicked there.
    const QModelIndex other = Index(QStringLiteral("Прочее"));
    FDialog->tvData->scrollTo(other);
    emit FDialog->tvData->customContextMenuRequested(FDialog->tvData->visualRect(other).center());
    ASSERT_TRUE(FDialog->PopupMenu1->isVisible());
    ASSERT_EQ(Current(), QStringLiteral("Прочее"));
    QTest::mouseClick(FDialog->PopupMenu1, Qt::LeftButton, {},
                      FDialog->PopupMenu1->actionGeometry(action).center());
    EXPECT_FALSE(FDialog->PopupMenu1->isVisible());
    EXPECT_EQ(Current(), Long(visit));
    ExpectShownAndSelected(Long(visit));
  }
}

TEST_F(ErrorNavigationTest, TheCountFollowsRenamesReplacesGroupTrimsAndUndos) {
  Open(Scattered());
  const auto count = [](int n) { return QStringLiteral("Осталось ошибочных элементов: %1").arg(n); };
  EXPECT_EQ(Count(), count(3));
  EXPECT_TRUE(FDialog->lblErrorCount->isVisible());

  EditInPlace(QStringLiteral("Смета 1"), QStringLiteral("Смета 2"));  // a duplicate: two more
  EXPECT_EQ(Count(), count(5));
  EditInPlace(Long(2), QStringLiteral("Короткая"));
  EXPECT_EQ(Count(), count(4));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Count(), count(5));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Count(), count(3));

  // "Смета 5" replaced by "Смета 6" in every name: "Смета 50".."Смета 59" stay unique, "Смета 5" and
  // "Смета 6" collide.
  Key(Qt::Key_H, Qt::ControlModifier);
  TdlgReplace* replace = FDialog->replaceWindow();
  ASSERT_NE(replace, nullptr);
  replace->edSrc->setText(QStringLiteral("Смета 5"));
  replace->edDst->setText(QStringLiteral("Смета 6"));
  replace->btnReplaceAll->click();
  ASSERT_EQ(FQuestions.Informations, QStringList{QStringLiteral("Заменено элементов: 11")});
  EXPECT_EQ(Count(), count(5));
  replace->close();

  // The group trim cuts the three long names to 20 characters and renames one of the duplicates.
  QTimer::singleShot(0, FDialog.get(), [] {
    auto* trim = qobject_cast<TdlgTrimLimit*>(QApplication::activeModalWidget());
    if (!trim) return;
    trim->Edit1->setValue(20);
    trim->CheckBox1->setChecked(false);
    trim->Button2->click();
  });
  FDialog->btnGroupTrim->click();
  EXPECT_EQ(Count(), count(0));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Count(), count(5));
}

TEST_F(ErrorNavigationTest, TheHintExplainsTheRowTheKeyboardReaches) {
  Open(Scattered());
  EXPECT_EQ(FDialog->lblHint->text(), kIdleHint);
  Select(FDialog->treeModel()->indexOfItem(0));
  Key(Qt::Key_Down);  // "Стройка": errors below
  EXPECT_EQ(Current(), QStringLiteral("Стройка"));
  EXPECT_EQ(FDialog->lblHint->text(), QStringLiteral("Присутствуют ошибки в подэлементах."));
  Key(Qt::Key_End);  // "Архив", closed: the last row
  Key(Qt::Key_Up);   // "Прочее": no error
  EXPECT_EQ(Current(), QStringLiteral("Прочее"));
  EXPECT_EQ(FDialog->lblHint->text(), kIdleHint);
  Key(Qt::Key_F8);
  EXPECT_EQ(FDialog->lblHint->text(), kTooLongHint.arg(FItems->GetItemUserPathLength(Item(Long(3)))));

  // Fixed, the row it explains has nothing more to say.
  EditInPlace(Long(3), QStringLiteral("Короткая"));
  EXPECT_EQ(FDialog->lblHint->text(), kIdleHint);
}

}  // namespace
