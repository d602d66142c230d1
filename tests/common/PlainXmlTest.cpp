// The one-pass re-serialiser against the parser and serialiser it stands in for: whenever it answers, the
// bytes are the parser's; whenever the parser refuses a document, it gives no answer.
#include "common/PlainXml.h"
#include "common/XmlDom.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Parses and re-serialises through the DOM. It gives nullopt only when parsing raises
// EDOMParseError; any other exception passes through to the test.
std::optional<QByteArray> ThroughTheParser(const QByteArray& xml) {
  try {
    return XmlDocument::FromBytes(xml).ToBytes();
  } catch (const EDOMParseError&) {
    return std::nullopt;
  }
}

// The re-serialiser's answer is the parser's whenever it gives one; its verdict is returned.
bool AgreesWithTheParser(const QByteArray& xml, std::string& why) {
  // A refusal by the fast path is never counted as wrong, so only its answers need the parser's
  // agreement.
  const std::optional<QByteArray> fast = ReserialisePlainXml(xml);
  if (!fast) return true;
  const std::optional<QByteArray> parsed = ThroughTheParser(xml);
  if (!parsed) {
    why = "accepted a document the parser refuses";
    return false;
  }
  // The comparison is on raw bytes, so any difference in quoting, escaping, spacing or line ends
  // fails.
  if (*fast != *parsed) {
    why =
        "wrote\n" + fast->toStdString() + "\nwhere the parser's serialiser writes\n" + parsed->toStdString();
    return false;
  }
  return true;
}

// The declaration shared by Plain and Other cases; cases about the declaration itself are built
// with PlainCase directly.
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

struct PlainCase {
  const char* Name;
  QByteArray Xml;
  bool Plain;  // the fast path must answer
};

class PlainXml : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainXml, AnswersAsTheParserDoesOrNotAtAll) {
  const PlainCase& c = GetParam();
  std::string why;
  EXPECT_TRUE(AgreesWithTheParser(c.Xml, why)) << why;
  // Besides agreeing with the parser, each case fixes whether the fast path answers, so any change
  // to what counts as plain is caught in both directions.
  EXPECT_EQ(ReserialisePlainXml(c.Xml).has_value(), c.Plain);
}

PlainCase Plain(const char* name, const QByteArray& body) { return {name, kDeclaration + body, true}; }
PlainCase Other(const char* name, const QByteArray& body) { return {name, kDeclaration + body, false}; }

// Every byte that may stand in text or a value as it is, in both.
PlainCase EveryByte() {
  // Tab and newline are the only bytes below 0x20 included. The loop adds everything from space
  // upward except '<', '&', the double quote that delimits the value, and 0x98, which the
  // UndefinedByte case expects to be refused.
  QByteArray bytes = "\t\n";
  for (int c = 0x20; c < 0x100; ++c) {
    if (c != '<' && c != '&' && c != '"' && c != 0x98) bytes += char(c);
  }
  return Plain("EveryByte", "<a x=\"" + bytes + "\">" + bytes + "</a>");
}

// Plain cases must agree with the parser and also be answered; Other cases need only agree, and a
// refusal by the fast path always does.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainXml,
    ::testing::Values(
        Plain("EmptyRoot", "<a/>"), Plain("EmptyPairBecomesEmptyTag", "\r\n<a></a>\r\n"),
        Plain("Nested", "<a>\r\n  <b x=\"1\" y='2'>t</b>\r\n  <c/>\r\n</a>\r\n"),
        Plain("WhitespaceInTags", "<a\r\n  x = \"1\"\ty\t=\t'2'  ><b  /></a  >"),
        Plain("ValueWhitespaceNormalised", "<a x=\"1\t2\n3\r4\r\n5\"/>"),
        Plain("ValueReferencesKept", "<a x=\"&#9;&#10;&#13;&#x9;&#xA;&#xd;\"/>"),
        Plain("ValueEscapes", "<a x=\"&lt;&gt;&amp;&quot;&apos;'>\" y='\"&quot;'/>"),
        Plain("TextLineEnds", "<a>1\r\n2\r3\n4\r\r\n</a>"),
        Plain("TextEscapes", "<a>&lt;&gt;&amp;&quot;&apos;\"'>&#13;&#60;&#x3E;&#38;&#0065;</a>"),
        Plain("HighBytesPassThrough", "<a x=\"\xC0\xFF\xA0\xB9\">\x80\x81\xE9\xFF\xA0</a>"),
        PlainCase{"EncodingCaseKept", "<?xml version='1.0' encoding='WINDOWS-1251' ?><a/>", true},
        PlainCase{"DeclarationSpacing", "<?xml\tversion = \"1.0\"\r\n encoding\t=\t\"Windows-1251\"?><a/>",
                  true},
        Plain("DeleteAndTab", "<a>\x7F\t</a>"), Plain("NamesWithDigitsDotsDashes", "<_a.1-b c.d-2_=\"\"/>"),
        Plain("BracketsWithoutGreater", "<a>]] ]]&gt; ]&#93;></a>"),
        Other("CommentIsNotPlain", "<a><!-- x --></a>"), Other("CdataIsNotPlain", "<a><![CDATA[x]]></a>"),
        Other("InstructionIsNotPlain", "<a/><?p x?>"), Other("DoctypeIsNotPlain", "<!DOCTYPE a><a/>"),
        Other("NamespaceIsNotPlain", "<a xmlns=\"u\"/>"), Other("PrefixIsNotPlain", "<p:a xmlns:p=\"u\"/>"),
        Other("CyrillicNameIsNotPlain", "<\xC0/>"), Other("HighReferenceIsNotPlain", "<a>&#1040;</a>"),
        Other("HighReferenceInValueIsNotPlain", "<a x=\"&#xC0;\"/>"),
        PlainCase{"StandaloneIsNotPlain",
                  "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?><a/>", false},
        PlainCase{"OtherEncodingIsNotPlain", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", false},
        PlainCase{"NoDeclarationIsNotPlain", "<a/>", false},
        PlainCase{"ByteOrderMarkIsNotPlain",
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>", false},
        Other("MismatchedTags", "<a></b>"), Other("Unclosed", "<a><b></b>"), Other("TwoRoots", "<a/><b/>"),
        Other("TextAfterRoot", "<a/>x"), Other("DuplicateAttribute", "<a x=\"1\" x=\"2\"/>"),
        Other("AttributesNotSeparated", "<a x=\"1\"y=\"2\"/>"), Other("LessThanInValue", "<a x=\"<\"/>"),
        Other("UndefinedEntity", "<a>&nbsp;</a>"), Other("ReferenceWithoutSemicolon", "<a>&amp</a>"),
        Other("UpperCaseHexMark", "<a>&#X41;</a>"), Other("ControlCharacter", "<a>\x01</a>"),
        Other("ControlReference", "<a>&#1;</a>"), Other("NulReference", "<a x=\"&#0;\"/>"),
        Other("CdataEndInText", "<a>]]></a>"), Other("UndefinedByte", "<a>\x98</a>"),
        Other("UnquotedValue", "<a x=1/>"), Other("DeclarationOnly", ""), PlainCase{"EmptyInput", "", false},
        EveryByte()),
    [](const auto& info) { return std::string(info.param.Name); });

// A document grown from pieces that cover every rule, then possibly broken at one byte.
class RandomDocument {
 public:
  explicit RandomDocument(uint32_t seed) : FRandom(seed) {}

  QByteArray Make() {
    // Most choices vary only quoting, case and spacing; the last two add standalone or change the
    // version.
    std::string xml = Pick({"<?xml version=\"1.0\" encoding=\"windows-1251\"?>",
                            "<?xml version='1.0' encoding='windows-1251'?>",
                            "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\" ?>",
                            "<?xml  version = '1.0'\r\nencoding=\"Windows-1251\"\t?>",
                            "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"no\"?>",
                            "<?xml version=\"1.1\" encoding=\"windows-1251\"?>"});
    // The "x" choice puts text before the root, which leaves the document malformed.
    xml += Pick({"", "\n", "\r\n", " \t\r\n", "x"});
    Element(xml, 0);
    xml += Pick({"", "\n", "\r\n", "\r\n\r\n", " <!--c-->"});
    // On average one document in four is damaged at a single byte.
    if (Chance(4)) Corrupt(xml);
    return QByteArray::fromStdString(xml);
  }

 private:
  std::string Pick(std::initializer_list<const char*> choices) {
    // Below gives an index from 0 to size minus one, so each entry is equally likely; repeated
    // entries, as in Space, weigh that choice more.
    return *(choices.begin() + Below(choices.size()));
  }
  // n must be at least one, since n - 1 is the inclusive upper bound of the distribution.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(FRandom); }
  bool Chance(size_t oneIn) { return Below(oneIn) == 0; }

  std::string Name() {
    // About one name in a hundred comes from a set the fast path is expected not to accept as
    // plain.
    if (Chance(100)) return Pick({"p:q", "\xC0\xC1", "1a", "xmlns", "a\xB7"});
    return Pick({"a", "b", "Document", "Item_1", "x.y-z", "_c"});
  }

  std::string Space() { return Pick({" ", " ", "  ", "\t", "\r\n", "\n ", "\r"}); }

  std::string ValuePiece() {
    // A third of the pieces are plain text or high bytes. One in thirty of the rest breaks the
    // document or forces a refusal, and the others are references, escapes, line ends and quote or
    // bracket characters.
    if (Chance(3)) return Pick({"text", "1.25", "\xD0\xE0\xE1\xEE\xF2\xE0", "\xA0\xAB\xBB\xB9", "x y"});
    if (Chance(30)) {
      return Pick({"&#1040;", "&#xC0;", "&#0;", "&#x1F;", "&#X41;", "&foo;", "&amp", "&#;", "<", "\x01",
                   "\x98", "]]>"});
    }
    return Pick({"&lt;", "&gt;",   "&amp;",  "&quot;",  "&apos;", "&#10;", "&#xA;", "&#13;", "&#x0d;",
                 "&#9;", "&#65;",  "&#x7f;", "&#0039;", "&#38;",  "&#60;", "\t",    "\n",    "\r",
                 "\r\n", "\r\r\n", ">",      "'",       "\"",     "\x7F",  "]]",    "]"});
  }

  std::string TextPiece() {
    // One text piece in forty is a comment, CDATA section, instruction or bracket sequence; the
    // rest are value pieces.
    if (Chance(40)) return Pick({"<!--c-->", "<![CDATA[x]]>", "<?p x?>", "]]>", "]]"});
    return ValuePiece();
  }

  void Attribute(std::string& xml) {
    const char quote = Chance(2) ? '"' : '\'';
    xml += Name() + Pick({"=", " = ", "\t=\r\n"}) + quote;
    for (size_t n = Below(5); n > 0; --n) {
      const std::string piece = ValuePiece();
      // The quote that closes the value would end it early; it stays only as the rare corruption.
      if (piece.size() == 1 && piece[0] == quote && !Chance(20)) continue;
      xml += piece;
    }
    xml += quote;
  }

  void Element(std::string& xml, int depth) {
    const std::string name = Name();
    xml += '<' + name;
    for (size_t n = Below(4); n > 0; --n) {
      xml += Space();
      Attribute(xml);
    }
    if (Chance(3)) xml += Space();
    // Nesting stops at four levels below the root, and above that a quarter of the elements are
    // still empty tags.
    if (depth >= 4 || Chance(4)) {
      xml += "/>";
      return;
    }
    xml += '>';
    for (size_t n = Below(5); n > 0; --n) {
      if (Chance(2)) {
        Element(xml, depth + 1);
      } else {
        // Each text run holds one to four pieces.
        for (size_t k = 1 + Below(4); k > 0; --k) xml += TextPiece();
      }
    }
    // One closing tag in five has whitespace before its '>', which XML allows.
    xml += "</" + name + (Chance(5) ? Space() : "") + '>';
  }

  void Corrupt(std::string& xml) {
    if (xml.empty()) return;
    const size_t at = Below(xml.size());
    // One corruption in twelve uses a NUL byte; otherwise the byte is one of the listed
    // characters.
    const char byte =
        Chance(12) ? '\0' : Pick({"<", ">", "&", "\"", "'", "/", "=", " ", "\xC0", "]", ";"})[0];
    // Delete, insert and overwrite are equally likely; a delete ignores the chosen byte.
    switch (Below(3)) {
      case 0:
        xml.erase(at, 1);
        break;
      case 1:
        xml.insert(at, 1, byte);
        break;
      default:
        xml[at] = byte;
    }
  }

  std::mt19937 FRandom;
};

TEST(PlainXmlRandom, AgreesWithTheParserOnGeneratedDocuments) {
  // The fixed seed makes each run generate the same 20000 documents, so a reported document number
  // can be reproduced.
  RandomDocument generator(20240517);
  int answered = 0;
  int refused = 0;
  for (int i = 0; i < 20000; ++i) {
    const QByteArray xml = generator.Make();
    std::string why;
    ASSERT_TRUE(AgreesWithTheParser(xml, why)) << "document " << i << ":\n"
                                               << xml.toStdString() << "\n"
                                               << why;
    if (ReserialisePlainXml(xml)) ++answered;
    // Each document is parsed a second time only to count refusals; agreement was already asserted
    // above.
    if (!ThroughTheParser(xml)) ++refused;
  }
  // Both sides of the comparison are exercised: many answers to check, many refusals to honour.
  EXPECT_GT(answered, 2000);
  EXPECT_GT(refused, 2000);
}

}  // namespace
