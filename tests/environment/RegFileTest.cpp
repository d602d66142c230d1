/*
 * Exercises TRegistryHive, the parser for Wine registry files: string escapes in several value
 * forms, hex values split over continuation lines, section headers, case-insensitive lookups and
 * recovery from bad lines. Each string case goes through HiveText, which places it under the
 * single section Software\\Test, and is read back through StringOf. A last test parses thousands
 * of randomly damaged copies of a sample to check that parsing finishes and still yields keys.
 */
#include "environment/RegFile.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

std::string Utf8(const std::optional<QString>& text) { return text ? text->toStdString() : "<none>"; }

QByteArray HiveText(const QByteArray& body) {
  // The key is written with a doubled backslash as in the file, while lookups use a single one, so
  // the parser must undo the escaping.
  return "WINE REGISTRY Version 2\n\n[Software\\\\Test] 1600000000\n" + body;
}

std::optional<QString> StringOf(const TRegistryHive& hive, const QString& name) {
  const TRegValue* value = hive.Value(QStringLiteral("Software\\Test"), name);
  // A value that is not a string type gives no result rather than an empty string.
  return value ? value->AsString() : std::nullopt;
}

struct StringCase {
  const char* line;  // one value line named "v"
  const char16_t* expected;
};

// PrintTo makes googletest show the raw value line in test names and failure messages.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.line; }

class RegStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(RegStringTest, DecodesEscapes) {
  // Each case runs with LF and with CRLF endings, so a trailing CR must never end up in the value.
  for (const char* lineEnd : {"\n", "\r\n"}) {
    const TRegistryHive hive = TRegistryHive::Parse(HiveText(QByteArray(GetParam().line) + lineEnd));
    EXPECT_EQ(Utf8(StringOf(hive, QStringLiteral("v"))),
              QString::fromUtf16(GetParam().expected).toStdString())
        << "line end " << (lineEnd[1] ? "CRLF" : "LF");
  }
}

// Cases cover hex escapes that stop at the first non-hex character, \x with no digit, octal
// escapes, a zero that cuts the string, unknown escapes that keep only the character, str: and
// str(2): forms, blanks around the name and '=', and hex(1) and hex(2) data read as UTF-16LE with
// the final zero unit dropped.
INSTANTIATE_TEST_SUITE_P(
    Values, RegStringTest,
    ::testing::Values(
        StringCase{R"("v"="C:\\Program Files\\Vantor\\")", u"C:\\Program Files\\Vantor\\"},
        StringCase{R"("v"="say \"hi\"")", u"say \"hi\""},
        // Wine writes a character outside ASCII as \x and as few hex digits as keep the next one apart.
        StringCase{R"("v"="C:\\users\\\x41f\x43e\x43b\x44c\x437\x43e\x432\x430\x442\x435\x43b\x44c")",
                   u"C:\\users\\Пользователь"},
        StringCase{R"("v"="\x0441\x043c\x0435\x0442\x0430bc")", u"сметаbc"},
        StringCase{R"("v"="\x41fx")", u"Пx"},
        StringCase{R"("v"="\xg")", u"xg"},                          // \x without a digit is the letter
        StringCase{"\"v\"=\"Сметы на C:\\\\\"", u"Сметы на C:\\"},  // raw UTF-8 as newer files hold it
        StringCase{R"("v"="a\tb\nc\12d\033e")",
                   u"a\tb\nc\nd\x1b"
                   u"e"},
        StringCase{R"("v"="a\0b")", u"a"},  // the string ends at its first zero, as the registry API reads it
        StringCase{R"("v"="\[x\]\q")", u"[x]q"}, StringCase{R"("v"="")", u""},
        StringCase{R"("v"=str:"plain")", u"plain"},
        StringCase{R"("v"=str(2):"%USERPROFILE%\\Documents")", u"%USERPROFILE%\\Documents"},
        StringCase{R"(  "v" = "spaced"  )", u"spaced"}, StringCase{R"("v"=hex(1):41,00,42,00,00,00)", u"AB"},
        StringCase{R"("v"=hex(2):25,00,41,00,25,00,5c,00,1f,04,00,00)", u"%A%\\П"}));

TEST(RegFile, ReadsHexValuesOverContinuationLines) {
  // A hex list that ends with a backslash continues on the next, indented line, under CRLF endings
  // too.
  const QByteArray text = HiveText(
      "\"e\"=hex(2):43,00,3a,00,5c,00,\\\r\n"
      "  1f,04,40,04,3e,04,\\\r\n"
      "  00,00\r\n"
      "\"bin\"=hex:01,02,ff\n"
      "\"d\"=dword:0000fa0b\n"
      "\"m\"=str(7):\"a\\0b\\0\"\n");
  const TRegistryHive hive = TRegistryHive::Parse(text);
  EXPECT_EQ(Utf8(StringOf(hive, QStringLiteral("e"))), "C:\\Про");
  const TRegValue* binary = hive.Value(QStringLiteral("Software\\Test"), QStringLiteral("bin"));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->Type, rdtBinary);
  EXPECT_EQ(binary->Data, QByteArray("\x01\x02\xff", 3));
  EXPECT_FALSE(binary->AsString());
  const TRegValue* dword = hive.Value(QStringLiteral("Software\\Test"), QStringLiteral("d"));
  ASSERT_NE(dword, nullptr);
  EXPECT_EQ(dword->Type, rdtDWord);
  // A dword's eight hex digits are stored as four little-endian bytes: 0000fa0b gives 0b fa 00 00.
  EXPECT_EQ(dword->Data, QByteArray("\x0b\xfa\x00\x00", 4));
  EXPECT_FALSE(dword->AsString());
  const TRegValue* multi = hive.Value(QStringLiteral("Software\\Test"), QStringLiteral("m"));
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->Type, rdtMultiString);
  EXPECT_FALSE(multi->AsString());  // only plain and expandable strings read as a string
}

TEST(RegFile, ReadsSectionsCommentsAndDefaultValues) {
  // The first section writes the key name with \x escapes and the last with raw UTF-8; "second"
  // and the default value are both found under one key, so the two spellings name the same key.
  const QByteArray text =
      "WINE REGISTRY Version 2\r\n"
      ";; All keys relative to \\\\Machine\r\n"
      "\r\n"
      "#arch=win64\r\n"
      "\r\n"
      "[Software\\\\Wow6432Node\\\\\\x412\\x430\\x43d\\x442\\x43e\\x440] 1600000000\r\n"
      "#time=1d6f0c2a8b3c4d0\r\n"
      "@=\"default\"\r\n"
      "\"Name\"=\"first\"\r\n"
      "\r\n"
      "[Software\\\\Other] 1600000000\r\n"
      "#arch=win32\r\n"
      "\"x\"=\"y\"\r\n"
      "[Software\\\\Wow6432Node\\\\Вантор] 1600000001\r\n"
      "\"NAME\"=\"second\"\r\n";
  const TRegistryHive hive = TRegistryHive::Parse(text);
  EXPECT_EQ(hive.Arch().toStdString(), "win64");  // only the header's setting counts
  // The lookup uses different case, including non-ASCII letters, and still matches.
  const QString key = QStringLiteral("software\\wow6432node\\ВАНТОР");
  ASSERT_TRUE(hive.HasKey(key));
  EXPECT_TRUE(hive.HasKey(QStringLiteral("Software\\Wow6432Node")));  // ancestors of a section exist
  // Leading and trailing backslashes are ignored in lookups.
  EXPECT_TRUE(hive.HasKey(QStringLiteral("\\Software\\")));
  // A prefix of a key component is not a key.
  EXPECT_FALSE(hive.HasKey(QStringLiteral("Software\\Wow6432")));
  // An empty name asks for the default value, the one written as "@".
  ASSERT_NE(hive.Value(key, QString()), nullptr);
  EXPECT_EQ(Utf8(hive.Value(key, QString())->AsString()), "default");
  // A repeated section adds to the key, and a repeated value replaces the earlier one.
  EXPECT_EQ(Utf8(hive.Value(key, QStringLiteral("name"))->AsString()), "second");
  EXPECT_EQ(Utf8(hive.Value(QStringLiteral("Software\\Other"), QStringLiteral("X"))->AsString()), "y");
  // "x" belongs to Software\\Other, so it must not appear in this key.
  EXPECT_EQ(hive.Value(key, QStringLiteral("x")), nullptr);
}

TEST(RegFile, SkipsWhatDoesNotParseAndKeepsTheRest) {
  // "cut" loses its whole value when a continuation line does not parse; after the unclosed
  // section header, "lost" goes neither to the broken key nor to Software\\Test; "Next" has no
  // number after its bracket and is still read.
  const QByteArray text = HiveText(
      "\"unterminated\"=\"abc\n"
      "\"noequals\" \"abc\"\n"
      "\"baddword\"=dword:xyz\n"
      "\"badhex\"=hex:01,0g\n"
      "\"badtype\"=hex(zz):01\n"
      "\"unknown\"=qword:1\n"
      "\"cut\"=hex:01,\\\n"
      "  zz\n"
      "garbage line\n"
      "\"good\"=\"kept\"\n"
      "[Software\\\\Broken\n"
      "\"lost\"=\"not under Test\"\n"
      "[Software\\\\Next]\n"
      "\"after\"=\"read\"\n"
      "\"last\"=\"no newline and no quote");
  const TRegistryHive hive = TRegistryHive::Parse(text);
  for (const char* name :
       {"unterminated", "noequals", "baddword", "badhex", "badtype", "unknown", "cut", "lost"}) {
    // Every bad line must be absent while the good lines around it are kept.
    EXPECT_EQ(hive.Value(QStringLiteral("Software\\Test"), QString::fromLatin1(name)), nullptr) << name;
  }
  EXPECT_EQ(Utf8(StringOf(hive, QStringLiteral("good"))), "kept");
  EXPECT_FALSE(hive.HasKey(QStringLiteral("Software\\Broken")));
  EXPECT_EQ(Utf8(hive.Value(QStringLiteral("Software\\Next"), QStringLiteral("after"))->AsString()), "read");
  EXPECT_EQ(hive.Value(QStringLiteral("Software\\Next"), QStringLiteral("last")), nullptr);
}

TEST(RegFile, ValuesBeforeAnySectionAreDropped) {
  // With no section yet, values have no key to belong to, so none is made.
  const TRegistryHive hive = TRegistryHive::Parse("WINE REGISTRY Version 2\n\"v\"=\"x\"\n@=\"y\"\n");
  EXPECT_EQ(hive.KeyCount(), 0);
}

TEST(RegFile, MissingFileGivesAnEmptyHive) {
  // A file that cannot be read gives an empty hive instead of an error.
  EXPECT_EQ(TRegistryHive::Load(QStringLiteral("/nonexistent/system.reg")).KeyCount(), 0);
}

// Damaged copies of a real-looking file: every one must parse without a crash or a hang.
TEST(RegFile, SurvivesDamagedInput) {
  // The sample mixes escapes, a continuation line, a default dword value, a nested section and a
  // str(2) value, so damage reaches every parsing path.
  const QByteArray sample = HiveText(
      "\"a\"=\"C:\\\\x\\x41f\\\"q\"\n\"b\"=hex(2):43,00,\\\n  00,00\n@=dword:00000001\n[A\\\\B\\\\C] "
      "1\n\"c\"=str(2):\"%X%\"\n");
  // A fixed seed makes any failing round reproducible.
  QRandomGenerator random(20261212);
  qsizetype keys = 0;
  for (int round = 0; round < 3000; ++round) {
    QByteArray damaged = sample;
    const int edits = 1 + random.bounded(8);
    for (int i = 0; i < edits; ++i) {
      // The position is drawn from the current size, which shrinks as bytes are removed or cut.
      const int at = random.bounded(int(damaged.size()));
      // Three kinds of edit: overwrite a byte with any value, remove one to four bytes, or cut off
      // the tail.
      switch (random.bounded(3)) {
        case 0:
          damaged[at] = static_cast<char>(random.bounded(256));
          break;
        case 1:
          damaged.remove(at, 1 + random.bounded(4));
          break;
        default:
          damaged.truncate(at);
          break;
      }
      // Once the copy is empty there is no position left to pick, so editing stops.
      if (damaged.isEmpty()) break;
    }
    keys += TRegistryHive::Parse(damaged).KeyCount();
  }
  // Only the total over all rounds is checked, not the key count of any one round.
  EXPECT_GT(keys, 0);  // the damage leaves much of the sample readable
}

}  // namespace
