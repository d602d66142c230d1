/*
 * Tests signing of an XML body. TXmlSign writes one root attribute named kSignAttribute: its first
 * letter picks the kind and the rest is Base64. VerifySign recomputes a digest over the root's
 * canonical form. Application signatures (stLorva) carry author name, number and digest text and
 * are signed here with an empty key. Maker signatures (stAltum) are made with MakerPrivateKey and
 * checked against the built-in public key. Tamper cases edit the saved text and expect
 * vsSignBroken, while the byte, stream and file forms are compared with the tree-based results.
 */
#include "common/ByteReader.h"
#include "common/CodePage.h"
#include "common/PlainXml.h"
#include "docformat/MakerKey.h"
#include "docformat/MakerPrivateKey.h"
#include "docformat/RSAKey.h"
#include "docformat/XMLSign.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The tamper cases below each require their replaced fragment to occur in this text.
const QByteArray kBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Document Generator=\"Vantor\" Name=\"Смета\">\n"
    "  <Chapters>\n    <Chapter SysID=\"1\">Земляные работы</Chapter>\n  </Chapters>\n"
    "  <Total Sum=\"100.50\"/>\n"
    "</Document>\n";

// The application-kind author used by most tests: an 11-character name and number 123456.
const TSign kAuthor{stLorva, QStringLiteral("ООО Ромашка"), 123456};

QString SignValue(const XmlDocument& doc) { return doc.Root().Attribute(TXmlSign::kSignAttribute); }

// Parses the body and signs it. An empty key is enough for stLorva, while stAltum needs the
// private key passed in.
XmlDocument Signed(const TSign& sign, const QByteArray& body = kBody, const QByteArray& key = {}) {
  XmlDocument doc = XmlDocument::FromBytes(body);
  TXmlSign::Sign(sign, doc, key);
  return doc;
}

TEST(XmlSign, ApplicationSignatureVerifiesWithItsAuthor) {
  XmlDocument doc = Signed(kAuthor);
  const QString value = SignValue(doc);
  ASSERT_FALSE(value.isEmpty());
  // Every allowed letter has an even character code (B=66 up to Z=90), which is how the
  // application kind is told apart.
  EXPECT_TRUE(QStringLiteral("BDFHJLNPRTVXZ").contains(value[0])) << value.toStdString();
  const TVerifySignResult result = TXmlSign::VerifySign(doc);
  EXPECT_EQ(result.Result, vsSignVerified);
  EXPECT_EQ(result.SignData.SignType, stLorva);
  EXPECT_EQ(result.SignData.OrgName, kAuthor.OrgName);
  EXPECT_EQ(result.SignData.DongleID, kAuthor.DongleID);
}

TEST(XmlSign, PayloadHoldsTrimmedAnsiNameNumberAndDigestText) {
  const TSign author{stLorva, QStringLiteral(" \tСмета-Сервис\r\n"), 0xFFFFFFFEu};
  XmlDocument doc = Signed(author);
  // The payload after the kind letter is a 32-bit length, that many ANSI name bytes, a 32-bit
  // author number, then digest text to the end.
  const QByteArray payload = QByteArray::fromBase64(SignValue(doc).mid(1).toLatin1());
  ByteReader reader(payload.constData(), payload.size());
  const int32_t length = reader.I32();
  const std::string_view name = reader.Bytes(length);
  EXPECT_EQ(reader.U32(), 0xFFFFFFFEu);
  const std::string_view digest = reader.Bytes(reader.Remaining());
  ASSERT_TRUE(reader.Ok());
  // The name is stored trimmed: " \tСмета-Сервис\r\n" loses its blanks and CR LF, leaving 12
  // characters in 12 ANSI bytes.
  EXPECT_EQ(length, 12);
  EXPECT_EQ(QByteArray(name.data(), name.size()), ToAnsi(u"Смета-Сервис"));
  // 32 uppercase hex digits, a 16-byte digest written as text.
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$")
                  .match(QString::fromLatin1(digest.data(), digest.size()))
                  .hasMatch());
  EXPECT_EQ(TXmlSign::VerifySign(doc).SignData.OrgName, "Смета-Сервис");
}

TEST(XmlSign, SigningAgainKeepsThePayloadAndVerifies) {
  // Re-signing is stable because the canonical form leaves out the existing signature attribute.
  // Only the text after the letter is compared.
  XmlDocument doc = Signed(kAuthor);
  const QString first = SignValue(doc);
  for (int i = 0; i < 20; ++i) {
    TXmlSign::Sign(kAuthor, doc, {});
    EXPECT_EQ(SignValue(doc).mid(1), first.mid(1));
    EXPECT_EQ(TXmlSign::VerifySign(doc).Result, vsSignVerified);
  }
}

// A default TSign has kind stNone, which Sign refuses with this message.
TEST(XmlSign, NoKindRaises) {
  XmlDocument doc = XmlDocument::FromBytes(kBody);
  try {
    TXmlSign::Sign(TSign{}, doc, {});
    FAIL() << "stNone must raise";
  } catch (const EXmlSignException& e) {
    EXPECT_EQ(e.Message(), "Не указан тип цифровой подписи");
  }
}

TEST(XmlSign, UnsignedDocumentIsReportedAsSuch) {
  // With no attribute the verdict is vsNotSigned, not vsSignBroken.
  const TVerifySignResult result = TXmlSign::VerifySign(kBody);
  EXPECT_EQ(result.Result, vsNotSigned);
  EXPECT_EQ(result.SignData.SignType, stNone);
  EXPECT_EQ(TXmlSign::QuerySignType(kBody), stNone);
}

// Each edit of a signed body, as a text replacement in its saved form.
struct Tamper {
  const char* name;
  const char* from;
  const char* to;
};

class XmlSignTamper : public ::testing::TestWithParam<Tamper> {};

TEST_P(XmlSignTamper, AnyChangeInsideTheRootBreaksBothKinds) {
  // Each edit is tried on both kinds. The first assertion makes sure the unedited text verifies,
  // so a broken verdict can only come from the edit.
  for (const TSign& sign : {kAuthor, TSign{stAltum, {}, 0}}) {
    QByteArray bytes = Signed(sign, kBody, MakerPrivateKey()).ToBytes();
    ASSERT_EQ(TXmlSign::VerifySign(bytes).Result, vsSignVerified);
    // Stops the test if the fragment no longer occurs, since an absent fragment would mean nothing
    // was edited.
    ASSERT_TRUE(bytes.contains(GetParam().from));
    bytes.replace(GetParam().from, GetParam().to);
    EXPECT_EQ(TXmlSign::VerifySign(bytes).Result, vsSignBroken) << int(sign.SignType);
  }
}

// The cases change attribute values and text, add an attribute, remove an element and double an
// inner blank. Inner whitespace counts, unlike whitespace at line ends.
INSTANTIATE_TEST_SUITE_P(Edits, XmlSignTamper,
                         ::testing::Values(Tamper{"RootAttribute", "Name=\"Смета\"", "Name=\"Смета2\""},
                                           Tamper{"ChildAttribute", "SysID=\"1\"", "SysID=\"2\""},
                                           Tamper{"Text", "Земляные", "Земляныe"},
                                           Tamper{"NewAttribute", "<Total ", "<Total X=\"\" "},
                                           Tamper{"RemovedElement", "<Total Sum=\"100.50\"/>", ""},
                                           Tamper{"InnerBlankBecomesTwo", "Земляные работы",
                                                  "Земляные  работы"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Swaps LF and space indentation for CR LF, a tab and nothing. The canonical form trims each line,
// so the signature still verifies.
TEST(XmlSign, IndentationAndLineBreaksDoNotCount) {
  QByteArray bytes = Signed(kAuthor).ToBytes();
  bytes.replace("\n  <Chapters>\n    <Chapter", "\r\n\t<Chapters>\r\n<Chapter");
  EXPECT_EQ(TXmlSign::VerifySign(bytes).Result, vsSignVerified);
}

TEST(XmlSign, AuthorNumberAndNameAreSealed) {
  XmlDocument doc = Signed(kAuthor);
  QByteArray payload = QByteArray::fromBase64(SignValue(doc).mid(1).toLatin1());
  // "ООО Ромашка" takes 11 ANSI bytes after the 4-byte length, so byte 15 is the lowest byte of
  // 123456. Flipping its low bit gives 123457.
  payload[4 + 11 + 0] = static_cast<char>(payload[4 + 11] ^ 1);  // lowest byte of the number
  doc.Root().SetAttribute(TXmlSign::kSignAttribute, u'B' + QString::fromLatin1(payload.toBase64()));
  const TVerifySignResult result = TXmlSign::VerifySign(doc);
  EXPECT_EQ(result.Result, vsSignBroken);
  // The verdict is broken, yet the reported number is the edited one, so the result shows what the
  // payload says.
  EXPECT_EQ(result.SignData.DongleID, kAuthor.DongleID ^ 1);
}

TEST(XmlSign, KindComesFromTheLetterParityInAnyCase) {
  XmlDocument doc = Signed(kAuthor);
  const QString payload = SignValue(doc).mid(1);
  // B=66, Z=90, b=98, d=100 and '0'=48 all have even codes and still verify as the application
  // kind. a=97, A=65 and Y=89 are odd and map to stAltum.
  for (QChar odd : QStringLiteral("BZbd0")) {
    doc.Root().SetAttribute(TXmlSign::kSignAttribute, odd + payload);
    EXPECT_EQ(TXmlSign::VerifySign(doc).Result, vsSignVerified) << QString(odd).toStdString();
  }
  EXPECT_EQ(TXmlSign::SignTypeOfLetter(u'a'), stAltum);
  EXPECT_EQ(TXmlSign::SignTypeOfLetter(u'A'), stAltum);
  EXPECT_EQ(TXmlSign::SignTypeOfLetter(u'Y'), stAltum);
  // Relabelling the application payload as the maker kind gives stAltum with a broken verdict,
  // since that payload was not made with the maker's key.
  doc.Root().SetAttribute(TXmlSign::kSignAttribute, u'a' + payload);
  const TVerifySignResult asMaker = TXmlSign::VerifySign(doc);
  EXPECT_EQ(asMaker.SignData.SignType, stAltum);
  EXPECT_EQ(asMaker.Result, vsSignBroken);
}

TEST(XmlSign, ValueTooShortForItsLayoutRaisesAReadError) {
  XmlDocument doc = XmlDocument::FromBytes(kBody);
  // Each payload ends before its layout does. Two bytes cannot hold the length. Length 0 leaves
  // two bytes for the four-byte number. Length -1 is negative. Length 5 is followed by only 3 name
  // bytes.
  for (const QByteArray& payload : {QByteArray("\x01\x00", 2), QByteArray("\x00\x00\x00\x00\x07\x00", 6),
                                    QByteArray("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8),
                                    QByteArray("\x05\x00\x00\x00"
                                               "abc",
                                               7)}) {
    doc.Root().SetAttribute(TXmlSign::kSignAttribute, u'B' + QString::fromLatin1(payload.toBase64()));
    // These decode as Base64, so the reader runs out of bytes and raises EStreamError instead of
    // giving a verdict.
    EXPECT_THROW(TXmlSign::VerifySign(doc), EStreamError) << payload.toHex().toStdString();
  }
}

TEST(XmlSign, ValuesThatAreNotBase64OrEmptyAreBroken) {
  XmlDocument doc = XmlDocument::FromBytes(kBody);
  // By contrast, text that is not Base64 and an empty value both give vsSignBroken without
  // raising.
  for (const QString& value : {QStringLiteral("B%%%"), QStringLiteral("A!"), QString()}) {
    doc.Root().SetAttribute(TXmlSign::kSignAttribute, value);
    EXPECT_EQ(TXmlSign::VerifySign(doc).Result, vsSignBroken) << value.toStdString();
  }
}

TEST(XmlSign, AnotherAttributeMentioningTheSignatureDoesNotConfuseTheCanonicalForm) {
  // Only the real root attribute is the signature. The look-alike inside A's value and the one in
  // the text must stay in the canonical form.
  const QByteArray body = "<R A=\"x VantorSign=&quot;y&quot; z\" B=\"1\">t VantorSign=\"u\"</R>";
  XmlDocument doc = Signed(kAuthor, body);
  EXPECT_EQ(TXmlSign::VerifySign(doc).Result, vsSignVerified);
  // Signing adds only the attribute, so the canonical form is the same string with or without it.
  EXPECT_EQ(TXmlSign::CanonicalForm(doc), TXmlSign::CanonicalForm(XmlDocument::FromBytes(body)));
}

TEST(XmlSign, CanonicalFormTrimsEveryLineAndDropsTheSignature) {
  XmlDocument doc = XmlDocument::FromBytes("<R a=\"1\">\n  <C/>  \r\n\t x y \r</R>");
  // Worked example: every line loses its leading and trailing blanks, "\t x y " becomes "x y", and
  // the lines join with nothing between them.
  EXPECT_EQ(TXmlSign::CanonicalForm(doc), "<R a=\"1\"><C/>x y</R>");
  doc.Root().SetAttribute(TXmlSign::kSignAttribute, QStringLiteral("Babc"));
  doc.Root().SetAttribute(QStringLiteral("b"), QStringLiteral("2"));
  // The signature attribute is dropped, while the later attribute b keeps its place.
  EXPECT_EQ(TXmlSign::CanonicalForm(doc), "<R a=\"1\" b=\"2\"><C/>x y</R>");
  EXPECT_EQ(TXmlSign::CanonicalForm(XmlDocument()), "");
}

TEST(XmlSign, TrimmedStringListSplitsAtEveryLineBreakKind) {
  TXmlSign::TTrimmedStringList lines;
  // SetText splits at CR LF, a lone CR and a lone LF, so "\n\n" yields an empty line. Lines are
  // kept untrimmed. Text() trims each line, dropping blanks and control code 0x01, then joins
  // them.
  lines.SetText(u"a\r\nb\rc\n\n d \x01");
  EXPECT_EQ(lines, QStringList({"a", "b", "c", "", " d \x01"}));
  EXPECT_EQ(lines.Text(), "abcd");
}

TEST(XmlSign, DigestIsMd5OfTheAnsiBytes) {
  // D41D8CD98F00B204E9800998ECF8427E is the MD5 of no bytes, so an empty string converts to no
  // ANSI bytes.
  EXPECT_EQ(TXmlSign::DigestText(QStringLiteral("Смета №1")), "BB3A25D29A40BA1CBD8488692D9B20E7");
  EXPECT_EQ(TXmlSign::DigestText(QString()), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(XmlSign, SaltDependsOnTheNumberAndIsStable) {
  // A salt reads as the number, '=', then a signed integer. It is the same on every call and
  // differs between numbers 1 and 2.
  const QRegularExpression form("^(\\d+)=(-?\\d+)$");
  for (uint32_t id : {0u, 1u, 123456u, 0xFFFFFFFFu}) {
    const QString salt = TXmlSign::AuthorSalt(id);
    const auto match = form.match(salt);
    ASSERT_TRUE(match.hasMatch()) << salt.toStdString();
    EXPECT_EQ(match.captured(1), QString::number(id));
    EXPECT_EQ(TXmlSign::AuthorSalt(id), salt);
  }
  EXPECT_NE(TXmlSign::AuthorSalt(1).section('=', 1), TXmlSign::AuthorSalt(2).section('=', 1));
}

TEST(XmlSign, AnotherAuthorsSignatureDoesNotVerifyForTheDocumentOfAnother) {
  const QString one = SignValue(Signed(kAuthor));
  // A valid value moved onto a body that differs in one digit is broken, since the digest covers
  // the body.
  XmlDocument other = XmlDocument::FromBytes(QByteArray(kBody).replace("100.50", "100.51"));
  other.Root().SetAttribute(TXmlSign::kSignAttribute, one);
  EXPECT_EQ(TXmlSign::VerifySign(other).Result, vsSignBroken);
}

TEST(MakerSign, SignedWithThePrivateKeyVerifiesWithTheBuiltInPublicKey) {
  // The maker kind ignores the given name and number. The result reports MakerOrgName and number
  // 0.
  XmlDocument doc = Signed({stAltum, QStringLiteral("ignored"), 77}, kBody, MakerPrivateKey());
  const QString value = SignValue(doc);
  EXPECT_TRUE(QStringLiteral("ACEGIKMOQSUWY").contains(value[0])) << value.toStdString();
  // 344 Base64 characters encode 256 bytes, and one kind letter comes before them.
  EXPECT_EQ(value.size(), 1 + 344);
  const TVerifySignResult result = TXmlSign::VerifySign(doc);
  EXPECT_EQ(result.Result, vsSignVerified);
  EXPECT_EQ(result.SignData.SignType, stAltum);
  EXPECT_EQ(result.SignData.OrgName, MakerOrgName());
  EXPECT_EQ(result.SignData.DongleID, 0u);
  EXPECT_EQ(TXmlSign::QuerySignType(doc.ToBytes()), stAltum);
}

TEST(MakerSign, PublicKeyHasTheDocumentedShape) {
  const QByteArray key = MakerPublicKey();
  // Key text is two Base64 parts around '?'. The private key text shares its modulus with the
  // public one.
  const QList<QByteArray> parts = key.split('?');
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].size(), 344);
  EXPECT_EQ(parts[1].size(), 172);
  EXPECT_EQ(RSAKeyFromStr(key).Modulus, RSAKeyFromStr(MakerPrivateKey()).Modulus);
}

TEST(MakerSign, ASignatureByAnyOtherKeyIsBroken) {
  // Same modulus, wrong exponent: a forger who knows only the public key.
  const TRSAKey publicKey = RSAKeyFromStr(MakerPublicKey());
  const QByteArray forgedKey = publicKey.Modulus.toBase64() + '?' + publicKey.Exponent.toBase64();
  // Signing with the public exponent in place of the private one gives a value that does not
  // verify.
  XmlDocument doc = Signed({stAltum, {}, 0}, kBody, forgedKey);
  EXPECT_EQ(TXmlSign::VerifySign(doc).Result, vsSignBroken);
  // A value whose public-key result is not a padded digest of this body.
  doc.Root().SetAttribute(TXmlSign::kSignAttribute,
                          u'C' + QString::fromLatin1(QByteArray(256, '\x01').toBase64()));
  EXPECT_EQ(TXmlSign::VerifySign(doc).Result, vsSignBroken);
  doc.Root().SetAttribute(TXmlSign::kSignAttribute, QStringLiteral("CAAAA"));
  EXPECT_EQ(TXmlSign::VerifySign(doc).Result, vsSignBroken);
}

TEST(MakerSign, KeyTextErrors) {
  // Key text must contain '?' with a non-empty part on each side.
  const std::pair<QByteArray, QString> cases[] = {
      {"abcd", "RSAKeyFromStr : could not find a delimiter (\"?\") in the str"},
      {"?abcd", "RSAKeyFromStr : bad position of a delimiter (\"?\") in the str"},
      {"abcd?", "RSAKeyFromStr : bad position of a delimiter (\"?\") in the str"},
  };
  for (const auto& [text, message] : cases) {
    try {
      RSAKeyFromStr(text);
      ADD_FAILURE() << text.toStdString();
    } catch (const ERSAError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  XmlDocument doc = XmlDocument::FromBytes(kBody);
  // stLorva signs with an empty key, but the maker kind parses the key, so an empty one raises
  // ERSAError.
  EXPECT_THROW(TXmlSign::Sign({stAltum, {}, 0}, doc, QByteArray()), ERSAError);
}

TEST(XmlSignStreams, SignKeepsTheDeclaredEncodingAndQueryAndRemoveWork) {
  // The body is declared windows-1251 and holds ANSI bytes. Signing the bytes keeps the
  // declaration and places the attribute after N.
  QByteArray bytes =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<R N=\"" + ToAnsi(u"Смета") + "\"/>\n";
  TXmlSign::Sign(kAuthor, bytes, {});
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
  EXPECT_TRUE(bytes.contains(ToAnsi(u"N=\"Смета\" VantorSign=\"")));
  EXPECT_EQ(TXmlSign::VerifySign(bytes).Result, vsSignVerified);
  EXPECT_EQ(TXmlSign::QuerySignType(bytes), stLorva);
  // RemoveSign strips the attribute, so QuerySignType falls back to stNone.
  TXmlSign::RemoveSign(bytes);
  EXPECT_FALSE(bytes.contains("VantorSign"));
  EXPECT_EQ(TXmlSign::QuerySignType(bytes), stNone);
}

TEST(XmlSignStreams, FileFormsAndMissingFiles) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Data.xml"));
  const QString missing = dir.filePath(QStringLiteral("none.xml"));
  // None of the file calls creates the missing file. VerifySign reports vsNotSigned and
  // QuerySignType reports stNone.
  TXmlSign::Sign(kAuthor, missing, {});
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_EQ(TXmlSign::VerifySign(missing).Result, vsNotSigned);
  EXPECT_EQ(TXmlSign::QuerySignType(missing), stNone);
  TXmlSign::RemoveSign(missing);
  EXPECT_FALSE(QFile::exists(missing));

  XmlDocument::FromBytes(kBody).SaveToFile(path);
  TXmlSign::Sign(kAuthor, path, {});
  EXPECT_EQ(TXmlSign::VerifySign(path).Result, vsSignVerified);
  EXPECT_EQ(TXmlSign::QuerySignType(path), stLorva);
  TXmlSign::RemoveSign(path);
  EXPECT_EQ(TXmlSign::VerifySign(path).Result, vsNotSigned);
}

TEST(XmlSignStreams, MalformedInputRaisesTheParserMessage) {
  // Signing and verifying both parse first, so an unclosed element raises EDOMParseError before
  // any digest is made.
  QByteArray bytes = "<R><unclosed></R>";
  EXPECT_THROW(TXmlSign::Sign(kAuthor, bytes, {}), EDOMParseError);
  EXPECT_THROW(TXmlSign::VerifySign(bytes), EDOMParseError);
}

}  // namespace

namespace {

TEST(XmlSignStreams, EntitiesAreNeitherFetchedNorExpanded) {
  // The entity names a local file by SYSTEM URL. The signed bytes must gain nothing from it, and
  // the canonical form keeps &x; as written.
  QByteArray external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<R>&x;</R>\n";
  TXmlSign::Sign(kAuthor, external, {});
  EXPECT_FALSE(external.contains("root:")) << external.toStdString();
  const XmlDocument signedDoc = XmlDocument::FromBytes(external);
  EXPECT_TRUE(TXmlSign::CanonicalForm(signedDoc).contains("&x;"));
  EXPECT_EQ(TXmlSign::VerifySign(signedDoc).Result, vsSignVerified);

  // Levels b to k each reference the previous level four times over the 16-character a. Expanding
  // &k; would give 16 × 4^10 = 16,777,216 characters.
  QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
  for (char level = 'b'; level <= 'k'; ++level) {
    bomb += QByteArray("<!ENTITY ") + level + " \"" + QByteArray("&") + char(level - 1) + ";" + "&" +
            char(level - 1) + ";" + "&" + char(level - 1) + ";" + "&" + char(level - 1) + ";\">";
  }
  bomb += "]>\n<R>&k;</R>\n";
  try {
    const XmlDocument doc = XmlDocument::FromBytes(bomb);
    EXPECT_LT(TXmlSign::CanonicalForm(doc).size(), 100);  // the reference stays a reference
  } catch (const EDOMParseError&) {
    // refusing the document is as good
  }
}

// SignedBytes gives what signing the tree and serialising it again gives, for the layouts it digests
// from the serialised text and for those it leaves to the tree.
struct TSignedBytesCase {
  const char* Name;
  QByteArray Xml;
  bool FromBytes = false;  // re-serialised without a tree and signed from those bytes
};

class SignedBytes : public ::testing::TestWithParam<TSignedBytesCase> {};

// Converts UTF-8 source text to ANSI bytes, as the windows-1251 layouts below need.
QByteArray Ansi(const char* utf8) { return ToAnsi(QString::fromUtf8(utf8)); }

TEST_P(SignedBytes, EqualsSigningTheTreeThenSerialising) {
  for (const TSign& sign : {kAuthor, TSign{stAltum, {}, 0}}) {
    XmlDocument tree = XmlDocument::FromBytes(GetParam().Xml);
    XmlDocument once = XmlDocument::FromBytes(GetParam().Xml);
    // Pins the kind letter before each signing so the tree, byte and serialised results can be
    // compared byte for byte.
    TXmlSign::FixLettersForTesting(7);
    TXmlSign::Sign(sign, tree, MakerPrivateKey());
    const QByteArray expected = tree.ToBytes();
    TXmlSign::FixLettersForTesting(7);
    const QByteArray actual = TXmlSign::SignedBytes(sign, once, MakerPrivateKey());
    EXPECT_EQ(actual.toStdString(), expected.toStdString());
    EXPECT_EQ(TXmlSign::VerifySign(actual).Result, vsSignVerified);
    // ReserialisePlainXml and SignSerialised may each return nothing. Only FromBytes layouts must
    // produce bytes. When none come, value_or compares the expected text with itself.
    const std::optional<QByteArray> plain = ReserialisePlainXml(GetParam().Xml);
    TXmlSign::FixLettersForTesting(7);
    const std::optional<QByteArray> fromBytes =
        plain ? TXmlSign::SignSerialised(sign, *plain, MakerPrivateKey()) : std::nullopt;
    EXPECT_EQ(fromBytes.has_value(), GetParam().FromBytes);
    EXPECT_EQ(fromBytes.value_or(expected).toStdString(), expected.toStdString());
  }
  // The pinned letter is shared state, and leaving it set would carry over into later tests.
  TXmlSign::FixLettersForTesting(std::nullopt);
}

// CR LF follows this declaration, which most layouts below start with.
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";

void ExpectSameVerdict(const TVerifySignResult& fromBytes, const TVerifySignResult& fromTree) {
  EXPECT_EQ(fromBytes.Result, fromTree.Result);
  EXPECT_EQ(fromBytes.SignData.SignType, fromTree.SignData.SignType);
  EXPECT_EQ(fromBytes.SignData.OrgName, fromTree.SignData.OrgName);
  EXPECT_EQ(fromBytes.SignData.DongleID, fromTree.SignData.DongleID);
}

// Verifying the serialised bytes gives the tree's verdict wherever it gives one, for the body as signed and
// for one with an attribute slipped into the root, and gives one for every layout signed from bytes.
TEST_P(SignedBytes, VerifyingTheBytesGivesTheTreesVerdict) {
  for (const TSign& sign : {kAuthor, TSign{stAltum, {}, 0}}) {
    XmlDocument tree = XmlDocument::FromBytes(GetParam().Xml);
    const QByteArray intact = TXmlSign::SignedBytes(sign, tree, MakerPrivateKey());
    QByteArray changed = intact;
    // Slips a new root attribute in front of the signature. The bytes path must agree with the
    // tree, which also sees the change.
    changed.insert(changed.indexOf(" VantorSign="), " Z=\"1\"");
    for (const QByteArray& bytes : {intact, changed}) {
      const std::optional<TVerifySignResult> verdict = TXmlSign::VerifySerialised(bytes);
      if (GetParam().FromBytes) {
        ASSERT_TRUE(verdict.has_value()) << bytes.toStdString();
      }
      // With no verdict, VerifySerialised leaves the layout to the tree, so only a given verdict
      // is compared.
      if (verdict) ExpectSameVerdict(*verdict, TXmlSign::VerifySign(bytes));
    }
    if (TXmlSign::VerifySerialised(intact)) {
      XmlDocument withoutSign = XmlDocument::FromBytes(intact);
      withoutSign.Root().RemoveAttribute(TXmlSign::kSignAttribute);
      // UnsignedSerialised must equal the tree with the attribute removed, serialised again.
      EXPECT_EQ(TXmlSign::UnsignedSerialised(intact).toStdString(), withoutSign.ToBytes().toStdString());
    }
  }
}

// A signature whose digest takes in text the tree leaves out of the root never verifies from the bytes.
TEST(XmlSignSerialised, TextOutsideTheRootIsLeftToTheTree) {
  // Each input puts a processing instruction, comment or DOCTYPE outside the root. Signing from
  // bytes still returns bytes, but verifying them from bytes must never report verified.
  for (const QByteArray& xml :
       {kDeclaration + "<D>t</D>\r\n<?pi x?>\n", kDeclaration + "<D>t</D><!-- c -->\n",
        kDeclaration + "<!DOCTYPE D>\n<D>t</D>\n", kDeclaration + "<!-- c --><D>t</D>\n"}) {
    const std::optional<QByteArray> bytes = TXmlSign::SignSerialised(kAuthor, xml, {});
    ASSERT_TRUE(bytes.has_value()) << xml.toStdString();
    const std::optional<TVerifySignResult> verdict = TXmlSign::VerifySerialised(*bytes);
    EXPECT_FALSE(verdict && verdict->Result == vsSignVerified) << bytes->toStdString();
  }
}

// Only Ansi, EmptyRoot, BareRoot and EscapedText are signed from bytes. The other layouts must get
// nothing from SignSerialised: characters outside ANSI, comment and CDATA, an existing signature,
// content outside the root, a namespace, UTF-8, or no declaration.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SignedBytes,
    ::testing::Values(
        TSignedBytesCase{"Ansi",
                         kDeclaration + Ansi("<Document A=\"Смета\">\r\n  <Chapter>Земляные  работы \t"
                                             "</Chapter>\r\n\t<Empty/>\r\n</Document>\r\n"),
                         true},
        TSignedBytesCase{"EmptyRoot", kDeclaration + "<Document A=\"1\" B='&quot;&gt;'/>", true},
        TSignedBytesCase{"BareRoot", kDeclaration + "<Document/>", true},
        TSignedBytesCase{"EscapedText", kDeclaration + "<D a=\"x&#10;y&#9;z\">&#13;\r\n &lt;&amp;&gt; \n</D>",
                         true},
        TSignedBytesCase{"CharacterMissingFromAnsi",
                         kDeclaration + "<D n=\"&#28450;\">&#x1E9E; and &#8364;</D>"},
        TSignedBytesCase{"LowReferenceInComment",
                         kDeclaration + "<D><!-- &#1234; --><![CDATA[ a\r\nb ]]></D>"},
        TSignedBytesCase{"AlreadySigned", kDeclaration + "<D VantorSign=\"Bxyz\" a=\"1\">t</D>"},
        TSignedBytesCase{"CommentBeforeRoot", kDeclaration + "<!-- <D> -->\r\n<D a=\"1\">t</D>"},
        TSignedBytesCase{"ProcessingInstructionAfterRoot", kDeclaration + "<D>t</D><?pi x?>"},
        TSignedBytesCase{"Namespace", kDeclaration + "<p:D xmlns:p=\"urn:x\" p:a=\"1\"><p:E/></p:D>"},
        TSignedBytesCase{"Utf8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<D a=\"Смета\">漢字</D>"},
        TSignedBytesCase{"NoDeclaration", "<D a=\"1\">\n  text \n</D>"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
