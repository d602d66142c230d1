#include "cfb/Names.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

struct OrderCase {
  const char16_t* first;
  const char16_t* second;
};

class NameOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(NameOrder, FirstSortsBeforeSecond) {
  const QString a = QString::fromUtf16(GetParam().first);
  const QString b = QString::fromUtf16(GetParam().second);
  EXPECT_LT(cfb::CompareNames(a, b), 0);
  EXPECT_GT(cfb::CompareNames(b, a), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Directory, NameOrder,
    testing::Values(
        OrderCase{u"Z", u"AA"},     // shorter first, whatever the letters
        OrderCase{u"abc", u"ABD"},  // equal length: upper-cased code units
        OrderCase{u"B", u"c"},      // not plain code-unit order ('c' > 'B' either way)
        OrderCase{u"a_",
                  u"_a"},  // upper-cased 'A' (0x41) < '_' (0x5F); lower-casing would give the other order
        OrderCase{u"Search", u"[Edit]"}, OrderCase{u"\u0430\u0431", u"\u0411\u0412"}));  // Cyrillic: АБ < БВ

TEST(NameOrder, NamesDifferingOnlyInCaseAreTheSameElement) {
  EXPECT_EQ(cfb::CompareNames(u"Properties", u"PROPERTIES"), 0);
  EXPECT_EQ(
      cfb::CompareNames(u"\u0434\u0430\u043d\u043d\u044b\u0435", u"\u0414\u0410\u041d\u041d\u042b\u0415"), 0);
}

TEST(NameOrder, SimpleCaseMappingNeverExpandsACharacter) {
  // Full case mapping would turn the sharp s into "SS" and make these compare differently.
  EXPECT_NE(cfb::CompareNames(u"\u00df", u"S"), 0);
  EXPECT_EQ(cfb::CompareNames(u"\u00df", u"\u00df"), 0);
}

TEST(NameRules, LengthAndReservedCharacters) {
  EXPECT_TRUE(cfb::IsValidName(QString(31, u'x')));
  EXPECT_FALSE(cfb::IsValidName(QString(32, u'x')));
  EXPECT_FALSE(cfb::IsValidName(u""));
  for (const char16_t* bad : {u"a/b", u"a\\b", u"a:b", u"a!b"})
    EXPECT_FALSE(cfb::IsValidName(bad)) << QString::fromUtf16(bad).toStdString();
  EXPECT_TRUE(cfb::IsValidName(u"\u0005SummaryInformation"));
}

}  // namespace
