// The replace window: search with and without case, replace one, replace all, no wrap-around, and one
// window at a time that goes with the correction dialog.
#include "CorrectionFixture.h"

#include "app/DlgReplace.h"
#include "app/ItemTreeModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Items come from a flat list of documents numbered 1, 2, … in list order, which the Caption(n)
// checks rely on. The replace window opened by Ctrl+H is kept in FReplace.
class ReplaceTest : public CorrectionTest {
 protected:
  // Opens the dialog on the names (documents at the top level) and the replace window by Ctrl+H.
  void OpenReplace(const QStringList& names) {
    std::vector<TModelNode> items;
    for (const QString& name : names) items.push_back(Document(name));
    Open(items);
    Key(Qt::Key_H, Qt::ControlModifier);
    FReplace = FDialog->replaceWindow();
    ASSERT_NE(FReplace, nullptr);
  }
  void Search(const QString& text) {
    FReplace->edSrc->clear();
    FReplace->edSrc->insert(text);
  }
  // The name whose row is current, and the text selected in its open editor.
  QString Current() const {
    // The text of the item behind the tree's current row.
    return FDialog->treeModel()->itemText(TItemTreeModel::item(FDialog->tvData->currentIndex()));
  }
  QString SelectedInEditor() const {
    auto* editor = qobject_cast<QLineEdit*>(FDialog->tvData->editorOf(FDialog->tvData->currentIndex()));
    // A marker string when no editor is open, so a failed comparison still shows a readable value.
    return editor ? editor->selectedText() : QStringLiteral("<no editor>");
  }

  TdlgReplace* FReplace = nullptr;
};

TEST_F(ReplaceTest, TypingEnablesTheButtonsAndClearingDisablesThem) {
  OpenReplace({QStringLiteral("Смета")});
  // The enabled states of Find, Replace and Replace all, in that order, for one comparison.
  const auto enabled = [this] {
    return QList<bool>{FReplace->btnFind->isEnabled(), FReplace->btnReplace->isEnabled(),
                       FReplace->btnReplaceAll->isEnabled()};
  };
  EXPECT_EQ(enabled(), (QList<bool>{false, false, false}));
  Search(QStringLiteral("С"));
  EXPECT_EQ(enabled(), (QList<bool>{true, true, true}));
  FReplace->edSrc->clear();
  EXPECT_EQ(enabled(), (QList<bool>{false, false, false}));
}

class CaseTest : public ReplaceTest, public ::testing::WithParamInterface<bool> {};

// Only the first of the two names holds the text. With case matching on, "смета" misses "СМЕТА"
// and an information reports the miss.
TEST_P(CaseTest, SearchFindsTheFirstTopLevelItemIgnoringCaseUnlessAsked) {
  OpenReplace({QStringLiteral("Локальная СМЕТА"), QStringLiteral("Другое")});
  FReplace->cbMathCase->setChecked(GetParam());
  Search(QStringLiteral("смета"));
  FReplace->btnFind->click();
  if (GetParam()) {
    EXPECT_EQ(FQuestions.Informations, QStringList{QStringLiteral("Не могу найти: смета")});
  } else {
    EXPECT_TRUE(FQuestions.Informations.isEmpty());
    EXPECT_EQ(Current(), QStringLiteral("Локальная СМЕТА"));
    // The match is left selected in an editor opened on its row.
    EXPECT_EQ(SelectedInEditor(), QStringLiteral("СМЕТА"));
  }
}

INSTANTIATE_TEST_SUITE_P(MatchCase, CaseTest, ::testing::Bool());

TEST_F(ReplaceTest, ReplacingByNothingGivesTheNormalisedName) {
  // Replacing "копия" by nothing leaves "Смета  (1)" with two spaces. The stored name has them
  // reduced to one.
  OpenReplace({QStringLiteral("Другое"), QStringLiteral("Смета копия (1)")});
  Search(QStringLiteral("копия"));
  FReplace->btnFind->click();
  ASSERT_EQ(Current(), QStringLiteral("Смета копия (1)"));
  FReplace->btnReplace->click();
  EXPECT_EQ(Caption(2), QStringLiteral("Смета (1)"));
  EXPECT_EQ(Current(), QStringLiteral("Смета (1)"));
  EXPECT_FALSE(FDialog->tvData->isEditing());  // the editor did not write the old text back
  EXPECT_EQ(FItems->UndoDepth(), 1);
}

// Find moves forward to each match. Every miss past the last one informs again and leaves the
// current row where it was.
TEST_F(ReplaceTest, FindNextStopsAtTheLastMatch) {
  OpenReplace({QStringLiteral("Смета 1"), QStringLiteral("Другое"), QStringLiteral("Смета 2")});
  Search(QStringLiteral("Смета"));
  FReplace->btnFind->click();
  EXPECT_EQ(Current(), QStringLiteral("Смета 1"));
  FReplace->btnFind->click();
  EXPECT_EQ(Current(), QStringLiteral("Смета 2"));
  FReplace->btnFind->click();
  EXPECT_EQ(FQuestions.Informations, QStringList{QStringLiteral("Не могу найти: Смета")});
  EXPECT_EQ(Current(), QStringLiteral("Смета 2"));
  FReplace->btnFind->click();  // still no wrap-around
  EXPECT_EQ(FQuestions.Informations.size(), 2);
  EXPECT_EQ(Current(), QStringLiteral("Смета 2"));
  EXPECT_EQ(FItems->UndoDepth(), 0);  // looking renames nothing
}

TEST_F(ReplaceTest, ReplaceAllRenamesEveryMatchAsOneUndoStepEach) {
  // Case is ignored here too, so "копия В" matches "Копия ". Each of the three renames is its own
  // undo step, undone from the last renamed item backwards.
  OpenReplace({QStringLiteral("Копия А"), QStringLiteral("Другое"), QStringLiteral("Копия Б"),
               QStringLiteral("копия В")});
  Search(QStringLiteral("Копия "));
  FReplace->btnReplaceAll->click();
  EXPECT_EQ(FQuestions.Informations, QStringList{QStringLiteral("Заменено элементов: 3")});
  EXPECT_EQ(
      (QStringList{Caption(1), Caption(2), Caption(3), Caption(4)}),
      (QStringList{QStringLiteral("А"), QStringLiteral("Другое"), QStringLiteral("Б"), QStringLiteral("В")}));
  EXPECT_EQ(FItems->UndoDepth(), 3);
  // Focus goes back to the tree so that Ctrl+Z reaches the dialog's shortcut rather than the
  // replace window.
  FDialog->tvData->setFocus();
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Caption(4), QStringLiteral("копия В"));
  EXPECT_EQ(Caption(3), QStringLiteral("Б"));
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ((QStringList{Caption(1), Caption(3)}),
            (QStringList{QStringLiteral("Копия А"), QStringLiteral("Копия Б")}));
  EXPECT_EQ(FItems->UndoDepth(), 0);
}

TEST_F(ReplaceTest, AReplacementThatDuplicatesASiblingIsMarked) {
  // Renaming "Смета 2" to "Смета 1" marks the first item with the error colour and enables
  // btnNext.
  OpenReplace({QStringLiteral("Смета 1"), QStringLiteral("Смета 2")});
  Search(QStringLiteral("2"));
  FReplace->edDst->setText(QStringLiteral("1"));
  FReplace->btnReplaceAll->click();
  EXPECT_EQ(Caption(2), QStringLiteral("Смета 1"));
  EXPECT_EQ(FDialog->treeModel()->indexOfItem(1).data(Qt::BackgroundRole).value<QColor>(),
            TItemTreeModel::kErrorColor);
  EXPECT_TRUE(FDialog->btnNext->isEnabled());
}

// A second Ctrl+H reuses the open window rather than making another.
TEST_F(ReplaceTest, OneWindowAtATimeThatGoesWithTheDialog) {
  OpenReplace({QStringLiteral("Смета")});
  Key(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(FDialog->replaceWindow(), FReplace);
  EXPECT_EQ(FDialog->findChildren<TdlgReplace*>().size(), 1);

  QPointer<TdlgReplace> window(FReplace);
  FReplace->btnCancel->click();
  // Cancel schedules the window's deletion, so the deferred deletes run before the pointer is
  // checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(FDialog->replaceWindow(), nullptr);

  FDialog->tvData->setFocus();
  Key(Qt::Key_H, Qt::ControlModifier);
  window = FDialog->replaceWindow();
  ASSERT_FALSE(window.isNull());
  // Destroying the dialog also destroys a replace window opened from it.
  FDialog.reset();
  EXPECT_TRUE(window.isNull());
}

}  // namespace
