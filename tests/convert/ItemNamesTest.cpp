/*
 * Tests the name helpers one by one. NormalizeName turns a display name into a file-system name.
 * GetWrongSimbols lists forbidden characters. CutLastWord shortens a name to a limit. FoldedCode
 * and FoldedHash compare names case-insensitively. NameFitsFileSystem and FittingNameLength apply
 * the limit on file-name bytes.
 */
#include "convert/ItemNames.h"

#include <gtest/gtest.h>

namespace {

struct TNameCase {
  const char16_t* Input;
  const char16_t* Expected;
};

class NormalizeNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(NormalizeNameTest, GivesFileSystemName) {
  EXPECT_EQ(NormalizeName(QString::fromUtf16(GetParam().Input)), QString::fromUtf16(GetParam().Expected));
}

// Trailing dots and spaces are dropped, and each comma gets exactly one space after it with none
// before. Line breaks, tabs and forbidden characters become spaces, and runs of spaces collapse to
// one. '&', apostrophes and inner dots are kept. A name made only of forbidden characters or dots
// ends up empty.
INSTANTIATE_TEST_SUITE_P(Examples, NormalizeNameTest,
                         testing::Values(TNameCase{u"Смета 1 .", u"Смета 1"},
                                         TNameCase{u"a , b,c", u"a, b, c"}, TNameCase{u"...", u""},
                                         TNameCase{u"Смета\r\nвторая", u"Смета вторая"},
                                         TNameCase{u"a|b\\c/d<e>f?g*h\"i:j", u"a b c d e f g h i j"},
                                         TNameCase{u"  a    b  ", u"a b"}, TNameCase{u"a. . .", u"a"},
                                         TNameCase{u"a,,b", u"a, , b"}, TNameCase{u"a&b'c", u"a&b'c"},
                                         TNameCase{u"tab\there", u"tab here"}, TNameCase{u"", u""},
                                         TNameCase{u"::", u""}, TNameCase{u"Смета.1", u"Смета.1"}));

TEST(ItemNames, NormalizeNameReplacesEmbeddedNull) {
  const QString withNull = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  EXPECT_EQ(NormalizeName(withNull), QStringLiteral("a b"));
}

TEST(ItemNames, GetWrongSimbolsListsEachOnceInTableOrder) {
  EXPECT_EQ(GetWrongSimbols(u"a&b:c"), QStringLiteral("&:"));
  EXPECT_EQ(GetWrongSimbols(u"abc"), QString());
  EXPECT_EQ(GetWrongSimbols(u"'x'/y/\"*"), QStringLiteral("/*\"'"));
}

TEST(ItemNames, CutLastWordDropsWordsBeyondLimitThenCutsHard) {
  QString name = QStringLiteral("Локальная смета на строительство объекта");
  ASSERT_EQ(name.size(), 40);
  // The first call drops the last word, giving 32 characters, and returns true. The next call cuts
  // hard to exactly 20 characters and returns false. A third call finds the name already fits.
  EXPECT_TRUE(CutLastWord(name, 20));
  EXPECT_EQ(name, QStringLiteral("Локальная смета на строительство"));
  EXPECT_FALSE(CutLastWord(name, 20));
  EXPECT_EQ(name, QStringLiteral("Локальная смета на с"));
  EXPECT_FALSE(CutLastWord(name, 20));
  EXPECT_EQ(name, QStringLiteral("Локальная смета на с"));
}

TEST(ItemNames, CutLastWordLeavesShortNameAlone) {
  QString name = QStringLiteral("Смета");
  EXPECT_FALSE(CutLastWord(name, 10));
  EXPECT_EQ(name, QStringLiteral("Смета"));
}

TEST(ItemNames, CutLastWordDoesNotSplitSurrogatePair) {
  QString name = QStringLiteral("abcdefghi") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("xyz");
  // The emoji takes UTF-16 positions 9 and 10. Cutting at 10 would split the pair, so the name
  // ends at 9.
  EXPECT_FALSE(CutLastWord(name, 10));
  EXPECT_EQ(name, QStringLiteral("abcdefghi"));
}

TEST(ItemNames, FoldedCodeIsQtsCaseFolding) {
  // Every code point up to U+10FFFF, including surrogates and unassigned ones, must match Qt's
  // case folding.
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (FoldedCode(code) != QChar::toCaseFolded(code)) FAIL() << "U+" << std::hex << static_cast<int>(code);
  }
}

TEST(ItemNames, FoldedHashIgnoresCaseOnly) {
  EXPECT_EQ(FoldedHash(u"Смета №1 ЁЖ Ab"), FoldedHash(u"сМЕТА №1 ёж aB"));
  // Covers a titlecase digraph, final and non-final sigma, and a pair outside the Basic
  // Multilingual Plane. The last pair shows that a trailing space changes the hash.
  EXPECT_EQ(FoldedHash(u"ǅ Σ 𐐀"), FoldedHash(u"ǆ σ 𐐨"));
  EXPECT_NE(FoldedHash(u"Смета 1"), FoldedHash(u"Смета 2"));
  EXPECT_NE(FoldedHash(u"Ѐ"), FoldedHash(u"Ѐ "));
}

TEST(ItemNames, FileNameByteLimitCountsUtf8) {
  // The limit is 255 UTF-8 bytes including the extension: 250 + 5 fits and 251 + 5 does not. Each
  // ж is 2 bytes, so 127 fit without an extension. FittingNameLength gives (255 − 5) / 2 = 125 for
  // ж and 255 / 3 = 85 for the three-byte €.
  EXPECT_TRUE(NameFitsFileSystem(QString(250, u'a'), u".kvfx"));
  EXPECT_FALSE(NameFitsFileSystem(QString(251, u'a'), u".kvfx"));
  EXPECT_TRUE(NameFitsFileSystem(QString(127, u'ж'), u""));
  EXPECT_FALSE(NameFitsFileSystem(QString(128, u'ж'), u""));
  EXPECT_FALSE(NameFitsFileSystem(QString(126, u'ж'), u".kvfx"));
  EXPECT_EQ(FittingNameLength(QString(200, u'ж'), u".kvfx"), 125);
  EXPECT_EQ(FittingNameLength(QString(200, u'€'), u""), 85);
  EXPECT_EQ(FittingNameLength(QStringLiteral("ab"), u""), 2);
}

}  // namespace
