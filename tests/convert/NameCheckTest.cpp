/*
 * Tests name checking over scanned databases. It covers target paths below the output folder, path
 * limits that depend on the item kind, the recommended trimmed name length, and the UTF-8 byte
 * limit. It also covers how clashing siblings are renamed with a " копия (n)" suffix on a check
 * made before a view is attached, but only marked once a view exists. Most tests build a database
 * through ScanModel on a fresh path. Unscanned opens nothing and serves tests that load the model
 * directly or need a check without a database.
 */
#include "TestDatabase.h"

#include "convert/ItemNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kOut = QStringLiteral("/c/Out");  // six characters, like «C:\Out»
const QString kSep = QString(kPathDelim);

// Each name is preceded by the separator, so an empty list gives an empty path and one name gives
// "/name".
QString Path(std::initializer_list<QString> names) {
  QString path;
  for (const QString& name : names) path += kSep + name;
  return path;
}

TModelNode Item(QString name, int kind, std::vector<TModelNode> children = {}) {
  return {std::move(name), kind, std::move(children)};
}

class NameCheckTest : public testing::Test {
 protected:
  void Load(const std::vector<TModelNode>& items) { ScanModel(Convert, items); }
  // Sessions of tests that do not read a database.
  TConversionSession Unscanned{QStringLiteral("/data/UserDB.kvd"), kOut};
  int State(int index) const { return Convert.Model().GetItemState(index); }

  TConversionSession Convert{NewDatabasePath(), kOut};
};

TEST_F(NameCheckTest, ScanAnalysisBuildsTargetPaths) {
  Load({Folder(QStringLiteral("A"), {Document(QStringLiteral("d")), Folder(QStringLiteral("B"))})});
  ASSERT_EQ(Convert.Model().TotalCount(), 4);
  // The root's relative path is empty, and its user path is the output folder itself.
  EXPECT_EQ(Convert.Model().ItemRelativePath(0), QString());
  EXPECT_EQ(Convert.Model().ItemRelativePath(1), Path({QStringLiteral("A")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(2), Path({QStringLiteral("A"), QStringLiteral("d")}));
  EXPECT_EQ(Convert.Model().ItemCaption(3), QStringLiteral("B"));
  EXPECT_EQ(Convert.Model().GetItemUserPath(3), kOut + Path({QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(Convert.Model().GetItemUserPath(0), kOut);
}

TEST_F(NameCheckTest, OutputFolderTrailingSeparatorIsDropped) {
  // The output folder's trailing separator is removed, so the root's user path length is 6, not 7.
  TConversionSession convert(NewDatabasePath(), kOut + kSep);
  ScanModel(convert, {Folder(QStringLiteral("A"), {Document(QStringLiteral("B"))})});
  EXPECT_EQ(convert.Model().GetItemUserPath(2), kOut + Path({QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(convert.Model().GetItemUserPath(0), kOut);
  EXPECT_EQ(convert.Model().GetItemUserPathLength(0), 6);
}

TEST_F(NameCheckTest, LineBreakInFolderNameChangesPathsBelow) {
  // The line break normalizes to a space, and the new name carries into the paths of both levels
  // below.
  Load({Folder(QStringLiteral("Смета\r\nвторая"),
               {Folder(QStringLiteral("B"), {Document(QStringLiteral("d"))})})});
  EXPECT_EQ(Convert.Model().ItemCaption(1), QStringLiteral("Смета вторая"));
  EXPECT_EQ(Convert.Model().ItemRelativePath(1), Path({QStringLiteral("Смета вторая")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(3),
            Path({QStringLiteral("Смета вторая"), QStringLiteral("B"), QStringLiteral("d")}));
}

struct TLimitCase {
  int Kind;
  int PathLength;
  bool TooLong;
};

class PathLimitTest : public NameCheckTest, public testing::WithParamInterface<TLimitCase> {};

TEST_P(PathLimitTest, LimitDependsOnKind) {
  // A name of PathLength − 1 characters plus its leading separator gives a relative path of
  // exactly PathLength.
  Load({Item(QString(GetParam().PathLength - 1, u'a'), GetParam().Kind)});
  ASSERT_EQ(Convert.Model().ItemRelativePath(1).size(), GetParam().PathLength);
  Convert.CheckNames();
  EXPECT_EQ(State(1), GetParam().TooLong ? esPathTooLong : 0);
}

// With a six-character output folder, kinds 6 and 0 allow a relative path of 248 characters and
// kind 1 allows 234; kinds 5 and 11 fail at the lengths shown.
INSTANTIATE_TEST_SUITE_P(OutputFolderOfSix, PathLimitTest,
                         testing::Values(TLimitCase{6, 248, false}, TLimitCase{6, 249, true},
                                         TLimitCase{1, 234, false}, TLimitCase{1, 235, true},
                                         TLimitCase{5, 235, true}, TLimitCase{0, 248, false},
                                         TLimitCase{0, 249, true}, TLimitCase{11, 249, true}));

TEST_F(NameCheckTest, CheckPassesOnlyWhenNothingIsTooLong) {
  // 247 + 1 = 248 for the document and 233 + 1 = 234 for the folder: both sit exactly at their
  // limits.
  Load({Document(QString(247, u'a')), Folder(QString(233, u'b'))});
  EXPECT_TRUE(Convert.CheckNames());
  TConversionSession tooLong(NewDatabasePath(), kOut);
  ScanModel(tooLong, {Document(QString(300, u'a'))});
  EXPECT_FALSE(tooLong.CheckNames());
  EXPECT_EQ(tooLong.Model().GetItemState(1), esPathTooLong);
}

TEST_F(NameCheckTest, ItemWithoutPropertyStreams) {
  TModelNode bare = Folder(QStringLiteral("ignored"), {Document(QStringLiteral("d"))});
  // Without property streams the item becomes kind 0 with the default name, even though it was
  // built as a folder, and its child's path uses that name.
  bare.NoProperties = true;
  Load({bare});
  EXPECT_EQ(Convert.Model().ItemKind(1), 0);
  EXPECT_EQ(Convert.Model().ItemCaption(1), TItemModel::kDefaultName);
  EXPECT_EQ(Convert.Model().ItemRelativePath(2), Path({TItemModel::kDefaultName, QStringLiteral("d")}));
  EXPECT_TRUE(Convert.CheckNames());
}

// A kind-0 parent may have a path of up to 248 characters, so a 30-character name below it can
// exceed the limit by any amount.
TModelNode DocumentExceedingBy(int excess, int nameLength = 30) {
  // For excess 25 and a 30-character name, the parent name is 248 + 25 − 30 − 2 = 241. The parent
  // path is 242, within kind 0's 248, and the child's is 242 + 1 + 30 = 273, which is 25 over.
  const int parentNameLength = 248 + excess - nameLength - 2;
  return Item(QString(parentNameLength, u'p'), 0, {Document(QString(nameLength, u'n'))});
}

TEST_F(NameCheckTest, TrimRecommendationIgnoresShortRemainders) {
  Load({DocumentExceedingBy(25)});
  Convert.CheckNames();
  // The kind-0 parent fits, so it only carries esErrorsBelow for its child.
  EXPECT_EQ(State(1), esErrorsBelow);
  EXPECT_EQ(State(2), esPathTooLong);
  // Cutting 25 characters leaves 5 of the 30, fewer than ten, so no trim length is recommended.
  EXPECT_EQ(Convert.Model().TrimFileNameLength(), 0);
}

TEST_F(NameCheckTest, TrimRecommendationIsSmallestRemainderOfTenOrMore) {
  Load({DocumentExceedingBy(15)});
  Convert.CheckNames();
  // Excess 15 leaves 15 characters, which is ten or more, so 15 is recommended.
  EXPECT_EQ(Convert.Model().TrimFileNameLength(), 15);

  TConversionSession several(NewDatabasePath(), kOut);
  ScanModel(several, {DocumentExceedingBy(15), DocumentExceedingBy(25), DocumentExceedingBy(18),
                      DocumentExceedingBy(10)});
  several.CheckNames();
  // Remainders are 15, 5, 12 and 20. Five is below ten and ignored, so the smallest of the rest,
  // 12, is recommended.
  EXPECT_EQ(several.Model().TrimFileNameLength(), 12);
}

TEST_F(NameCheckTest, LongCyrillicNameExceedsFileNameBytes) {
  // 126 Cyrillic letters are 252 bytes; with ".kvfx" 257, more than a Linux file name may have.
  Load({Document(QString(126, u'ж')), Folder(QString(127, u'ж')), Document(QString(125, u'ж'))});
  EXPECT_LT(Convert.Model().ItemRelativePath(1).size(), 248);
  EXPECT_FALSE(Convert.CheckNames());
  EXPECT_EQ(State(1), esPathTooLong);
  EXPECT_EQ(State(2), 0);
  EXPECT_EQ(State(3), 0);
  EXPECT_EQ(Convert.Model().TrimFileNameLength(), 125);
}

TEST_F(NameCheckTest, FirstCheckRenamesDuplicatesCaseInsensitively) {
  // Before a view exists, the first of each group keeps its name and later siblings get numbered
  // suffixes in sibling order. Names are matched without regard to case, and each keeps its own
  // letters.
  Load({Document(QStringLiteral("Смета")), Document(QStringLiteral("СМЕТА")),
        Document(QStringLiteral("Смета"))});
  Convert.CheckNames();
  EXPECT_EQ(Convert.Model().ItemCaption(1), QStringLiteral("Смета"));
  EXPECT_EQ(Convert.Model().ItemCaption(2), QStringLiteral("СМЕТА копия (1)"));
  EXPECT_EQ(Convert.Model().ItemCaption(3), QStringLiteral("Смета копия (2)"));
  EXPECT_EQ(Convert.Model().ItemRelativePath(3), Path({QStringLiteral("Смета копия (2)")}));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(State(i), 0) << i;
}

TEST_F(NameCheckTest, DuplicatesAreMarkedOnceTheTreeExists) {
  Load({Document(QStringLiteral("Смета")), Document(QStringLiteral("СМЕТА")),
        Document(QStringLiteral("Смета"))});
  // Once a view is attached, the same check only marks all three and renames none.
  // CheckAllData(true) then renames them as the first check would.
  Convert.Model().AttachView();
  Convert.CheckNames();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(State(i), esDuplicateName) << i;
    EXPECT_EQ(Convert.Model().ItemCaption(i).size(), 5) << i;
  }
  Convert.Model().CheckAllData(true);
  EXPECT_EQ(Convert.Model().ItemCaption(3), QStringLiteral("Смета копия (2)"));
}

// Enough siblings for the check to split the family into parts; the names repeat in every letter case,
// far apart, so that copies of a name are numbered in sibling order across the whole family.
TEST_F(NameCheckTest, CopiesInALargeFamilyAreNumberedInSiblingOrder) {
  // 3 × 7000 documents plus one. Round 1 is uppercased, so each name's three copies match only
  // when case is ignored.
  constexpr int kNames = 7000;
  constexpr int kRounds = 3;
  std::vector<TModelNode> documents;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kNames; ++i) {
      const QString name = QStringLiteral("Смета №%1").arg(i);
      documents.push_back(Document(round == 1 ? name.toUpper() : name));
    }
  }
  documents.push_back(Document(QStringLiteral("Смета №%1").arg(kNames)));  // once only
  for (const bool marked : {false, true}) {
    TItemModel model(kOut);
    LoadModel(model, {Folder(QStringLiteral("F"), documents)});
    if (marked) model.AttachView();
    model.CheckAllData(false);
    const std::span<const int> children = model.Children(1);
    ASSERT_EQ(children.size(), documents.size());
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kNames; ++i) {
        const int item = children[round * kNames + i];
        const QString& given = documents[round * kNames + i].Description;
        // Without a view, round r gets CopySuffix(r) and round 0 keeps its name. With a view, no
        // name changes and every repeated name is marked.
        const QString expected = round == 0 || marked ? given : given + CopySuffix(round);
        ASSERT_EQ(model.ItemCaption(item), expected) << marked << " " << round << " " << i;
        ASSERT_EQ(model.GetItemState(item), marked ? esDuplicateName : 0)
            << marked << " " << round << " " << i;
      }
    }
    EXPECT_EQ(model.ItemCaption(children.back()), documents.back().Description);
    EXPECT_EQ(model.GetItemState(children.back()), 0);
  }
}

TEST_F(NameCheckTest, NamesOnlyDuplicateAmongSiblings) {
  // x and X clash only if they were siblings; in different folders no item is marked.
  Load({Folder(QStringLiteral("A"), {Document(QStringLiteral("x"))}),
        Folder(QStringLiteral("B"), {Document(QStringLiteral("X"))})});
  Convert.Model().AttachView();
  Convert.CheckNames();
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(State(i), 0) << i;
}

TEST_F(NameCheckTest, RenamedDuplicateFolderCarriesItsSubtree) {
  // Indexes: 1 A, 2 x, 3 a, 4 s, 5 y, 6 Y, 7 S, 8 z, 9 b. "a" clashes with "A", "Y" with "y" and
  // "S" with "s", and each renamed folder's suffix carries into the paths below it.
  Load({Folder(QStringLiteral("A"), {Document(QStringLiteral("x"))}),
        Folder(QStringLiteral("a"),
               {Folder(QStringLiteral("s"), {Document(QStringLiteral("y")), Document(QStringLiteral("Y"))}),
                Folder(QStringLiteral("S"), {Document(QStringLiteral("z"))})}),
        Document(QStringLiteral("b"))});
  Convert.CheckNames();
  const QString renamed = QStringLiteral("a копия (1)");
  EXPECT_EQ(Convert.Model().ItemRelativePath(3), Path({renamed}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(4), Path({renamed, QStringLiteral("s")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(5), Path({renamed, QStringLiteral("s"), QStringLiteral("y")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(6),
            Path({renamed, QStringLiteral("s"), QStringLiteral("Y копия (1)")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(7), Path({renamed, QStringLiteral("S копия (1)")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(8),
            Path({renamed, QStringLiteral("S копия (1)"), QStringLiteral("z")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(9), Path({QStringLiteral("b")}));
}

TEST_F(NameCheckTest, RenamedDuplicateMayDuplicateAgainUntilTheNextCheck) {
  // The second "A" is renamed to the name the third item already has, and the first check leaves
  // that clash. Once a view is attached, the next check marks both items.
  Load({Document(QStringLiteral("A")), Document(QStringLiteral("A")),
        Document(QStringLiteral("A копия (1)"))});
  Convert.CheckNames();
  EXPECT_EQ(Convert.Model().ItemCaption(2), QStringLiteral("A копия (1)"));
  EXPECT_EQ(Convert.Model().ItemCaption(3), QStringLiteral("A копия (1)"));
  Convert.Model().AttachView();
  Convert.CheckNames();
  EXPECT_EQ(State(1), 0);
  EXPECT_EQ(State(2), esDuplicateName);
  EXPECT_EQ(State(3), esDuplicateName);
}

TEST_F(NameCheckTest, RenamedDuplicatesAreMeasuredAgain) {
  // The suffix is measured again: the renamed copy grows from 247 characters to more than 248 and
  // is marked too long, while the first stays at 247.
  Load({Document(QString(246, u'a')), Document(QString(246, u'a'))});
  Convert.CheckNames();
  EXPECT_EQ(State(1), 0);
  EXPECT_EQ(State(2), esPathTooLong);
}

TEST_F(NameCheckTest, FirstCheckNamesEmptyItemsAndTheirSubtrees) {
  // The database's own name routine turns a name of colons into an empty one.
  Load({Folder(QStringLiteral("::"), {Document(QStringLiteral("x"))})});
  EXPECT_EQ(Convert.Model().ItemCaption(1), QString());
  EXPECT_TRUE(Convert.Model().ReplacesEmptyNames());
  Convert.CheckNames();
  EXPECT_FALSE(Convert.Model().ReplacesEmptyNames());
  EXPECT_EQ(Convert.Model().ItemCaption(1), TItemModel::kDefaultName);
  EXPECT_EQ(Convert.Model().ItemRelativePath(1), Path({TItemModel::kDefaultName}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(2), Path({TItemModel::kDefaultName, QStringLiteral("x")}));
  EXPECT_EQ(State(1), 0);
}

TEST_F(NameCheckTest, LaterChecksMarkEmptyNames) {
  Load({Folder(QStringLiteral("F"), {Document(QStringLiteral("x"))})});
  Convert.CheckNames();
  QString blank = QStringLiteral("   ");
  // UpdateItemData normalizes the passed string in place, leaving it empty. After the first check
  // an empty name is marked, not replaced.
  Convert.Model().UpdateItemData(2, blank);
  EXPECT_EQ(blank, QString());
  EXPECT_FALSE(Convert.CheckNames());
  EXPECT_EQ(State(2), esEmptyName);
  EXPECT_EQ(State(1), esErrorsBelow);
  EXPECT_EQ(State(0), esErrorsBelow);
}

TEST_F(NameCheckTest, ItemThatCannotBeOpenedGetsDefaultNameInItsParent) {
  TModelNode broken = Document(QStringLiteral("lost"));
  broken.OpenFails = true;
  // When the open fails, the item is added with kind 0 and no description. The check later names
  // it with the default name inside its parent's path.
  LoadModel(Unscanned.Model(), {Folder(QStringLiteral("F"), {broken})});
  EXPECT_EQ(Unscanned.Model().ItemKind(2), 0);
  EXPECT_EQ(Unscanned.Model().ItemCaption(2), QString());
  Unscanned.CheckNames();
  EXPECT_EQ(Unscanned.Model().ItemRelativePath(2), Path({QStringLiteral("F"), TItemModel::kDefaultName}));
}

TEST_F(NameCheckTest, ModelWithOnlyTheRoot) {
  // An empty scan leaves only the root, and the open database lets the check pass.
  Load({});
  EXPECT_EQ(Convert.Model().TotalCount(), 1);
  EXPECT_TRUE(Convert.DBaseOpened());
  EXPECT_TRUE(Convert.CheckNames());
  EXPECT_EQ(State(0), 0);
  EXPECT_FALSE(Unscanned.CheckNames());  // no database is open
}

TEST_F(NameCheckTest, MissingParentIsReported) {
  // No earlier item has the path "\B", so the parent lookup for "\B\C" throws, and so does
  // attaching a view.
  Convert.Model().LoadRawPaths({QString(), QStringLiteral("\\A"), QStringLiteral("\\B\\C")});
  try {
    Convert.CheckNames();
    FAIL() << "no error";
  } catch (const EConvertException& e) {
    EXPECT_EQ(e.ClassNameAndMessage(),
              QStringLiteral("EConvertException: GetParentNodeIndexForItem failed."));
  }
  EXPECT_THROW(Convert.Model().AttachView(), EConvertException);
}

TEST_F(NameCheckTest, ParentIsTheLastEarlierItemWithItsPath) {
  // A sibling named like a longer identifier's prefix is no parent, and it keeps its own path on renames.
  TItemModel& model = Convert.Model();
  // "\AB" begins with the text "\A" yet takes the root as its parent, so renaming item 1 changes
  // item 2's path but not item 3's.
  model.LoadRawPaths({QString(), QStringLiteral("\\A"), QStringLiteral("\\A\\C"), QStringLiteral("\\AB")});
  for (int i = 1; i < 4; ++i) model.SetItem(i, 1, QStringLiteral("n%1").arg(i));
  model.AttachView();
  EXPECT_EQ(model.Parent(2), 1);
  EXPECT_EQ(model.Parent(3), 0);
  QString name = QStringLiteral("N");
  Convert.Model().UpdateItemData(1, name);
  EXPECT_EQ(Convert.Model().ItemRelativePath(2), Path({QStringLiteral("N"), QStringLiteral("n2")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(3), Path({QStringLiteral("n3")}));
}

TEST_F(NameCheckTest, UpdateItemDataCarriesIntoSubtreeOnly) {
  Load({Folder(QStringLiteral("A"), {Folder(QStringLiteral("B"), {Document(QStringLiteral("c"))})}),
        Document(QStringLiteral("d"))});
  // The colon becomes a space, runs of spaces collapse and the trailing dot goes. Index 0, the
  // root, and index 5, past the last item, both throw.
  QString name = QStringLiteral("Новое:  имя.");
  Convert.Model().UpdateItemData(1, name);
  EXPECT_EQ(name, QStringLiteral("Новое имя"));
  EXPECT_EQ(Convert.Model().ItemCaption(1), name);
  EXPECT_EQ(Convert.Model().ItemRelativePath(3), Path({name, QStringLiteral("B"), QStringLiteral("c")}));
  EXPECT_EQ(Convert.Model().ItemRelativePath(4), Path({QStringLiteral("d")}));
  QString rootName = QStringLiteral("x");
  EXPECT_THROW(Convert.Model().UpdateItemData(0, rootName), EConvertException);
  EXPECT_THROW(Convert.Model().UpdateItemData(5, rootName), EConvertException);
}

// The database is opened by its path: the engine needs no settings file or other temporary file.
TEST(ConvertLifetime, TheEngineWritesNoTemporaryFile) {
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const QString database = NewDatabasePath();
  MakeDatabase({Document(QStringLiteral("a"))}, database);
  const QByteArray saved = qgetenv("TMPDIR");
  // TMPDIR points at an empty directory for the session's whole life. The session is destroyed
  // inside the block before the old value is restored.
  qputenv("TMPDIR", QFile::encodeName(temporary.path()));
  {
    TConversionSession convert(database, QStringLiteral("/out"));
    EXPECT_TRUE(convert.Scan()) << convert.FailureText().toStdString();
    EXPECT_TRUE(QDir(temporary.path()).isEmpty());
  }
  qputenv("TMPDIR", saved);
}

}  // namespace
