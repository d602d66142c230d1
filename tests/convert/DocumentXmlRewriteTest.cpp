/*
 * Tests RewriteDocumentXml, which inserts a Properties line after the first Document element,
 * retargets or marks DocLink links through a lookup, and ends every line in CRLF. Most cases go
 * through Rewrite, which converts text to ANSI bytes and back, so expectations can be written as
 * text. Other cases check that UTF-8 and UTF-16 input keeps its encoding. The rest check that
 * editing ANSI bytes gives the same result as editing the same document as decoded UTF-8 text,
 * both for fixed byte strings and for 3000 seeded random documents.
 */
#include "common/CodePage.h"
#include "convert/DocumentXmlRewrite.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Only LocNum and Comment are set; every other field stays empty.
TKvDocCommonPropertiesAttribs Props(const QString& locNum, const QString& comment) {
  TKvDocCommonPropertiesAttribs attribs;
  attribs.LocNum = locNum;
  attribs.Comment = comment;
  return attribs;
}

// Links resolve through a fixed table of element names.
TLinkTargetLookup Table(std::map<QString, QString> targets) {
  // The map is moved into the lambda, so the lookup keeps working after the caller's map is gone.
  // A name not in the table gives nullopt, which the link cases below show ending as a
  // LinkState="Invalid" mark.
  return [targets = std::move(targets)](const QString& name) -> std::optional<QString> {
    auto it = targets.find(name);
    if (it == targets.end()) return std::nullopt;
    return it->second;
  };
}

// Characters the ANSI code page lacks cannot survive this round trip; the ANSI case below shows
// one becoming '?'.
QString Rewrite(const QString& text, const TKvDocCommonPropertiesAttribs& props,
                const TLinkTargetLookup& links = Table({})) {
  QByteArray xml = ToAnsi(text);
  RewriteDocumentXml(xml, props, links);
  return FromAnsi(xml);
}

TEST(RewriteDocumentXml, InsertsThePropertiesLineAfterTheFirstDocumentTagOnly) {
  // Only the first Document element gets the properties line. Lone LF becomes CRLF, a final CRLF
  // is added even though the input has none, and "&" in a value is written as "&amp;".
  EXPECT_EQ(Rewrite("<?xml version=\"1.0\"?>\n  <Document Version=\"2\">\n<Document x=\"1\">\n</Document>",
                    Props("12", "A&B")),
            "<?xml version=\"1.0\"?>\r\n  <Document Version=\"2\">\r\n<Properties LocNum=\"12\" "
            "Comment=\"A&amp;B\"/>\r\n<Document x=\"1\">\r\n</Document>\r\n");
}

TEST(RewriteDocumentXml, AllEmptyPropertiesGiveAnEmptyLineAndEveryFieldHasItsPlace) {
  // A lone CR also counts as a line end. With every property empty, an empty line is still
  // inserted after the element.
  EXPECT_EQ(Rewrite("<Document a=\"1\">\r</Document>\r\n", Props({}, {})),
            "<Document a=\"1\">\r\n\r\n</Document>\r\n");
  // Written in field order LocNum, RegNum, Object, Constr, Stage, Description, Comment, but the
  // output puts Comment before Description; CR and LF become character references and a quote
  // becomes "&quot;".
  const TKvDocCommonPropertiesAttribs all{"1", "2", "O", "C", "S", "D\"", "line1\r\nline2"};
  EXPECT_EQ(Rewrite("<Document >", all),
            "<Document >\r\n<Properties LocNum=\"1\" RegNum=\"2\" Object=\"O\" Constr=\"C\" Stage=\"S\" "
            "Comment=\"line1&#xD;&#xA;line2\" Description=\"D&quot;\"/>\r\n");
  // "<Documents" does not match the element name, so no properties line is added; only the CRLF
  // is.
  EXPECT_EQ(Rewrite("<Documents a=\"1\">", Props("1", {})), "<Documents a=\"1\">\r\n");  // not the element
}

struct LinkCase {
  const char* name;
  QString line;
  QString expected;
};

class LinkLines : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkLines, AreRetargetedOrMarked) {
  // The 30-character key has the same form as the identifiers that TConvertTestAccess::Load
  // generates.
  const TLinkTargetLookup links =
      Table({{"0123456789ABCDEF0123456789ABCD", "/out/Стройка/Смета 1.kvfx"}, {"AMP", "/out/A&B.kvfx"}});
  // With empty properties and no Document element in these lines, the only change is to the
  // DocLink line and its CRLF.
  EXPECT_EQ(Rewrite(GetParam().line, {}, links), GetParam().expected + "\r\n");
}

// An unknown or empty target gets LinkState="Invalid" before "/>", and a space before "/>" is
// dropped. An existing mark is not doubled. An unclosed value, a tag that is not self-closing, or
// a missing Link attribute leaves the line as it is. A resolved link keeps an Invalid mark it
// already has.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLines,
    ::testing::Values(
        LinkCase{"Retargeted", "  <DocLink Link=\"0123456789ABCDEF0123456789ABCD\"/>",
                 "  <DocLink Link=\"/out/Стройка/Смета 1.kvfx\"/>"},
        LinkCase{"PathIsEscaped", "<DocLink Link=\"AMP\"/>", "<DocLink Link=\"/out/A&amp;B.kvfx\"/>"},
        LinkCase{"UnknownIsMarked", "<DocLink Link=\"X\"/>", "<DocLink Link=\"X\" LinkState=\"Invalid\"/>"},
        LinkCase{"NoSecondSpace", "<DocLink Link=\"X\" />", "<DocLink Link=\"X\" LinkState=\"Invalid\"/>"},
        LinkCase{"AlreadyInvalid", "<DocLink Link=\"X\" LinkState=\"Invalid\"/>",
                 "<DocLink Link=\"X\" LinkState=\"Invalid\"/>"},
        LinkCase{"UnclosedValue", "<DocLink Link=\"X/>", "<DocLink Link=\"X/>"},
        LinkCase{"NotSelfClosing", "<DocLink Link=\"X\"></DocLink>", "<DocLink Link=\"X\"></DocLink>"},
        LinkCase{"EmptyTargetIsMarked", "<DocLink Link=\"\"/>", "<DocLink Link=\"\" LinkState=\"Invalid\"/>"},
        LinkCase{"NoLinkAttribute", "<DocLink Href=\"X\"/>", "<DocLink Href=\"X\"/>"},
        LinkCase{"RetargetedWhenMarkedInvalid",
                 "<DocLink Link=\"0123456789ABCDEF0123456789ABCD\" LinkState=\"Invalid\"/>",
                 "<DocLink Link=\"/out/Стройка/Смета 1.kvfx\" LinkState=\"Invalid\"/>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lookup table is empty here, yet a Link naming a file that exists is neither retargeted nor
// marked.
TEST(RewriteDocumentXml, LinkToAnExistingFileIsLeftAlone) {
  QTemporaryDir dir;
  const QString existing = dir.filePath("other.kvfx");
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QString line = "<DocLink Link=\"" + existing + "\"/>";
  EXPECT_EQ(Rewrite(line, {}), line + "\r\n");
}

TEST(RewriteDocumentXml, KeepsTheEncodingOfTheInput) {
  const QString text = QStringLiteral("<Document a=\"Смета\">\n</Document>");
  // The three-byte UTF-8 byte-order mark stays, and inserted text is written in UTF-8.
  QByteArray utf8 = "\xEF\xBB\xBF" + text.toUtf8();
  RewriteDocumentXml(utf8, Props("№1", {}), Table({}));
  EXPECT_EQ(utf8, "\xEF\xBB\xBF" + QStringLiteral("<Document a=\"Смета\">\r\n<Properties LocNum=\"№1\"/>\r\n"
                                                  "</Document>\r\n")
                                       .toUtf8());

  // Each QChar's two bytes are copied in host order, which matches the FF FE mark only on a
  // little-endian host.
  QByteArray utf16("\xFF\xFE", 2);
  for (QChar c : QStringLiteral("<Document b=\"Ё\">"))
    utf16 += QByteArray(reinterpret_cast<const char*>(&c), 2);
  RewriteDocumentXml(utf16, Props("1", {}), Table({}));
  EXPECT_TRUE(utf16.startsWith("\xFF\xFE"));
  EXPECT_EQ(
      QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData() + 2), (utf16.size() - 2) / 2),
      "<Document b=\"Ё\">\r\n<Properties LocNum=\"1\"/>\r\n");

  QByteArray ansi = ToAnsi(u"<Document c=\"Ж\">");
  // The ANSI code page cannot hold this character, so the Comment value comes out as '?'.
  RewriteDocumentXml(ansi, Props({}, QStringLiteral("中")), Table({}));
  EXPECT_EQ(ansi, ToAnsi(u"<Document c=\"Ж\">\r\n<Properties Comment=\"?\"/>\r\n"));
}

// The same document with a UTF-8 byte-order mark is edited as decoded text; brought back to ANSI it is what
// editing the ANSI bytes must give.
QByteArray ThroughDecodedText(const QByteArray& ansi, const TKvDocCommonPropertiesAttribs& props,
                              const TLinkTargetLookup& links) {
  // The byte-order mark makes the rewrite treat the document as UTF-8; sliced(3) drops the mark
  // again before the text goes back to ANSI.
  QByteArray utf8 = "\xEF\xBB\xBF" + FromAnsi(ansi).toUtf8();
  RewriteDocumentXml(utf8, props, links);
  return ToAnsi(QString::fromUtf8(utf8.sliced(3)));
}

const TLinkTargetLookup kLinks =
    Table({{"A", "/out/Стройка/Смета 1.kvfx"}, {"B&", "/out/A&B \"1\".kvfx"}, {"C", "/out/漢.kvfx"}});
// The values contain "&", "<", a tab, quotes and CRLF, so escaping is exercised; the fourth field,
// Constr, is left empty.
const TKvDocCommonPropertiesAttribs kProps{"12",     "№ 3",          "Объект & <1>", {},
                                           "Стадия", "Смета\t\"1\"", "a\r\nb"};

class AnsiBytes : public ::testing::TestWithParam<QByteArray> {};

TEST_P(AnsiBytes, AreEditedAsTheDecodedTextIs) {
  QByteArray bytes = GetParam();
  RewriteDocumentXml(bytes, kProps, kLinks);
  // Editing the bytes directly must give the same bytes as editing the decoded text and converting
  // back.
  EXPECT_EQ(bytes.toStdString(), ThroughDecodedText(GetParam(), kProps, kLinks).toStdString());
}

// The cases cover empty input, line ends alone, no line end, every line-end kind in one document,
// and high and control bytes. The byte string's length of 42 is given explicitly so its embedded
// NUL does not cut it short.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiBytes,
    ::testing::Values(QByteArray(), QByteArray("\r\n\n\r"), QByteArray("no line end"),
                      ToAnsi(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Document Имя=\"Ж\">\r\n"
                             u"  <DocLink Link=\"A\"/>\n\t<DocLink Link=\"B&\" />\r<DocLink Link=\"C\"/>\r\n"
                             u"<DocLink Link=\"D\"/>\n\r</Document>"),
                      QByteArray("\xA0<Document x=\"1\">\xA0\r\n\x01\x1F<Document y=\"2\">\x98\x00\xFF", 42),
                      QByteArray(" \t<DocLink Link=\"A\"/>\xA0\r\n\x7F<DocLink Link=\"A\"/>")));

// Lines drawn from pieces with every kind of line end, blank and byte, documents with and without links.
TEST(AnsiBytes, GeneratedDocumentsAreEditedAsTheDecodedTextIs) {
  // A fixed seed makes the 3000 documents the same on every run.
  std::mt19937 random(1705);
  const QByteArray pieces[] = {"<Document ",
                               "<Document",
                               "<Documents ",
                               "<DocLink Link=\"A\"/>",
                               "<DocLink Link=\"B&\" LinkState=\"Invalid\"/>",
                               "<DocLink Link=\"C\" />",
                               "<DocLink Link=\"Z\"/>",
                               "<DocLink Link=\"\"/>",
                               "<DocLink Href=\"A\"/>",
                               "<DocLink Link=\"A",
                               "\xD1\xEC\xE5\xF2\xE0",
                               "\xA0",
                               "\x98",
                               QByteArray(1, '\0'),
                               " ",
                               "\t",
                               "\x01",
                               "\r",
                               "\n",
                               "\r\n",
                               "\n\r",
                               "a=\"1\"",
                               "/>",
                               "</Document>"};
  const auto pick = [&] {
    return pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
  };
  for (int i = 0; i < 3000; ++i) {
    QByteArray bytes;
    // Each document gets 0 to 40 pieces, so empty documents occur too.
    for (int n = std::uniform_int_distribution<int>(0, 40)(random); n > 0; --n) bytes += pick();
    const QByteArray expected = ThroughDecodedText(bytes, kProps, kLinks);
    QByteArray actual = bytes;
    RewriteDocumentXml(actual, kProps, kLinks);
    // ASSERT stops at the first mismatch and prints its index and input bytes.
    ASSERT_EQ(actual.toStdString(), expected.toStdString())
        << "document " << i << ": " << bytes.toStdString();
  }
}

}  // namespace
