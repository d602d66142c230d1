// Trimming of folder names for runs that must write every item: which folders are cut, in which order,
// by how much, and when even that is not enough.
#include "TestDatabase.h"

#include "convert/ItemNames.h"

#include <gtest/gtest.h>

namespace {

const QString kOut = QStringLiteral("/c/Out");  // six characters: folder paths up to 234, documents 248
const QString kSep = QString(kPathDelim);
const QString kWords = QStringLiteral("Смета на строительство объекта ");  // 31 characters

struct TFolderCase {
  const char* Name;
  std::vector<TModelNode> Items;
  int Limit;
  std::vector<QString> Captions;  // of items 1, 2, … afterwards
  int Renamed;
};

class TrimFolderNamesTest : public testing::TestWithParam<TFolderCase> {};

// As kvd-convert does it: documents first, then folders.
TEST_P(TrimFolderNamesTest, EverythingFitsAfterwards) {
  TConversionSession convert(NewDatabasePath(), kOut);
  ScanModel(convert, GetParam().Items);
  ASSERT_FALSE(convert.CheckNames());
  convert.Model().TrimNames(GetParam().Limit, false);
  EXPECT_EQ(convert.Model().TrimFolderNames(GetParam().Limit), GetParam().Renamed);
  EXPECT_TRUE(convert.CheckNames());
  const std::vector<QString>& captions = GetParam().Captions;  // items 1, 2, … in a chain
  ASSERT_EQ(convert.Model().TotalCount(), static_cast<int>(captions.size()) + 1);
  for (int i = 1; i < convert.Model().TotalCount(); ++i) {
    EXPECT_EQ(convert.Model().ItemCaption(i), captions[i - 1]) << i;
    EXPECT_EQ(convert.Model().GetItemState(i), 0) << i;
    // Each case is a chain, so a target path is its parent's and the caption: new names reached below.
    EXPECT_EQ(convert.Model().ItemRelativePath(i),
              convert.Model().ItemRelativePath(i - 1) + kSep + captions[i - 1])
        << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimFolderNamesTest,
    testing::Values(
        // B's path is 256 characters, 22 too many: the deepest folder gives them, whole words first,
        // and A keeps its name.
        TFolderCase{
            "DeepestFolderByWholeWords",
            {Folder(QString(100, u'a'),
                    {Folder(kWords.repeated(5).trimmed(), {Document(QStringLiteral("d"))})})},
            20,
            {QString(100, u'a'), kWords.repeated(4) + QStringLiteral("Смета на"), QStringLiteral("d")},
            1},
        TFolderCase{
            "CharactersWhenThereAreNoWords",
            {Folder(QString(100, u'a'), {Folder(QString(154, u'b'), {Document(QStringLiteral("d"))})})},
            20,
            {QString(100, u'a'), QString(132, u'b'), QStringLiteral("d")},
            1},
        // B may not go below 40 characters, so A gives the remaining 8.
        TFolderCase{
            "NeverBelowTheLimitThenTheFolderAbove",
            {Folder(QString(200, u'a'), {Folder(QString(50, u'b'), {Document(QStringLiteral("d"))})})},
            40,
            {QString(192, u'a'), QString(40, u'b'), QStringLiteral("d")},
            2},
        // A document's path is what makes its folder too long: the folder leaves it room.
        TFolderCase{"RoomForTheDocumentsBelow",
                    {Folder(QString(233, u'a'), {Document(QStringLiteral("Локальная смета"))})},
                    15,
                    {QString(231, u'a'), QStringLiteral("Локальная смета")},
                    1},
        // 150 Cyrillic letters are 300 bytes: a short path, but no Linux file system takes the name.
        TFolderCase{"CyrillicNameBeyondTheFileNameBytes",
                    {Folder(QString(150, u'ж'), {Document(QStringLiteral("d"))})},
                    20,
                    {QString(127, u'ж'), QStringLiteral("d")},
                    1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TrimFolderNames, StopsShortOfTheLimitWhenNothingCanFit) {
  // Twelve nested folders of 20 characters need 252 characters; below a six-character output folder
  // 234 are allowed, and none of them may be cut below 20.
  TModelNode chain = Document(QStringLiteral("d"));
  for (int level = 12; level >= 1; --level) chain = Folder(QString(20, QChar(u'a' + level)), {chain});
  TConversionSession convert(NewDatabasePath(), kOut);
  ScanModel(convert, {chain});
  EXPECT_EQ(convert.Model().TrimFolderNames(20), 0);
  EXPECT_FALSE(convert.CheckNames());
  EXPECT_EQ(convert.Model().GetItemState(12), esPathTooLong | esErrorsBelow);
  EXPECT_EQ(convert.Model().ItemCaption(12), QString(20, QChar(u'a' + 12)));
}

TEST(TrimFolderNames, AnOutputFolderTooLongForAnyPathLeavesTheNamesFailing) {
  TConversionSession convert(NewDatabasePath(), QStringLiteral("/") + QString(240, u'r'));
  ScanModel(convert, {Folder(QString(50, u'f'), {Document(QStringLiteral("d"))})});
  EXPECT_EQ(convert.Model().TrimFolderNames(20), 1);
  EXPECT_EQ(convert.Model().ItemCaption(1), QString(20, u'f'));
  EXPECT_FALSE(convert.CheckNames());
  EXPECT_EQ(convert.Model().GetItemState(1), esPathTooLong | esErrorsBelow);
  EXPECT_EQ(convert.Model().GetItemState(2), esPathTooLong);
}

TEST(TrimFolderNames, IsOneStepOfUndo) {
  const QString name(300, u'f');
  TConversionSession convert(NewDatabasePath(), kOut);
  ScanModel(convert, {Folder(name, {Document(QStringLiteral("d"))})});
  const int depth = convert.Model().UndoDepth();
  EXPECT_EQ(convert.Model().TrimFolderNames(20), 1);
  EXPECT_EQ(convert.Model().UndoDepth(), depth + 1);
  ASSERT_TRUE(convert.Model().Undo());
  EXPECT_EQ(convert.Model().ItemCaption(1), name);
  EXPECT_EQ(convert.Model().ItemRelativePath(2), kSep + name + kSep + QStringLiteral("d"));
}

}  // namespace
