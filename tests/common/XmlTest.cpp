/*
 * Checks the XML helpers and the document wrapper. It covers escaping of attribute text, the
 * attribute setters and readers with their rules for empty values and defaults, and the loading
 * and saving of XmlDocument. A document created in code is written with no encoding in its
 * declaration. A document read with a windows-1251 declaration keeps that encoding and is written
 * back byte for byte. The parser must also report malformed input, never fetch external entities
 * or DTDs, and refuse runaway entity expansion.
 */
#include "common/CodePage.h"
#include "common/ExceptionEx.h"
#include "common/XMLUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(XmlEscape, EscapesExactlyTheListedCharacters) {
  EXPECT_EQ(XmlEscape(u"<&\""), "&lt;&amp;&quot;");
  // Tab is left as it is, while newline and carriage return become character references, so they
  // survive attribute-value normalisation when read back.
  EXPECT_EQ(XmlEscape(u"a\tb"), "a\tb");
  EXPECT_EQ(XmlEscape(u"\n\r'>\u00A0ё"), "&#xA;&#xD;&apos;&gt;&#160;ё");
}

class XmlAttributes : public ::testing::Test {
 protected:
  XmlDocument doc;
  XmlElement root = doc.SetRoot(QStringLiteral("VantorFolder"));
};

TEST_F(XmlAttributes, NonEmptyValuesLoseBelAndEmptyValuesChangeNothing) {
  // BEL characters are removed from a non-empty value before it is set.
  SetAttributeIfNotEmpty(root, QStringLiteral("A"), QStringLiteral("x\ay\a"));
  EXPECT_EQ(root.Attribute(QStringLiteral("A")), "xy");
  SetAttributeIfNotEmpty(root, QStringLiteral("A"), QString());
  EXPECT_EQ(root.Attribute(QStringLiteral("A")), "xy");
  // A value of only BEL characters is not empty when tested, so the attribute is still written, as
  // an empty string.
  SetAttributeIfNotEmpty(root, QStringLiteral("A"), QStringLiteral("\a\a"));
  EXPECT_TRUE(root.HasAttribute(QStringLiteral("A")));
  EXPECT_EQ(root.Attribute(QStringLiteral("A")), "");
}

TEST_F(XmlAttributes, ReadingAndIntegerDefaults) {
  EXPECT_EQ(ReadAttribute(root, QStringLiteral("Missing")), "");
  try {
    ReadAttribute(root, QStringLiteral("Missing"), true);
    FAIL() << "a required empty attribute must raise";
  } catch (const EInvalidXMLData& e) {
    EXPECT_EQ(e.Message(), "Обязательный параметр \"Missing\" отсутствует в узле \"VantorFolder\"");
  }
  // An integer equal to its default writes no attribute; any other value is written in decimal.
  SetIntAttribute(root, QStringLiteral("N"), 0, 0);
  EXPECT_FALSE(root.HasAttribute(QStringLiteral("N")));
  SetIntAttribute(root, QStringLiteral("N"), -3, 0);
  EXPECT_EQ(root.Attribute(QStringLiteral("N")), "-3");
}

TEST(XmlDocument, NewDocumentSavesWithoutEncodingDeclaration) {
  XmlDocument doc;
  XmlElement root = doc.SetRoot(QStringLiteral("R"));
  root.SetAttribute(QStringLiteral("Name"), QStringLiteral("Смета & \"1\""));
  root.AppendChild(QStringLiteral("C")).SetText(QStringLiteral("a<b"));
  EXPECT_EQ(doc.ToBytes(),
            QByteArray("<?xml version=\"1.0\"?>\n<R Name=\"\xD0\xA1\xD0\xBC\xD0\xB5\xD1\x82\xD0\xB0 &amp; "
                       "&quot;1&quot;\"><C>a&lt;b</C></R>\n"));
  EXPECT_EQ(root.XmlText(), "<R Name=\"Смета &amp; &quot;1&quot;\"><C>a&lt;b</C></R>");
  EXPECT_EQ(root.FirstChildElement().Text(), "a<b");
}

TEST(XmlDocument, Windows1251DocumentRoundTripsByteForByte) {
  // The body is encoded with ToAnsi, so the bytes really are in the code page the declaration
  // names.
  const QByteArray original =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" +
      ToAnsi(u"<Document Name=\"Смета №1\" Comment=\"Ёлка\">\n  <Chapter Title=\"Раздел\"/>\n</Document>") +
      "\n";
  XmlDocument doc = XmlDocument::FromBytes(original);
  EXPECT_EQ(doc.Encoding(), "windows-1251");
  EXPECT_EQ(doc.Root().Attribute(QStringLiteral("Name")), "Смета №1");
  EXPECT_EQ(doc.Root().FirstChildElement(QStringLiteral("Chapter")).Attribute(QStringLiteral("Title")),
            "Раздел");
  // Byte equality requires the serialiser to keep the declaration, line ends and indentation as
  // they were read.
  EXPECT_EQ(doc.ToBytes(), original);

  QTemporaryDir dir;
  doc.SaveToFile(dir.filePath("doc.xml"));
  EXPECT_EQ(XmlDocument::FromFile(dir.filePath("doc.xml")).ToBytes(), original);
}

TEST(XmlDocument, MalformedInputRaisesTheParserMessage) {
  try {
    XmlDocument::FromBytes("<a><b></a>");
    FAIL() << "malformed XML must raise";
  } catch (const EDOMParseError& e) {
    EXPECT_TRUE(e.Message().startsWith("Line 1: ")) << e.Message().toStdString();
    EXPECT_GT(e.Message().size(), 10);
  }
  EXPECT_THROW(XmlDocument::FromBytes(""), EDOMParseError);
  // A file that cannot be read fails before any parsing, with an exception class other than the
  // one for malformed content.
  EXPECT_THROW(XmlDocument::FromFile(QStringLiteral("/nonexistent/x.xml")), EXMLDocError);
}

TEST(XmlDocument, ExternalEntitiesAndDtdsAreNeverFetched) {
  QTemporaryDir dir;
  QFile secret(dir.filePath("secret.txt"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("SECRET");
  secret.close();
  // The entity names a local file; whether the parser accepts or refuses the document, the file's
  // content must not reach the tree.
  const QByteArray xml =
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.fileName().toUtf8() + "\">]><r>&e;</r>";
  try {
    const XmlDocument doc = XmlDocument::FromBytes(xml);
    EXPECT_FALSE(doc.ToBytes().contains("SECRET"));
    EXPECT_FALSE(doc.Root().Text().contains("SECRET"));
  } catch (const EDOMParseError&) {
    // Refusing the document is as good as not resolving the entity.
  }
  // Loading succeeds without the external DTD, so its content was never needed to build the tree.
  const XmlDocument remote =
      XmlDocument::FromBytes("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/none.dtd\"><r a=\"1\"/>");
  EXPECT_EQ(remote.Root().Attribute(QStringLiteral("a")), "1");
}

TEST(XmlDocument, EntityExpansionBombIsRefused) {
  // Eleven levels of ten references each over a fifty-character base would expand to 50 × 10^11,
  // about 5 × 10^12 characters, if fully resolved.
  QByteArray xml = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
  for (int i = 1; i < 12; ++i) {
    xml += "<!ENTITY a" + QByteArray::number(i) + " \"";
    for (int k = 0; k < 10; ++k) xml += "&a" + QByteArray::number(i - 1) + ";";
    xml += "\">";
  }
  xml += "]><r>&a11;</r>";
  EXPECT_THROW(XmlDocument::FromBytes(xml), EDOMParseError);
}

}  // namespace
