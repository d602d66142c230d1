#include "common/CodePage.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

struct NamedCodePage {
  CodePage codePage;
  const char* icuName;
};

class CodePageTest : public ::testing::TestWithParam<NamedCodePage> {};

// The upper half decodes as the system's ICU converter decodes it; the lower half is ASCII (ICU's IBM866
// rotates three control characters, which the legacy system never did). Every byte encodes back to itself.
TEST_P(CodePageTest, AllBytesAgreeWithIcuAndRoundTrip) {
  QByteArray all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  QStringDecoder icu(GetParam().icuName);
  ASSERT_TRUE(icu.isValid());
  const QString decoded = DecodeText(all, GetParam().codePage);
  EXPECT_EQ(decoded.mid(128), QString(icu.decode(all.mid(128))));
  EXPECT_EQ(decoded.left(128), QString::fromLatin1(all.left(128)));
  EXPECT_EQ(EncodeText(decoded, GetParam().codePage), all);
}

TEST_P(CodePageTest, CyrillicRoundTripsAndForeignCharactersBecomeQuestionMarks) {
  const QString text = QStringLiteral("Смета №5 «Ёлка» ёж");
  const CodePage cp = GetParam().codePage;
  if (cp == CodePage::Ansi) {
    EXPECT_EQ(DecodeText(EncodeText(text, cp), cp), text);
  } else {  // IBM866 has no guillemets
    EXPECT_EQ(DecodeText(EncodeText(text, cp), cp), QStringLiteral("Смета №5 ?Ёлка? ёж"));
  }
  EXPECT_EQ(EncodeText(QStringLiteral("a中b"), cp), QByteArray("a?b"));
  EXPECT_EQ(EncodeText(QString::fromUtf8("x\xF0\x9F\x98\x80y"), cp), QByteArray("x?y"));  // one pair, one '?'
  EXPECT_EQ(EncodeText(QString(QChar(0)), cp), QByteArray(1, '\0'));
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, CodePageTest,
                         ::testing::Values(NamedCodePage{CodePage::Ansi, "windows-1251"},
                                           NamedCodePage{CodePage::Oem, "IBM866"}),
                         [](const auto& info) {
                           return info.param.codePage == CodePage::Ansi ? "Ansi" : "Oem";
                         });

TEST(CodePage, KnownBytes) {
  EXPECT_EQ(ToAnsi(QStringLiteral("Яя")), QByteArray("\xDF\xFF"));
  EXPECT_EQ(ToOem(QStringLiteral("Яя")), QByteArray("\x9F\xEF"));
  EXPECT_EQ(FromOem(QByteArray("\xF0\xF1")), QStringLiteral("Ёё"));
}

}  // namespace
