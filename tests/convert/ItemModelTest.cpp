/*
 * Tests TItemModel, the item tree that a database scan fills. They cover the order, parents and
 * kinds of the items, the state marks set when names clash or are empty, and how esErrorsBelow
 * climbs to every ancestor. They also cover deep chains, raw paths rebuilt from the items, and
 * items added one by one as a walk meets them. Change notices are checked through TModelMirror:
 * LastNotice gives the indexes the model reported, and an empty Stale() shows that the notice
 * covered every row that changed.
 */
#include "ModelMirror.h"
#include "TestDatabase.h"

#include "convert/ItemNames.h"

#include <gtest/gtest.h>

namespace {

using Indexes = std::vector<int>;

class ItemModelTest : public testing::Test {
 protected:
  // Depth-first scan indexes: 0 is the root, 1 Объект (kind 5), 2 Стройка, 3 and 4 the two Смета
  // documents, 5 Пусто, 6 Документ.
  void SetUp() override {
    // 1 Объект { 2 Стройка { 3 Смета 1, 4 Смета 2 }, 5 Пусто {} }, 6 Документ
    ScanModel(Convert, {{QStringLiteral("Объект"),
                         5,
                         {{QStringLiteral("Стройка"),
                           2,
                           {Document(QStringLiteral("Смета 1")), Document(QStringLiteral("Смета 2"))}},
                          Folder(QStringLiteral("Пусто"))}},
                        Document(QStringLiteral("Документ"))});
    // This first check runs before any view is attached, and every state starts at 0, as
    // ExposesTheTreeInScanOrder asserts.
    Convert.CheckNames();
  }
  int State(int index) const { return Model().GetItemState(index); }
  TItemModel& Model() { return Convert.Model(); }
  const TItemModel& Model() const { return Convert.Model(); }

  // Each fixture gets a fresh database path; the six-character output folder counts toward every
  // user path length.
  TConversionSession Convert{NewDatabasePath(), QStringLiteral("/c/Out")};
};

TEST_F(ItemModelTest, ExposesTheTreeInScanOrder) {
  ASSERT_EQ(Model().TotalCount(), 7);
  EXPECT_EQ(Model().RootCaption(), QStringLiteral("UserDB.kvd"));
  EXPECT_EQ(Model().Parent(0), TItemTree::kNoParent);
  EXPECT_EQ(Model().ItemKind(0), 0);
  // Pairs of (parent, kind) for items 1 to 6; for example, item 3 is a Смета document, kind 6,
  // below Стройка at index 2.
  const std::vector<std::pair<int, int>> parentAndKind{{0, 5}, {1, 2}, {2, 6}, {2, 6}, {1, 1}, {0, 6}};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(Model().Parent(i), parentAndKind[i - 1].first) << i;
    EXPECT_EQ(Model().ItemKind(i), parentAndKind[i - 1].second) << i;
    EXPECT_EQ(State(i), 0) << i;
  }
  const auto children = [&](int index) {
    const std::span<const int> span = Model().Children(index);
    return Indexes(span.begin(), span.end());
  };
  EXPECT_EQ(children(0), Indexes({1, 6}));
  EXPECT_EQ(children(1), Indexes({2, 5}));
  EXPECT_EQ(children(2), Indexes({3, 4}));
  EXPECT_EQ(children(5), Indexes());
  EXPECT_EQ(Model().ItemCaption(4), QStringLiteral("Смета 2"));
  // Output folder plus each element with its separator: 6 + 7 + 8 + 8 = 29.
  EXPECT_EQ(Model().GetItemUserPathLength(4), 6 + 7 + 8 + 8);  // "/c/Out", "/Объект", "/Стройка", "/Смета 2"
  EXPECT_EQ(State(0), 0);
}

TEST_F(ItemModelTest, EditDuplicatingASiblingMarksItAndItsAncestors) {
  TModelMirror view(Model());
  QString name = QStringLiteral("смета 1");
  // The lowercase name matches item 3 only when case is ignored, so both siblings get
  // esDuplicateName and their ancestors 2, 1 and 0 get esErrorsBelow. The notice lists those five
  // indexes in ascending order, and one undo step is recorded.
  Model().UpdateNodeData(4, name);
  EXPECT_EQ(State(3), esDuplicateName);
  EXPECT_EQ(State(4), esDuplicateName);
  EXPECT_EQ(State(2), esErrorsBelow);
  EXPECT_EQ(State(1), esErrorsBelow);
  EXPECT_EQ(State(0), esErrorsBelow);
  EXPECT_EQ(State(5), 0);
  EXPECT_EQ(view.LastNotice(), Indexes({0, 1, 2, 3, 4}));
  EXPECT_EQ(view.Stale(), Indexes());
  EXPECT_EQ(Model().UndoDepth(), 1);

  name = QStringLiteral("Смета 3");
  // A distinct name clears every mark. The same five indexes are reported again because each of
  // their states went back to 0.
  Model().UpdateNodeData(4, name);
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(State(i), 0) << i;
  EXPECT_EQ(view.LastNotice(), Indexes({0, 1, 2, 3, 4}));
  EXPECT_EQ(view.Stale(), Indexes());
}

TEST_F(ItemModelTest, EmptyNameStaysEmptyUntilTheFirstCheck) {
  // A separate session, because the fixture's tree is already checked. "::" normalizes to an empty
  // caption.
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/o"));
  ScanModel(convert, {Document(QStringLiteral("::"))});
  EXPECT_EQ(convert.Model().ItemCaption(1), QString());
  convert.CheckNames();
  EXPECT_EQ(convert.Model().ItemCaption(1), TItemModel::kDefaultName);
}

TEST_F(ItemModelTest, NoticeListsOnlyWhatChanged) {
  TModelMirror view(Model());
  QString name = QStringLiteral("Документ 2");
  // A rename that clashes with nothing changes only the item itself, so the notice holds one
  // index.
  Model().UpdateNodeData(6, name);
  EXPECT_EQ(view.LastNotice(), Indexes({6}));
  name = QString();
  // An empty name marks the item esEmptyName, and its only ancestor, the root, gets esErrorsBelow.
  Model().UpdateNodeData(6, name);
  EXPECT_EQ(view.LastNotice(), Indexes({0, 6}));  // the item and the root
  EXPECT_EQ(State(6), esEmptyName);
  EXPECT_EQ(State(0), esErrorsBelow);
  EXPECT_EQ(view.Stale(), Indexes());
  const size_t notices = view.Notices.size();
  // Rechecking without renaming changes no state and so sends no notice.
  Model().CheckAllData(false);
  EXPECT_EQ(view.Notices.size(), notices);  // nothing changed, nothing reported
}

TEST_F(ItemModelTest, RenamedFolderReportsThePathsBelowIt) {
  TModelMirror view(Model());
  QString name = QStringLiteral("Другое");
  // A folder's new name changes the target path of every item below it, so items 1 to 5 are
  // reported. Item 6 lies outside the subtree and is not.
  Model().UpdateItemData(1, name);
  EXPECT_EQ(view.LastNotice(), Indexes({1, 2, 3, 4, 5}));
  EXPECT_EQ(view.Rows[1].Caption, QStringLiteral("Другое"));
  EXPECT_EQ(view.Rows[2].Caption, QStringLiteral("Стройка"));
  EXPECT_EQ(view.Stale(), Indexes());
}

TEST_F(ItemModelTest, UpdateNodeDataNeedsAView) {
  QString name = QStringLiteral("b");
  // Without an attached view the edit throws and records no undo step. With a view, index 7 is
  // past TotalCount and throws the same way.
  EXPECT_THROW(Model().UpdateNodeData(1, name), EConvertException);
  EXPECT_EQ(Model().UndoDepth(), 0);
  TModelMirror view(Model());
  EXPECT_THROW(Model().UpdateNodeData(7, name), EConvertException);
  EXPECT_EQ(Model().UndoDepth(), 0);
}

// Marks travel the whole way up a deep chain.
TEST(ItemModelDeep, ChainOfTwoThousandItems) {
  // Root, 2000 chained folders, then two leaves below the deepest one: kDepth + 3 items.
  constexpr int kDepth = 2000;
  TItemModel model(QStringLiteral("/o"));
  // Short identifiers and names: raw and target paths grow with the depth (the deep ones are too long).
  QStringList raw{QString()};
  QString path;
  for (int i = 0; i < kDepth; ++i) {
    path += QStringLiteral("\\a");
    raw.append(path);
  }
  raw.append(path + QStringLiteral("\\X1"));
  raw.append(path + QStringLiteral("\\X2"));
  model.LoadRawPaths(raw);
  // Every item gets kind 1 and the name "d", so each chain item has no sibling, while the two
  // leaves at kDepth + 1 and kDepth + 2 clash.
  for (int i = 1; i < raw.size(); ++i) model.SetItem(i, 1, QStringLiteral("d"));
  model.AttachView();
  model.CheckAllData(false);
  // Each "/d" adds two characters, so only items deep in the chain pass the kind-1 limit. Item 1
  // ("/o/d") is only marked esErrorsBelow.
  EXPECT_EQ(model.GetItemState(kDepth + 1), esDuplicateName | esPathTooLong);
  EXPECT_EQ(model.GetItemState(kDepth + 2), esDuplicateName | esPathTooLong);
  EXPECT_EQ(model.GetItemState(kDepth), esErrorsBelow | esPathTooLong);
  EXPECT_EQ(model.GetItemState(1), esErrorsBelow);
  EXPECT_EQ(model.GetItemState(0), esErrorsBelow);
}

// Raw paths are built from the items' names when asked for: every path given comes back exactly, also
// those that do not continue their parent's (a trailing separator, an orphan, a path without separators).
TEST(ItemModelRawPaths, EveryRawPathGivenComesBackExactly) {
  // Index 3 ends with a separator, 4 has an empty segment, 5 has no earlier ancestor, and 6 has no
  // separator at all.
  const QStringList raw{QString(),           "\\A",  "\\A\\B", "\\A\\B\\",  "\\A\\B\\\\C",
                        "\\X\\orphan\\deep", "bare", "\\A\\D", "\\A\\D\\E", "\\F"};
  TItemModel model(QStringLiteral("/o"));
  model.LoadRawPaths(raw);
  ASSERT_EQ(model.TotalCount(), raw.size());
  for (int i = 0; i < raw.size(); ++i) EXPECT_EQ(model.ItemRawPath(i), raw[i]) << i;
  // "\A\D\E" finds "\A\D" at index 7 as its parent, even after the odd entries before it.
  EXPECT_EQ(model.Parent(8), 7);
  EXPECT_EQ(model.ItemElementName(8), u"E");
  // An orphan's and a bare path's element is the text after the last separator, or the whole path
  // when there is none.
  EXPECT_EQ(model.ItemElementName(5), u"deep");
  EXPECT_EQ(model.ItemElementName(6), u"bare");
}

// Items handed over as a walk meets them: raw and target paths follow from the parent, and the
// parents and children are the ones given, even where raw paths alone would say otherwise.
TEST(ItemModelWalk, ItemsFromAWalkKeepTheirParents) {
  const QString kSep(kPathDelim);
  TItemModel model(QStringLiteral("/o"));
  // StartItems begins a walk, and each AddItem(parent, element, kind, description) returns the new
  // item's index. AnalyzeNames finishes the walk.
  model.StartItems();
  EXPECT_EQ(model.AddItem(0, QStringLiteral("A"), 1, QStringLiteral("Папка")), 1);
  EXPECT_EQ(model.AddItem(1, QStringLiteral("B"), 6, QStringLiteral("Смета: 1")), 2);
  // Item 3 has the same element "A" as item 1, but it stays a child of the root because its parent
  // is given.
  EXPECT_EQ(model.AddItem(0, QStringLiteral("A"), 6, QStringLiteral("Второй")), 3);
  // Added after item 3 but below item 1, so item 1's children are 2 and 4, in the order they were
  // added.
  EXPECT_EQ(model.AddItem(1, QStringLiteral("C"), 6, QStringLiteral("Поздний")), 4);
  model.AnalyzeNames();
  ASSERT_EQ(model.TotalCount(), 5);
  EXPECT_EQ(model.ItemRawPath(2), QStringLiteral("\\A\\B"));
  EXPECT_EQ(model.ItemRawPath(4), QStringLiteral("\\A\\C"));
  EXPECT_EQ(model.ItemRawPath(3), QStringLiteral("\\A"));
  EXPECT_EQ(model.ItemElementName(4), u"C");
  EXPECT_EQ(model.ItemKind(2), 6);
  EXPECT_EQ(model.Parent(4), 1);
  EXPECT_EQ(model.Parent(3), 0);
  EXPECT_EQ(std::vector<int>(model.Children(0).begin(), model.Children(0).end()), (Indexes{1, 3}));
  EXPECT_EQ(std::vector<int>(model.Children(1).begin(), model.Children(1).end()), (Indexes{2, 4}));
  EXPECT_EQ(model.ItemRelativePath(4), kSep + QStringLiteral("Папка") + kSep + QStringLiteral("Поздний"));
  // The caption is the normalized description: the colon is replaced, so the target path differs
  // from the raw text.
  EXPECT_EQ(model.ItemCaption(2), NormalizeName(QStringLiteral("Смета: 1")));
  EXPECT_EQ(model.ItemRelativePath(2), kSep + QStringLiteral("Папка") + kSep + model.ItemCaption(2));
  EXPECT_NO_THROW(model.AttachView());
}

}  // namespace
