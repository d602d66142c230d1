/*
 * Tests how the converter mirrors its items in a tree view and keeps the view's error marks
 * current. The fixture scans a six-item database, checks every name and fills a fake view. The
 * tests then rename items through UpdateNodeData, which takes a view handle, and compare the item
 * states with the state images the view received. In the view, handle h is node h − 1, so handle 1
 * is the root and handle 5 is item 4.
 */
#include "ConvertTestAccess.h"
#include "FakeTreeView.h"
#include "TestDatabase.h"

#include "convert/ItemNames.h"

#include <gtest/gtest.h>

namespace {

const QString kSep = QString(kPathDelim);

class TreeModelTest : public testing::Test {
 protected:
  void SetUp() override {
    // 1 Объект { 2 Стройка { 3 Смета 1, 4 Смета 2 }, 5 Пусто {} }, 6 Документ
    ScanModel(Convert, {{QStringLiteral("Объект"),
                         5,
                         {{QStringLiteral("Стройка"),
                           2,
                           {Document(QStringLiteral("Смета 1")), Document(QStringLiteral("Смета 2"))}},
                          Folder(QStringLiteral("Пусто"))}},
                        Document(QStringLiteral("Документ"))});
    Convert.CheckAllData(false);
    Convert.InitTreeView(&View);
  }
  // States are read from the converter by item index and marks from the view by node index; here
  // both run from 0 (the root) to 6.
  int State(int index) const { return Convert.GetItemState(index); }
  int Mark(int index) { return View.Item(index).StateImage; }

  TConvert Convert{NewDatabasePath(), QStringLiteral("/c/Out")};
  TFakeTreeView View;
};

TEST_F(TreeModelTest, InitTreeViewMirrorsTheItems) {
  ASSERT_EQ(View.Nodes.size(), 7u);
  EXPECT_EQ(View.Item(0).Text, QStringLiteral("UserDB.kvd"));
  EXPECT_EQ(View.Item(0).Parent, 0u);
  EXPECT_EQ(View.Item(0).Image, 0);
  // Parents are handles, and the kinds 5 and 2 given in SetUp for Объект and Стройка reappear here
  // as their images.
  const std::vector<std::pair<TTreeNodeHandle, int>> parentAndImage{{1, 5}, {2, 2}, {3, 6},
                                                                    {3, 6}, {2, 1}, {1, 6}};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(View.Item(i).Parent, parentAndImage[i - 1].first) << i;
    EXPECT_EQ(View.Item(i).Image, parentAndImage[i - 1].second) << i;
    EXPECT_EQ(View.Item(i).Data, i);
    EXPECT_EQ(View.Item(i).Text, Convert.ItemCaption(i));
    EXPECT_EQ(Mark(i), kNoStateImage);
  }
  EXPECT_EQ(State(0), 0);
}

TEST_F(TreeModelTest, EditDuplicatingASiblingMarksItAndItsAncestors) {
  // This name differs from «Смета 1» only in case and still counts as a duplicate. Both siblings
  // are marked, their ancestors up to the root get esErrorsBelow, and the empty folder stays
  // clear.
  QString name = QStringLiteral("смета 1");
  Convert.UpdateNodeData(View.Nodes.size() >= 5 ? 5 : 0, name);  // handle 5 = item 4
  EXPECT_EQ(State(3), esDuplicateName);
  EXPECT_EQ(State(4), esDuplicateName);
  EXPECT_EQ(State(2), esErrorsBelow);
  EXPECT_EQ(State(1), esErrorsBelow);
  EXPECT_EQ(State(0), esErrorsBelow);
  EXPECT_EQ(State(5), 0);
  for (int i : {0, 1, 2, 3, 4}) EXPECT_EQ(Mark(i), kErrorStateImage) << i;
  for (int i : {5, 6}) EXPECT_EQ(Mark(i), kNoStateImage) << i;
  EXPECT_EQ(Convert.UndoDepth(), 1);

  // A distinct name clears every state and every mark again.
  name = QStringLiteral("Смета 3");
  Convert.UpdateNodeData(5, name);
  for (int i = 0; i <= 6; ++i) {
    EXPECT_EQ(State(i), 0) << i;
    EXPECT_EQ(Mark(i), kNoStateImage) << i;
  }
}

TEST_F(TreeModelTest, TreeShowsDefaultNameForEmptyItemWithoutChangingIt) {
  TConvert convert(NewDatabasePath(), QStringLiteral("/o"));
  ScanModel(convert, {Document(QStringLiteral("::"))});
  TFakeTreeView view;
  convert.InitTreeView(&view);
  EXPECT_EQ(view.Item(1).Text, TConvert::kDefaultName);
  // After the scan the caption of «::» is empty; only the text shown in the view is replaced.
  EXPECT_EQ(convert.ItemCaption(1), QString());
}

TEST_F(TreeModelTest, RefreshTellsTheViewOnlyChangedMarks) {
  const int callsBefore = View.StateImageCalls;
  QString name = QStringLiteral("Документ 2");
  // A valid new name changes no mark, so the view gets no state-image call.
  Convert.UpdateNodeData(7, name);
  EXPECT_EQ(View.StateImageCalls, callsBefore);
  name = QString();
  Convert.UpdateNodeData(7, name);
  EXPECT_EQ(View.StateImageCalls, callsBefore + 2);  // the item and the root
  EXPECT_EQ(State(6), esEmptyName);
  EXPECT_EQ(Mark(0), kErrorStateImage);
}

TEST_F(TreeModelTest, UpdateTreeViewCaptionsCopiesNames) {
  QString name = QStringLiteral("Другое");
  Convert.UpdateItemData(1, name);
  Convert.UpdateTreeViewCaptions();
  EXPECT_EQ(View.Item(1).Text, QStringLiteral("Другое"));
  EXPECT_EQ(View.Item(2).Text, QStringLiteral("Стройка"));
}

TEST_F(TreeModelTest, SecondNodeListLeavesTheRememberedViewAlone) {
  TFakeTreeView other;
  QList<TTreeNodeHandle> nodes;
  Convert.InitTreeView(&other, &nodes);
  EXPECT_EQ(nodes.size(), 7);
  QString name = QStringLiteral("смета 1");
  Convert.UpdateNodeData(5, name);
  // The edit still marks the view given first; the second view keeps its initial marks.
  EXPECT_EQ(Mark(4), kErrorStateImage);
  EXPECT_EQ(other.Item(4).StateImage, kNoStateImage);
}

TEST_F(TreeModelTest, UpdateNodeDataNeedsATreeView) {
  TConvert convert(NewDatabasePath(), QStringLiteral("/o"));
  ScanModel(convert, {Document(QStringLiteral("a"))});
  QString name = QStringLiteral("b");
  EXPECT_THROW(convert.UpdateNodeData(1, name), EConvertException);
  // The throw comes before any undo step is recorded.
  EXPECT_EQ(convert.UndoDepth(), 0);
}

// Marks travel the whole way up a deep chain.
TEST(TreeModelDeep, ChainOfTwoThousandItems) {
  constexpr int kDepth = 2000;
  TConvert convert(NewDatabasePath(), QStringLiteral("/o"));
  // Short identifiers and no target paths: both grow with the depth.
  QStringList raw{QString()};
  // In the raw paths, index 0 is the root, followed by a chain of 2000 nested «a» folders. Two
  // leaves, X1 and X2, sit under the deepest folder and become items 2001 and 2002.
  QString path;
  for (int i = 0; i < kDepth; ++i) {
    path += QStringLiteral("\\a");
    raw.append(path);
  }
  raw.append(path + QStringLiteral("\\X1"));
  raw.append(path + QStringLiteral("\\X2"));
  TConvertTestAccess::LoadRawPaths(convert, raw);
  // Every caption becomes «d», so the two leaves, which are distinct in their raw paths, collide
  // as duplicate names.
  for (int i = 1; i < raw.size(); ++i) TConvertTestAccess::SetCaption(convert, i, QStringLiteral("d"));
  TFakeTreeView view;
  convert.InitTreeView(&view);
  convert.CheckAllData(false);
  convert.UpdateTreeViewState();
  EXPECT_EQ(convert.GetItemState(kDepth + 1), esDuplicateName);
  EXPECT_EQ(convert.GetItemState(kDepth + 2), esDuplicateName);
  // esErrorsBelow reaches the deepest chain item, the first one and the root, across every level
  // in between.
  EXPECT_EQ(convert.GetItemState(kDepth), esErrorsBelow);
  EXPECT_EQ(convert.GetItemState(1), esErrorsBelow);
  EXPECT_EQ(convert.GetItemState(0), esErrorsBelow);
}

}  // namespace
