// Trimming for runs that must write every item: which names on a path too long are cut, by how much,
// what a copy's ending becomes, and when even that is not enough.
#include "ModelBuilder.h"
#include "ModelMirror.h"

#include "convert/ConvertTypes.h"
#include "convert/ItemNames.h"

#include <gtest/gtest.h>

namespace {

const QString kOut = QStringLiteral("/c/Out");  // six characters: folder paths up to 234, documents 248
const QString kWords = QStringLiteral("Смета на строительство объекта ");  // 31 characters
// Cyrillic letters take two bytes, and a name of 255 bytes is at most 127 of them: long names of
// one-byte letters show path lengths alone.
const QString kLatinWords = QStringLiteral("estimate of the works ");  // 22 characters
// The first step leaves names of up to 255 characters as they are, so the cut alone is seen.
constexpr int kNoFirstCut = 255;
// The first step takes the length the check recommends, as kvd-convert does without a length.
constexpr int kRecommended = 0;

QString Words(int times) { return kWords.repeated(times).trimmed(); }

// A folder in a folder, holding the document «d».
std::vector<TModelNode> TwoFolders(QString outer, QString inner) {
  return {Folder(std::move(outer), {Folder(std::move(inner), {Document(QStringLiteral("d"))})})};
}

// Twelve nested folders of 20 characters, then a document: 252 characters, which no cut to 20 shortens.
TModelNode DeepChain() {
  TModelNode chain = Document(QStringLiteral("d"));
  for (int level = 12; level >= 1; --level) chain = Folder(QString(20, QChar(u'a' + level)), {chain});
  return chain;
}

struct TFitCase {
  const char* Name;
  std::vector<TModelNode> Items;
  int FirstLimit;
  int Limit;
  std::vector<QString> Captions;  // of items 1, 2, … (depth first) afterwards
  int Renamed;
  std::vector<int> StillTooLong;  // items whose own path is still too long afterwards
  QString Out = kOut;
};

void PrintTo(const TFitCase& c, std::ostream* os) { *os << c.Name; }

class TrimToFitTest : public testing::TestWithParam<TFitCase> {};

TEST_P(TrimToFitTest, CutsTheLongestNamesOfEveryPathThatCanFit) {
  const TFitCase& c = GetParam();
  TItemModel model(c.Out);
  LoadModel(model, c.Items);
  ASSERT_FALSE(model.CheckAllData(false));
  const int first = c.FirstLimit == kRecommended ? model.TrimFileNameLength() : c.FirstLimit;
  EXPECT_EQ(model.TrimToFit(first, c.Limit), c.Renamed);
  ASSERT_EQ(model.TotalCount(), static_cast<int>(c.Captions.size()) + 1);
  std::vector<int> tooLong;
  for (int i = 1; i < model.TotalCount(); ++i) {
    EXPECT_EQ(model.ItemCaption(i).toStdString(), c.Captions[i - 1].toStdString()) << i;
    EXPECT_EQ(model.GetItemState(i) & (esDuplicateName | esEmptyName), 0) << i;
    if (model.GetItemState(i) & esPathTooLong) tooLong.push_back(i);
  }
  EXPECT_EQ(tooLong, c.StillTooLong);
  EXPECT_EQ(model.CheckAllData(false), c.StillTooLong.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimToFitTest,
    testing::Values(
        // B's path is 256 characters, 22 too many: B is the longest name, gives them, whole words
        // first, and A keeps its name.
        TFitCase{"TheLongestFolderByWholeWords",
                 TwoFolders(QString(100, u'a'), Words(5)),
                 20,
                 20,
                 {QString(100, u'a'), kWords.repeated(4) + QStringLiteral("Смета на"), QStringLiteral("d")},
                 1,
                 {}},
        TFitCase{"CharactersWhenThereAreNoWords",
                 TwoFolders(QString(100, u'a'), QString(154, u'b')),
                 20,
                 20,
                 {QString(100, u'a'), QString(132, u'b'), QStringLiteral("d")},
                 1,
                 {}},
        // B's path is 18 characters too long: the outer A, four times as long, gives them all.
        TFitCase{"ALongOuterFolderBeforeAShortInnerOne",
                 TwoFolders(QString(200, u'a'), QString(50, u'b')),
                 40,
                 40,
                 {QString(182, u'a'), QString(50, u'b'), QStringLiteral("d")},
                 1,
                 {}},
        // Both 150-character names must go down to 116 together, to the same length.
        TFitCase{"NamesOfOneLengthGiveAlike",
                 TwoFolders(QString(150, u'a'), QString(150, u'b')),
                 20,
                 20,
                 {QString(116, u'a'), QString(116, u'b'), QStringLiteral("d")},
                 2,
                 {}},
        // Every document's path is too long, by 4 to 11: the folder is cut once, by 11, and the documents
        // keep their names.
        TFitCase{"TheOuterFolderOnceForAllItsDocuments",
                 {Folder(QString(200, u'a'), {Document(QString(56, u'x')), Document(QString(57, u'y')),
                                              Document(QString(50, u'z'))})},
                 kNoFirstCut,
                 10,
                 {QString(189, u'a'), QString(56, u'x'), QString(57, u'y'), QString(50, u'z')},
                 1,
                 {}},
        // The folders are shorter than the document (123 characters) and keep their names; the path is
        // 18 too long and the document gives whole words.
        TFitCase{"TheDocumentWhenTheFoldersAreShorter",
                 {Folder(QString(70, u'a'), {Folder(QString(70, u'b'), {Document(Words(4))})})},
                 kNoFirstCut,
                 10,
                 {QString(70, u'a'), QString(70, u'b'), kWords.repeated(3) + QStringLiteral("Смета на")},
                 1,
                 {}},
        // A document's path is what makes its folder too long: the folder leaves it room.
        TFitCase{"RoomForTheDocumentsBelow",
                 {Folder(QString(233, u'a'), {Document(QStringLiteral("Локальная смета"))})},
                 15,
                 15,
                 {QString(231, u'a'), QStringLiteral("Локальная смета")},
                 1,
                 {}},
        // 150 Cyrillic letters are 300 bytes: a short path, but no Linux file system takes the name.
        TFitCase{"CyrillicNameBeyondTheFileNameBytes",
                 {Folder(QString(150, u'ж'), {Document(QStringLiteral("d"))})},
                 20,
                 20,
                 {QString(127, u'ж'), QStringLiteral("d")},
                 1,
                 {}},
        // The recommended length (136) cuts both documents to the same 135 characters; the second
        // becomes a copy, too long again, and gives words before its " копия (1)".
        TFitCase{
            "ACopyKeepsItsEnding",
            {Folder(QString(110, u'f'), {Document(kLatinWords.repeated(6) + QStringLiteral("the one")),
                                         Document(kLatinWords.repeated(6) + QStringLiteral("the two"))})},
            kRecommended,
            10,
            {QString(110, u'f'), kLatinWords.repeated(6) + QStringLiteral("the"),
             kLatinWords.repeated(5) + QStringLiteral("estimate of the копия (1)")},
            2,
            {}},
        // The shape of a real database below a 90-character output folder: the folders take all the
        // room of the document in the second «Объект Эта» (a copy after the first check), so that, cut to
        // the recommended 20 characters, its path is still 21 too long. The 132-character top folder
        // gives that, and the copy keeps its name: cut to «Объект Эта», it would be renamed back.
        TFitCase{"TheLongTopFolderBeforeTheCopyBelowIt",
                 {Folder(Words(4) + QStringLiteral(" Смета на"),
                         {Folder(QStringLiteral("Очередь 1"),
                                 {Folder(QStringLiteral("Объект Эта")),
                                  Folder(QStringLiteral("Объект Эта"),
                                         {Document(QStringLiteral("Смета благоустройство двора корпуса"))}),
                                  Document(QStringLiteral("Смета благоустройство территории корпуса"))})})},
                 kRecommended,
                 10,
                 {kWords.repeated(3) + QStringLiteral("Смета на"), QStringLiteral("Очередь 1"),
                  QStringLiteral("Объект Эта"), QStringLiteral("Объект Эта копия (1)"),
                  QStringLiteral("Смета благоустройств"), QStringLiteral("Смета благоустройств")},
                 3,
                 {},
                 QStringLiteral("/c/") + QString(87, u'o')},
        // The chain cannot fit with every name at 20 and keeps its names; the folder beside it, 7 too long,
        // is cut.
        TFitCase{"WhatCannotFitKeepsItsNames",
                 {DeepChain(), Folder(QString(240, u'f'), {Document(QStringLiteral("d"))})},
                 20,
                 20,
                 {QString(20, u'b'), QString(20, u'c'), QString(20, u'd'), QString(20, u'e'),
                  QString(20, u'f'), QString(20, u'g'), QString(20, u'h'), QString(20, u'i'),
                  QString(20, u'j'), QString(20, u'k'), QString(20, u'l'), QString(20, u'm'),
                  QStringLiteral("d"), QString(233, u'f'), QStringLiteral("d")},
                 1,
                 {12, 13}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TrimToFit, AnOutputFolderTooLongForAnyPathLeavesTheNames) {
  TItemModel model(QStringLiteral("/") + QString(240, u'r'));
  LoadModel(model, {Folder(QString(50, u'f'), {Document(QStringLiteral("d"))})});
  ASSERT_FALSE(model.CheckAllData(false));
  EXPECT_EQ(model.TrimToFit(20, 20), 0);
  EXPECT_EQ(model.ItemCaption(1), QString(50, u'f'));
  EXPECT_EQ(model.GetItemState(1), esPathTooLong | esErrorsBelow);
  EXPECT_EQ(model.GetItemState(2), esPathTooLong);
}

// The first step, every round and the renaming of copies (the shape of ACopyKeepsItsEnding) are one
// step of undo, and a view hears of every row they changed.
TEST(TrimToFit, IsOneStepOfUndoAndTellsTheView) {
  const QString first = kLatinWords.repeated(6) + QStringLiteral("the one");
  const QString second = kLatinWords.repeated(6) + QStringLiteral("the two");
  TItemModel model(kOut);
  LoadModel(model, {Folder(QString(110, u'f'), {Document(first), Document(second)})});
  model.CheckAllData(false);
  TModelMirror view(model);
  const int depth = model.UndoDepth();
  EXPECT_EQ(model.TrimToFit(model.TrimFileNameLength(), 10), 2);
  EXPECT_TRUE(model.CheckAllData(false));
  EXPECT_TRUE(model.ItemCaption(3).endsWith(QStringLiteral(" копия (1)")));
  EXPECT_EQ(view.Stale(), std::vector<int>());
  EXPECT_EQ(model.UndoDepth(), depth + 1);
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.ItemCaption(2), first);
  EXPECT_EQ(model.ItemCaption(3), second);
  EXPECT_EQ(view.Stale(), std::vector<int>());
}

TEST(CopySuffix, IsWhatTheCheckAppendsAndIsFoundAgain) {
  EXPECT_EQ(CopySuffix(12), QStringLiteral(" копия (12)"));
  const struct {
    QString Name;
    qsizetype Length;
  } cases[] = {{QStringLiteral("Смета копия (1)"), 10}, {QStringLiteral("Смета копия (12)"), 11},
               {QStringLiteral("Смета копия ()"), 0},   {QStringLiteral("Смета копия (1a)"), 0},
               {QStringLiteral("Смета (1)"), 0},        {QStringLiteral("копия (1)"), 0},
               {QStringLiteral("Смета копия (٣)"), 0}};
  for (const auto& c : cases) EXPECT_EQ(CopySuffixLength(c.Name), c.Length) << c.Name.toStdString();
}

}  // namespace
