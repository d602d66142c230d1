/*
 * Checks the undo stack of the conversion model. Each rename through UpdateNodeData pushes one
 * entry. Each Undo must bring back every caption, relative path and item state exactly, while a
 * TModelMirror attached to the model stays in step. StateOf snapshots taken before each edit are
 * compared with the model after each undo. The TrimNames cases check how over-long names are
 * shortened by dropping words or by a hard cut, and that one Undo restores a trimmed name.
 */
#include "ModelMirror.h"
#include "TestDatabase.h"

#include "convert/ItemNames.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

const QString kSep = QString(kPathDelim);

// Snapshot of every item in model order; the defaulted equality compares all three vectors, so a
// difference in any caption, path or state fails the comparison.
struct TModelState {
  std::vector<QString> Paths;
  std::vector<QString> Captions;
  std::vector<int> States;
  friend bool operator==(const TModelState&, const TModelState&) = default;
};

// Index 0 is included, so the top row, which shows the marks for errors below it, is part of every
// snapshot.
TModelState StateOf(const TConversionSession& convert) {
  TModelState state;
  for (int i = 0; i < convert.Model().TotalCount(); ++i) {
    state.Paths.push_back(convert.Model().ItemRelativePath(i));
    state.Captions.push_back(convert.Model().ItemCaption(i));
    state.States.push_back(convert.Model().GetItemState(i));
  }
  return state;
}

class UndoTest : public testing::Test {
 protected:
  void SetUp() override {
    // In model order, index 0 is the top row, 1 is A, 2 a1, 3 a2, 4 B, 5 b1 and 6 c; the tests
    // address items by these numbers.
    ScanModel(Convert,
              {Folder(QStringLiteral("A"), {Document(QStringLiteral("a1")), Document(QStringLiteral("a2"))}),
               Folder(QStringLiteral("B"), {Document(QStringLiteral("b1"))}), Document(QStringLiteral("c"))});
    Convert.CheckNames();
    View = std::make_unique<TModelMirror>(Convert.Model());
  }
  // As the dialog does: the engine renames, the view shows the normalised text.
  void Rename(int index, const QString& name) {
    // The view is compared with value after the call, so whatever text the engine leaves in value
    // is what the view must show.
    QString value = name;
    Convert.Model().UpdateNodeData(index, value);
    EXPECT_EQ(View->Rows[index].Caption, value);
  }

  // A fresh database path per fixture keeps undo stacks and names from carrying over between
  // tests.
  TConversionSession Convert{NewDatabasePath(), QStringLiteral("/c/Out")};
  std::unique_ptr<TModelMirror> View;
};

TEST_F(UndoTest, EmptyStackChangesNothing) {
  // With no edit done, Undo must return false and leave every item as it was.
  const TModelState before = StateOf(Convert);
  EXPECT_FALSE(Convert.Model().Undo());
  EXPECT_EQ(StateOf(Convert), before);
}

TEST_F(UndoTest, EachUndoRevertsOneEdit) {
  // history[k] is the state before edit k + 1; the last edit's result is not stored because the
  // first undo goes back from it to history[3].
  std::vector<TModelState> history{StateOf(Convert)};
  Rename(1, QStringLiteral("Папка"));
  history.push_back(StateOf(Convert));
  // Index 3 is a2, so this collides with its sibling at index 2.
  Rename(3, QStringLiteral("a1"));  // duplicate: marks
  history.push_back(StateOf(Convert));
  // Index 4 is folder B.
  Rename(4, QString());  // empty: marks
  history.push_back(StateOf(Convert));
  Rename(4, QStringLiteral("Б"));
  EXPECT_EQ(Convert.Model().UndoDepth(), 4);
  // Undo runs newest first, so the undo taken at step k must reproduce history[k]; k is streamed
  // to name the step that diverged.
  for (int k = 3; k >= 0; --k) {
    ASSERT_TRUE(Convert.Model().Undo());
    EXPECT_EQ(StateOf(Convert), history[k]) << k;
    EXPECT_EQ(View->Stale(), std::vector<int>());
  }
  EXPECT_FALSE(Convert.Model().Undo());
  // Undoing the folder rename must restore the paths of the folder's children, not only the
  // folder's caption.
  EXPECT_EQ(Convert.Model().ItemRelativePath(2), kSep + QStringLiteral("A") + kSep + QStringLiteral("a1"));
}

TEST_F(UndoTest, UndoRestoresTheTreeMarks) {
  Rename(3, QStringLiteral("a1"));
  // The duplicate under A also marks the top row in the view.
  EXPECT_EQ(View->Rows[0].State, esErrorsBelow);
  ASSERT_TRUE(Convert.Model().Undo());
  // Undo must clear the top row's mark as well as restore the renamed caption.
  EXPECT_EQ(View->Rows[0].State, 0);
  EXPECT_EQ(View->Rows[3].Caption, QStringLiteral("a2"));
  EXPECT_EQ(Convert.Model().GetItemState(0), 0);
}

TEST_F(UndoTest, DeepStackOfRandomEditsRestoresEveryState) {
  // A fixed seed makes the 300 edits the same on every run.
  QRandomGenerator random(7);
  std::vector<TModelState> history;
  for (int step = 0; step < 300; ++step) {
    history.push_back(StateOf(Convert));
    // The range is 1 to TotalCount() - 1, which is 1 to 6 here, so the top row is never renamed.
    const int index = 1 + static_cast<int>(random.bounded(Convert.Model().TotalCount() - 1));
    // Only four texts, n0 to n3, so repeated and colliding names occur and marks come and go.
    Rename(index, QStringLiteral("n%1").arg(random.bounded(4)));
  }
  EXPECT_EQ(Convert.Model().UndoDepth(), 300);
  while (!history.empty()) {
    ASSERT_TRUE(Convert.Model().Undo());
    ASSERT_EQ(StateOf(Convert), history.back()) << history.size();
    ASSERT_EQ(View->Stale(), std::vector<int>());
    history.pop_back();
  }
  EXPECT_FALSE(Convert.Model().Undo());
}

TEST(TrimNames, DropsLastWordWhenThatIsEnough) {
  const QString name = QStringLiteral("Локальная смета на строительство объекта");
  // Document path = 208 + 1 + 40 = 249, one more than allowed below a six-character output folder.
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  ScanModel(convert, {Folder(QString(207, u'f'), {Document(name)})});
  convert.CheckNames();
  // The 40-character name is one over; dropping the last word leaves 32 characters and a path of
  // 241.
  ASSERT_EQ(convert.Model().GetItemState(2), esPathTooLong);
  EXPECT_EQ(convert.Model().TrimNames(20, false), 1);
  EXPECT_EQ(convert.Model().ItemCaption(2), QStringLiteral("Локальная смета на строительство"));
  EXPECT_EQ(convert.Model().ItemRelativePath(2),
            kSep + QString(207, u'f') + kSep + convert.Model().ItemCaption(2));
  EXPECT_EQ(convert.Model().GetItemState(2), 0);
  EXPECT_EQ(convert.Model().ItemCaption(1), QString(207, u'f'));  // folders with children are never trimmed
  // The trim is on the undo stack, so one Undo brings back the full name.
  ASSERT_TRUE(convert.Model().Undo());
  EXPECT_EQ(convert.Model().ItemCaption(2), name);
}

TEST(TrimNames, CutsHardAtLimitWhenWordsAreNotEnough) {
  const QString name = QStringLiteral("Локальная смета на строительство объекта");
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  // 1 + 219 + 1 = 221 leaves room for 27 characters: dropping one word still gives 32, dropping
  // two gives 18, below the 20 passed, so the name is cut hard at 20.
  ScanModel(convert, {Folder(QString(219, u'f'), {Document(name)})});
  EXPECT_EQ(convert.Model().TrimNames(20, false), 1);
  EXPECT_EQ(convert.Model().ItemCaption(2), QStringLiteral("Локальная смета на с"));
}

TEST(TrimNames, KeepsNameWhenEvenTheCutLeavesPathTooLong) {
  const QString name = QStringLiteral("Локальная смета на строительство объекта");
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  // 1 + 229 + 1 + 20 = 251, still over the 248 allowed even after the hard cut.
  ScanModel(convert, {Folder(QString(229, u'f'), {Document(name)})});
  // With true, a name is left alone when even the cut would not bring its path within the limit,
  // and nothing is counted.
  EXPECT_EQ(convert.Model().TrimNames(20, true), 0);
  EXPECT_EQ(convert.Model().ItemCaption(2), name);
  EXPECT_EQ(convert.Model().GetItemState(2), esPathTooLong);
  // With false, the cut is made anyway and the item keeps its too-long mark.
  EXPECT_EQ(convert.Model().TrimNames(20, false), 1);
  EXPECT_EQ(convert.Model().ItemCaption(2), QStringLiteral("Локальная смета на с"));
  EXPECT_EQ(convert.Model().GetItemState(2), esPathTooLong);
  EXPECT_EQ(convert.Model().UndoDepth(), 2);
}

TEST(TrimNames, CountsDuplicatesItRenames) {
  // Both names shorten to the same text; the second becomes a copy, and both changes are counted.
  const QString first = QStringLiteral("Смета на строительство дома номер один");
  const QString second = QStringLiteral("Смета на строительство дома номер два");
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  // 1 + 214 + 1 = 216, and names of 38 and 37 characters put both documents over; cut to 27 words'
  // worth, both become the same text.
  ScanModel(convert, {Folder(QString(214, u'f'), {Document(first), Document(second)})});
  TModelMirror view(convert.Model());
  EXPECT_EQ(convert.Model().TrimNames(27, false), 2);
  EXPECT_EQ(convert.Model().ItemCaption(2), QStringLiteral("Смета на строительство дома"));
  EXPECT_EQ(convert.Model().ItemCaption(3), QStringLiteral("Смета на строительство дома копия (1)"));
  EXPECT_EQ(view.Rows[3].Caption, convert.Model().ItemCaption(3));
  // The mirror must also receive the suffixed caption.
  EXPECT_EQ(view.Stale(), std::vector<int>());
}

TEST(TrimNames, ShortensNamesTooLongForTheFileSystem) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  // A document with no folder above it, whose 141-character name is itself too long.
  ScanModel(convert, {Document(QString(60, u'ж') + u' ' + QString(80, u'ж'))});
  convert.CheckNames();
  EXPECT_EQ(convert.Model().GetItemState(1), esPathTooLong);
  EXPECT_EQ(convert.Model().TrimNames(50, false), 1);
  // Dropping the last word leaves 60 characters, which is enough, so no hard cut to 50 is made.
  EXPECT_EQ(convert.Model().ItemCaption(1), QString(60, u'ж'));
  EXPECT_EQ(convert.Model().GetItemState(1), 0);
}

TEST(TrimNames, LeavesNoTrailingFullStop) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/c/Out"));
  // The name has no space to cut at, so it is cut hard at 10, giving "abcdefghi."; the final full
  // stop is then removed.
  ScanModel(convert, {Folder(QString(225, u'f'), {Document(QStringLiteral("abcdefghi.klmnopqrstuvwxyz"))})});
  EXPECT_EQ(convert.Model().TrimNames(10, false), 1);
  EXPECT_EQ(convert.Model().ItemCaption(2), QStringLiteral("abcdefghi"));
}

}  // namespace
