/*
 * Checks SmallString, which keeps at most thirty characters or bytes, and JoinPath, which puts
 * exactly one delimiter between non-empty parts.
 */
#include "common/SysUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(SmallString, KeepsTheFirstThirtyCharacters) {
  const QString id = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(SmallString(id).ToString(), id.left(30));
  EXPECT_EQ(SmallString(id).Length(), 30);
  const QString cyrillic(40, QChar(0x0416));  // one byte per letter in the ANSI code page
  // Forty letters of one byte each in the ANSI code page are cut to thirty bytes.
  EXPECT_EQ(SmallString(cyrillic).Bytes(), QByteArray(30, '\xC6'));
  EXPECT_EQ(SmallString::FromBytes(QByteArray(31, 'a')).Length(), 30);
  EXPECT_TRUE(SmallString().IsEmpty());
}

struct JoinCase {
  QStringList parts;
  QString expected;
};

// Prints each parameterised case as its parts joined by a bar, so a failing case is readable in
// the test output.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.parts.join('|').toStdString(); }

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, PutsExactlyOneDelimiterBetweenParts) {
  EXPECT_EQ(JoinPath(GetParam().parts, '\\'), GetParam().expected);
}

// At each joint only one delimiter is dropped, either a trailing one on the left part or a leading
// one on the right. Empty parts are skipped without adding a delimiter.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPathTest,
    ::testing::Values(JoinCase{{"C:\\dir\\", "\\.kvdata\\config.xml"}, "C:\\dir\\.kvdata\\config.xml"},
                      JoinCase{{"C:\\dir", ".kvdata\\config.xml"}, "C:\\dir\\.kvdata\\config.xml"},
                      JoinCase{{"C:\\dir", "\\x"}, "C:\\dir\\x"}, JoinCase{{"C:\\dir\\", "x"}, "C:\\dir\\x"},
                      JoinCase{{"a", "", "b", ""}, "a\\b"}, JoinCase{{"", "b", "c"}, "b\\c"},
                      JoinCase{{"", "\\b"}, "\\b"},
                      JoinCase{{"a\\\\", "\\\\b"}, "a\\\\\\b"},  // only one leading delimiter is dropped
                      JoinCase{{}, ""}));

}  // namespace
