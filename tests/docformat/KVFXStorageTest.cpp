/*
 * Tests the KVFX container, a ZIP archive whose first entry holds the properties text and whose
 * second holds the signed XML body. An RC4-encrypted author block rides in the first entry's extra
 * data, and a password can encrypt the body. Small helpers save a TKVFX into memory, load it back,
 * read raw entries through TZipReader and turn load failures into class-and-message text, so each
 * test compares what a fresh reader sees with what a writer stored. Classes derived from TKVFX
 * override virtual steps to plant tampered bodies, bad author blocks or a failing sign type. Later
 * tests cover the atomic file save with its error context, and the fast readers are probed by
 * patching bytes of the first local header.
 */
#include "common/AtomicFile.h"
#include "common/Clock.h"
#include "common/CodePage.h"
#include "docformat/KVFXStorage.h"
#include "docformat/RC4.h"
#include "docformat/zip/ZipReader.h"
#include "docformat/zip/ZipWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

// Saves into a fresh in-memory buffer and returns all bytes written; every call also raises the
// revision of kvfx, as EverySaveRaisesTheRevision shows.
QByteArray Save(TKVFX& kvfx) {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  kvfx.SaveToStream(&buffer);
  return buffer.data();
}

// bytes is taken by value, so the buffer reads a copy owned by this call and the caller's array is
// left untouched.
void Load(TKVFX& kvfx, QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  kvfx.LoadFromStream(&buffer);
}

// Saves the container as the given author, starting from the bytes of an earlier save (if any).
QByteArray SaveAs(const QByteArray& previous, uint32_t dongleId, const QString& orgName) {
  // Loading replaces the document and history but keeps the author given to the constructor, so
  // the save records that author on top of the loaded history.
  TKVFX kvfx(orgName, dongleId);
  if (!previous.isEmpty()) Load(kvfx, previous);
  return Save(kvfx);
}

// Lists the dongle numbers of the stored author history in stored order, front first.
std::vector<uint32_t> AuthorNumbers(const QByteArray& container) {
  TKVFX kvfx;
  Load(kvfx, container);
  std::vector<uint32_t> numbers;
  for (int i = 0; i < kvfx.AuthorListCount(); ++i) numbers.push_back(kvfx.AuthorData(i).DongleID);
  return numbers;
}

// The raw bytes of one entry, read with the ZIP reader.
QByteArray Entry(QByteArray container, const QString& name, const QString& password = {}) {
  QBuffer source(&container);
  source.open(QIODevice::ReadOnly);
  TZipReader reader;
  reader.LoadFromStream(&source);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  const int index = reader.GetElementIndex(name);
  // A missing entry and a failed extraction both give an empty array, which is why an encrypted
  // entry read without its password compares equal to QByteArray().
  if (index < 0 || reader.GetItem(index)->ExtractToStream(&out, password, true) != erDone) return {};
  return out.data();
}

// An empty string means the load succeeded; passwords are set before loading so the reader can try
// each of them.
QString LoadError(const QByteArray& container, const QStringList& passwords = {}) {
  TKVFX kvfx;
  kvfx.PasswordList() = passwords;
  try {
    Load(kvfx, container);
  } catch (const Exception& e) {
    return e.ClassNameAndMessage();
  }
  return {};
}

// Fills every property, with Cyrillic text and CR/LF inside values so that the escaping of line
// breaks is exercised.
TKvDocCommonProperties EveryField() {
  TKvDocCommonProperties p;
  p.DocType = sdtConsCalc;
  p.Attribs = {"1", "РН 2", "Объект", "Стройка", "Этап\r\nI", "Описание", "Строка 1\r\nСтрока 2"};
  p.Total = "100,5";
  p.TotalDetails = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  p.OsDetails = {"1", "2", "3", "4"};
  p.RegionInfo = {"Регион", "Зона"};
  return p;
}

TEST(KVFX, FreshObjectSavesTheSignedEmptyDocument) {
  TKVFX writer(QStringLiteral("ООО Смета"), 4242);
  writer.SetDocumentType(sdtCennik);
  const QByteArray container = Save(writer);
  // The revision is raised by the save itself, so a fresh writer reports 1 afterwards.
  EXPECT_EQ(writer.Revision(), 1);

  TKVFX reader;
  Load(reader, container);
  EXPECT_EQ(reader.Revision(), 1);
  EXPECT_EQ(reader.DocumentType(), sdtCennik);
  EXPECT_FALSE(reader.Crypted());
  EXPECT_EQ(reader.SignData().Result, vsSignVerified);
  EXPECT_EQ(reader.SignData().SignData.OrgName, "ООО Смета");
  EXPECT_EQ(reader.SignData().SignData.DongleID, 4242u);
  ASSERT_EQ(reader.AuthorListCount(), 1);
  EXPECT_EQ(reader.AuthorData(0).OrgName, "ООО Смета");
  EXPECT_EQ(reader.AuthorData(0).DongleID, 4242u);
  EXPECT_GT(reader.AuthorData(0).DateChange, 40000.0);  // a date after 2009

  const XmlElement root = reader.XmlDocument().Root();
  ASSERT_FALSE(root.IsNull());
  EXPECT_EQ(reader.XmlDocument().Encoding(), "windows-1251");
  EXPECT_EQ(root.Name(), "Document");
  EXPECT_EQ(root.Attribute(QStringLiteral("Generator")), "Vantor");
  // The document type is written as its braced identifier, the same one
  // DocTypeIdentifier(sdtCennik) gives.
  EXPECT_EQ(root.Attribute(QStringLiteral("DocumentType")), "{2B0470FD-477C-4359-9F34-EEBE36B7D348}");
  EXPECT_EQ(root.FirstChildElement(QStringLiteral("Chapters"))
                .FirstChildElement()
                .Attribute(QStringLiteral("SysID")),
            "1");
  // The default body holds one element per Glava value from 8 up to 15, eight in all.
  const auto glavas = root.FirstChildElement(QStringLiteral("AddZatrats")).ChildElements();
  ASSERT_EQ(glavas.size(), 8u);
  EXPECT_EQ(glavas.front().Attribute(QStringLiteral("Glava")), "8");
  EXPECT_EQ(glavas.back().Attribute(QStringLiteral("Glava")), "15");
}

TEST(KVFX, PropertiesRoundTripAndTheFixedValuesAreSet) {
  TKVFX writer(QStringLiteral("kvd_converter"), 0);
  writer.SetProperties(EveryField());
  const QByteArray container = Save(writer);
  TKVFX reader;
  Load(reader, container);
  TKvDocCommonProperties expected = EveryField();
  // Load fills the fixed values itself: revision 1 from the single save, not encrypted, and sign
  // type stLorva, which the properties text stores as SignType=2.
  expected.KVFXData = {1, false, stLorva};
  EXPECT_EQ(reader.Properties(), expected);
  // The fixed keys come last in the properties entry, each on its own CRLF line.
  EXPECT_TRUE(
      Entry(container, TKVFX::kPropertiesName).endsWith("\r\nRevision=1\r\nCrypted=False\r\nSignType=2\r\n"));
}

TEST(KVFX, EverySaveRaisesTheRevision) {
  QByteArray container = SaveAs({}, 1, QStringLiteral("A"));
  // One first save plus three more by the same author gives revision 4, and the history still has
  // a single entry.
  for (int i = 0; i < 3; ++i) container = SaveAs(container, 1, QStringLiteral("A"));
  TKVFX reader;
  Load(reader, container);
  EXPECT_EQ(reader.Revision(), 4);
  EXPECT_EQ(reader.Properties().KVFXData.Revision, 4);
  EXPECT_EQ(reader.AuthorListCount(), 1);
}

TEST(KVFX, TheSavingAuthorMovesToTheFront) {
  const uint32_t A = 10, B = 20, C = 30, D = 40;
  // Each SaveAs puts its author in front: C alone, then A before C, then B before A gives B, A, C.
  // Saving again as a listed author moves that entry to the front without adding a second one,
  // while a new author is prepended.
  QByteArray bac = SaveAs(SaveAs(SaveAs({}, C, "C"), A, "A"), B, "B");
  ASSERT_EQ(AuthorNumbers(bac), (std::vector<uint32_t>{B, A, C}));
  EXPECT_EQ(AuthorNumbers(SaveAs(bac, A, "A")), (std::vector<uint32_t>{A, B, C}));
  EXPECT_EQ(AuthorNumbers(SaveAs(bac, D, "D")), (std::vector<uint32_t>{D, B, A, C}));
  EXPECT_EQ(AuthorNumbers(SaveAs(bac, C, "C")), (std::vector<uint32_t>{C, B, A}));
}

TEST(KVFX, AuthorOutsideTheListRaises) {
  TKVFX kvfx;
  try {
    // The bad index is reported in the message even when the list is empty.
    kvfx.AuthorData(5);
    FAIL() << "index 5 of an empty list must raise";
  } catch (const EKVFXException& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
}

TEST(KVFX, RootPasswordEncryptsTheBodyOnly) {
  TKVFX writer(QStringLiteral("A"), 1);
  writer.SetRootPassword(QStringLiteral("пароль"));
  writer.SetProperties(EveryField());
  const QByteArray container = Save(writer);

  // Only the body entry is encrypted; extracting it without the password fails, so Entry returns
  // an empty array.
  EXPECT_EQ(Entry(container, TKVFX::kDataName), QByteArray()) << "readable without the password";
  EXPECT_TRUE(Entry(container, TKVFX::kDataName, QStringLiteral("пароль")).contains("VantorSign="));
  EXPECT_EQ(LoadError(container), "EKVFXException: Для доступа к данным необходим пароль.");
  // Each listed password is tried, so a wrong one placed before the right one still loads.
  EXPECT_EQ(LoadError(container, {QStringLiteral("wrong"), QStringLiteral("пароль")}), "");

  TKVFX reader;
  reader.SetRootPassword(QStringLiteral("пароль"));
  Load(reader, container);
  EXPECT_TRUE(reader.Crypted());
  EXPECT_EQ(reader.Properties().Attribs, EveryField().Attribs);
  EXPECT_EQ(reader.SignData().Result, vsSignVerified);
}

// Documents keep their declared encoding: the stored body is the original plus the signature attribute.
class KVFXEncodings : public ::testing::TestWithParam<QByteArray> {};

TEST_P(KVFXEncodings, BodyKeepsItsEncodingByteForByte) {
  const QByteArray original = GetParam();
  // Both ways of giving the body are checked: raw bytes, and a tree parsed from the same bytes.
  for (const bool asBytes : {false, true}) {
    TKVFX writer;
    if (asBytes) {
      writer.SetXmlBytes(original);
    } else {
      writer.XmlDocument() = XmlDocument::FromBytes(original);
    }
    QByteArray body = Entry(Save(writer), TKVFX::kDataName);
    ASSERT_TRUE(body.contains("VantorSign=\""));
    // With the signature stripped, the exact input must remain, so neither the declared encoding
    // nor the layout is rewritten.
    TXmlSign::RemoveSign(body);
    EXPECT_EQ(body, original) << (asBytes ? "from bytes" : "from the tree");
  }
}

// One windows-1251 body built with ToAnsi, and one UTF-8 body that also holds a character outside
// windows-1251.
INSTANTIATE_TEST_SUITE_P(
    Declared, KVFXEncodings,
    ::testing::Values("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Document Name=\"" +
                          ToAnsi(u"Смета №5") + "\">\n  <Text>" + ToAnsi(u"Земляные работы") +
                          "</Text>\n</Document>\n",
                      QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document Name=\"Смета №5\">"
                                 "\n  <Text>Земляные работы ✓</Text>\n</Document>\n")));

// A body given as bytes saves exactly as the same body given as a tree, whether it is signed from the
// bytes or has to go through the tree.
class KVFXBodyBytes : public ::testing::TestWithParam<QByteArray> {
 protected:
  // A fixed clock keeps time-dependent bytes equal between the two saves being compared.
  void SetUp() override { FixClockForTesting(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))); }
  // Both hooks are reset so later tests get the real clock and unfixed letters.
  void TearDown() override {
    FixClockForTesting({});
    TXmlSign::FixLettersForTesting(std::nullopt);
  }
};

TEST_P(KVFXBodyBytes, SaveAsTheTreeDoes) {
  TKVFX fromBytes;
  fromBytes.SetXmlBytes(GetParam());
  TKVFX fromTree;
  fromTree.XmlDocument() = XmlDocument::FromBytes(GetParam());
  // The letters are fixed again before each save, so both signatures start from the same setting
  // and the containers can be compared byte for byte.
  TXmlSign::FixLettersForTesting(3);
  const QByteArray expected = Save(fromTree);
  TXmlSign::FixLettersForTesting(3);
  EXPECT_EQ(Save(fromBytes), expected);
}

// Parameters: a windows-1251 body with CRLF lines and an empty element, a body that already
// carries a signature attribute, and a body with a comment.
INSTANTIATE_TEST_SUITE_P(
    Bodies, KVFXBodyBytes,
    ::testing::Values("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Document A='1'>\r\n <T>" +
                          ToAnsi(u"Смета") + "</T><E></E>\r\n</Document>\r\n",
                      QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><D VantorSign=\"Bx\"/>"),
                      QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><D><!-- c --></D>")));

TEST(KVFX, BodyFromBytesBecomesTheTreeWhenAskedFor) {
  TKVFX writer;
  writer.SetXmlBytes(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Document A=\"1\"><T>t</T></Document>");
  // Asking for the tree parses the stored bytes, and edits made to that tree are what gets saved.
  XmlElement root = writer.XmlDocument().Root();
  ASSERT_EQ(root.Name(), "Document");
  root.SetAttribute(QStringLiteral("B"), QStringLiteral("2"));
  const QByteArray container = Save(writer);
  // The added attribute follows the existing one, and the signature attribute is appended last.
  EXPECT_TRUE(Entry(container, TKVFX::kDataName).contains("<Document A=\"1\" B=\"2\" VantorSign=\""));
  TKVFX reader;
  Load(reader, container);
  EXPECT_EQ(reader.SignData().Result, vsSignVerified);
  // Bytes that are not well-formed XML raise at once, inside SetXmlBytes.
  EXPECT_THROW(writer.SetXmlBytes("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Document>"),
               EDOMParseError);
}

// A container given a body as bytes and then loaded holds the loaded body, not the bytes.
TEST(KVFX, ALoadedBodyReplacesOneGivenAsBytes) {
  TKVFX writer;
  writer.SetXmlBytes("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Saved/>");
  const QByteArray saved = Save(writer);
  TKVFX reused;
  reused.SetXmlBytes("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Given/>");
  Load(reused, saved);
  EXPECT_EQ(reused.XmlDocument().Root().Name(), "Saved");
  EXPECT_TRUE(Entry(Save(reused), TKVFX::kDataName).contains("<Saved "));
}

TEST(KVFX, TamperedAndUnsignedBodiesAreRefused) {
  TKVFX writer;
  writer.XmlDocument() = XmlDocument::FromBytes("<Document A=\"1\"><T>text</T></Document>");
  const QByteArray container = Save(writer);
  QByteArray tampered = container;
  // Rebuild the body with one changed value but the old signature.
  QByteArray body = Entry(container, TKVFX::kDataName).replace("A=\"1\"", "A=\"2\"");
  // The same changed body with its signature removed.
  QByteArray unsignedBody = body;
  TXmlSign::RemoveSign(unsignedBody);

  for (const auto& [newBody, message] :
       {std::pair{body, QStringLiteral("EKVFXException: Цифровая подпись не верна")},
        std::pair{unsignedBody, QStringLiteral("EKVFXException: Отсутствует цифровая подпись.")}}) {
    // Calls the base step so the compressed flag is set as usual, then hands the save the
    // replacement body instead of the signed one.
    struct BodySwap : TKVFX {
      QByteArray replacement;
      QByteArray GetDataStream(bool& compressed) override {
        TKVFX::GetDataStream(compressed);
        return replacement;
      }
    } swapper;
    swapper.replacement = newBody;
    // A changed value under the old signature fails verification; a body with no signature at all
    // is reported as unsigned.
    EXPECT_EQ(LoadError(Save(swapper)), message);
  }
}

// A container written by a writer that does what TKVFX must never do.
QByteArray BuildArchive(const std::vector<std::pair<QString, QByteArray>>& entries, bool withAuthorBlock) {
  // A real save supplies the author block to copy.
  TKVFX author;
  const QByteArray reference = Save(author);
  TZipWriter writer;
  for (const auto& [name, data] : entries) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    writer.AddStream(name, &buffer);
  }
  if (withAuthorBlock) {
    // The author block of a real save, which does not depend on the entries.
    QBuffer source;
    source.setData(reference);
    source.open(QIODevice::ReadOnly);
    TZipReader reader;
    QByteArray block;
    // Keeps the extra-data block that the reference save attaches to its first entry under the
    // author tag.
    reader.SetOnLoadExData([&block](TZipReaderItem&, int item, uint16_t tag, QBuffer& data) {
      if (item == 0 && tag == TKVFX::kAuthorBlockTag) block = data.data();
    });
    reader.LoadFromStream(&source);
    // Attaches that block only when item and count are both 0, so it lands on the first entry.
    writer.SetOnSaveExData([block](TZipWriter&, int item, int count, uint16_t& tag, QBuffer& data) {
      if (item != 0 || count != 0) return;
      tag = TKVFX::kAuthorBlockTag;
      data.write(block);
    });
  }
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  writer.BuildZip(&out);
  return out.data();
}

// One layout: entry names in archive order, whether the author block is attached, and the error
// code expected.
struct FormatCase {
  const char* name;
  std::vector<const char*> entries;
  bool authorBlock;
  int code;
};

class KVFXFormatErrors : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KVFXFormatErrors, LayoutFaultsGiveTheirCode) {
  TKVFX signer;
  const QByteArray good = Save(signer);
  std::vector<std::pair<QString, QByteArray>> entries;
  // Entries are copied from a good save, so only their order, their count and the author block
  // differ from it.
  for (const char* name : GetParam().entries)
    entries.emplace_back(QString::fromLatin1(name), Entry(good, QString::fromLatin1(name)));
  const QByteArray container = BuildArchive(entries, GetParam().authorBlock);
  EXPECT_EQ(
      LoadError(container),
      QStringLiteral("EKVFXException: Неверный формат KVFX файла. Код ошибки: %1").arg(GetParam().code));
}

// The codes these cases pin: 1 with no author block, 2 when the first entry is not the properties,
// 3 with no body entry, 4 when the body is not the second entry.
INSTANTIATE_TEST_SUITE_P(
    Layouts, KVFXFormatErrors,
    ::testing::Values(FormatCase{"NoAuthorBlock", {"Properties.txt", "Data.xml"}, false, 1},
                      FormatCase{"DataFirst", {"Data.xml", "Properties.txt"}, true, 2},
                      FormatCase{"NoProperties", {"Data.xml"}, true, 2},
                      FormatCase{"NoData", {"Properties.txt"}, true, 3},
                      FormatCase{"DataThird", {"Properties.txt", "Properties.txt", "Data.xml"}, true, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KVFX, TheAuthorBlockIsTheWholeHistoryEncrypted) {
  // Author 7 saves first and 0xFFFFFFFF second, so the latest author is stored first.
  const QByteArray container =
      SaveAs(SaveAs({}, 7, QStringLiteral("Первый")), 0xFFFFFFFF, QStringLiteral("B"));
  QBuffer source;
  source.setData(container);
  source.open(QIODevice::ReadOnly);
  TZipReader reader;
  std::vector<std::pair<int, uint16_t>> blocks;
  QByteArray block;
  reader.SetOnLoadExData([&](TZipReaderItem&, int item, uint16_t tag, QBuffer& data) {
    blocks.emplace_back(item, tag);
    if (tag == TKVFX::kAuthorBlockTag) block = data.data();
  });
  reader.LoadFromStream(&source);
  // The reader reports exactly one extra-data block: on the first entry, under the author tag.
  EXPECT_EQ(blocks, (std::vector<std::pair<int, uint16_t>>{{0, TKVFX::kAuthorBlockTag}}));
  // RC4Crypt with this key decrypts the block in place.
  RC4Crypt(RC4InitKey("{8E3B5C1A-4F72-4D9E-B6A0-1C5D7F2E9B43}"), block);
  // Layout: signature and author count, then per author a 4-byte dongle number, a 4-byte name
  // length, the ANSI name and 8 more bytes; names of 1 and 6 bytes give 8 + 17 + 22 = 47.
  ASSERT_EQ(block.size(), 4 + 4 + (4 + 4 + 1 + 8) + (4 + 4 + 6 + 8));
  // The count field holds 2 in little-endian order.
  EXPECT_EQ(block.left(8), QByteArray("AUTH\x02\x00\x00\x00", 8));
  EXPECT_EQ(block.mid(8, 9), QByteArray("\xFF\xFF\xFF\xFF\x01\x00\x00\x00"
                                        "B",
                                        9));
  // The second record starts at 8 + 17 = 25: number 7, length 6, then the six windows-1251 bytes
  // of the name.
  EXPECT_EQ(block.mid(25, 14), QByteArray("\x07\x00\x00\x00\x06\x00\x00\x00", 8) + ToAnsi(u"Первый"));
}

TEST(KVFX, ThePasswordBlockHoldsTheEncryptedAnsiPassword) {
  TKVFX writer;
  writer.SetRootPassword(QStringLiteral("Ключ"));
  QByteArray container = Save(writer);
  QBuffer source(&container);
  source.open(QIODevice::ReadOnly);
  TZipReader reader;
  QByteArray block;
  reader.SetOnLoadExData([&](TZipReaderItem&, int item, uint16_t tag, QBuffer& data) {
    // The password block sits on the second entry, which is the encrypted body.
    if (item == 1 && tag == TKVFX::kPasswordBlockTag) block = data.data();
  });
  reader.LoadFromStream(&source);
  RC4Crypt(RC4InitKey("{8E3B5C1A-4F72-4D9E-B6A0-1C5D7F2E9B43}"), block);
  // Decrypted with the same key, the block is the password as ANSI bytes.
  EXPECT_EQ(block, ToAnsi(u"Ключ"));
  // 0x0009 sets bits 0 and 3 of the ZIP general purpose flags: the entry is encrypted and uses a
  // data descriptor.
  EXPECT_EQ(reader.GetItem(1)->GeneralPurposeBitFlag(), 0x0009);
}

TEST(KVFX, DamagedAuthorBlockRaisesAStreamError) {
  struct BadAuthors : TKVFX {
    // Writes a block with a wrong signature but the right tag and key, so decryption succeeds and
    // only the signature check fails.
    void DoSaveExData(TZipWriter&, int item, int count, uint16_t& tag, QBuffer& data) override {
      if (item != 0 || count != 0) return;
      tag = kAuthorBlockTag;
      QByteArray block("AUTX\x01\x00\x00\x00", 8);
      RC4Crypt(RC4InitKey("{8E3B5C1A-4F72-4D9E-B6A0-1C5D7F2E9B43}"), block);
      data.write(block);
    }
  } writer;
  // The stream error passes through under its own class name rather than as an EKVFXException.
  EXPECT_EQ(LoadError(Save(writer)), "EStreamError: Expected signature \"AUTH\", but found \"AUTX\"");
}

TEST(KVFX, SilentModeRecordsInsteadOfRaising) {
  TKVFX writer;
  writer.SetRootPassword(QStringLiteral("p"));
  const QByteArray locked = Save(writer);

  TKVFX reader;
  // Silent mode stores the failure in SilentResult instead of throwing.
  reader.SetSilentMode(true);
  Load(reader, locked);
  EXPECT_EQ(reader.SilentResult().ResultCode, rcReadZipError);
  EXPECT_EQ(reader.SilentResult().ReadZipResultCode, erNeedPassword);
  EXPECT_EQ(reader.SilentResult().Description, "Для доступа к данным необходим пароль.");
  EXPECT_TRUE(reader.XmlDocument().Root().IsNull()) << "a failed load leaves a reset document";

  // Input that is no archive is classed as a wrong format, with the ZIP reader's text in the
  // description.
  Load(reader, "not a zip archive at all");
  EXPECT_EQ(reader.SilentResult().ResultCode, rcWrongFormat);
  EXPECT_TRUE(reader.SilentResult().Description.startsWith("EZipReader: "))
      << reader.SilentResult().Description.toStdString();

  // The same reader loads once the password is listed, and the result returns to rcDone.
  reader.PasswordList() = {QStringLiteral("p")};
  Load(reader, locked);
  EXPECT_EQ(reader.SilentResult().ResultCode, rcDone);
  EXPECT_FALSE(reader.XmlDocument().Root().IsNull());

  // Clear resets silent mode, the result, the passwords, the history, the revision and the sign
  // state.
  reader.Clear();
  EXPECT_FALSE(reader.SilentMode());
  EXPECT_EQ(reader.SilentResult().ResultCode, rcDisabled);
  EXPECT_TRUE(reader.PasswordList().isEmpty());
  EXPECT_EQ(reader.AuthorListCount(), 0);
  EXPECT_EQ(reader.Revision(), 0);
  EXPECT_EQ(reader.SignData().Result, vsNotSigned);
}

TEST(KVFX, NullStreamLoadsNothing) {
  TKVFX kvfx;
  kvfx.SetDocumentType(sdtIndexes);
  // A null stream returns at once and leaves the earlier state, here the document type, unchanged.
  kvfx.LoadFromStream(nullptr);
  EXPECT_EQ(kvfx.DocumentType(), sdtIndexes);
}

TEST(KVFX, GarbageRaisesTheReaderError) {
  // Input that begins like an end-of-central-directory record but is cut short, and empty input,
  // both raise the ZIP reader's own exception.
  EXPECT_TRUE(LoadError("PK\x05\x06 broken").startsWith("EZipReader"));
  EXPECT_TRUE(LoadError(QByteArray()).startsWith("EZipReader"));
}

TEST(KVFXFile, SaveReplacesTheTargetOnlyWhenComplete) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("Смета.kvfx"));
  TKVFX first(QStringLiteral("A"), 1);
  first.SaveToFile(target);
  // Keeps the bytes of the first complete save to compare with after the failed one.
  const QByteArray before = [&] {
    QFile file(target);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  ASSERT_FALSE(before.isEmpty());

  struct Failing : TKVFX {
    TSignType GetSignType() override { return stNone; }  // signing raises half-way through the save
  } failing;
  EXPECT_THROW(failing.SaveToFile(target), EXmlSignException);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The failed save leaves the earlier file as it was.
  EXPECT_EQ(file.readAll(), before);
  // Hidden files are listed too, so a temporary file left behind by the failed save would show up
  // here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("Смета.kvfx")});

  TKVFX loaded;
  loaded.LoadFromFile(target);
  EXPECT_EQ(loaded.SignData().Result, vsSignVerified);
  // A missing file raises EFOpenError, and a target inside a folder that does not exist raises
  // EFCreateError.
  EXPECT_THROW(loaded.LoadFromFile(dir.filePath(QStringLiteral("missing.kvfx"))), EFOpenError);
  EXPECT_THROW(first.SaveToFile(dir.filePath(QStringLiteral("no/such/folder.kvfx"))), EFCreateError);
}

// The two steps of a save raise every failure with the container's name and, where the system refused,
// its errno: the engine reports them per document.
TEST(KVFXFile, TheTwoStepSaveRaisesWithTheContainerAndTheSystemsReason) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("Смета.kvfx"));
  // Runs one save step and returns the context of its exception, which must name the writing
  // operation; a step that does not throw counts as a failure.
  auto context = [&](const std::function<void()>& save) -> TErrorContext {
    try {
      save();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Context().Operation, kOperationWriting) << e.ClassNameAndMessage().toStdString();
      return e.Context();
    }
    ADD_FAILURE() << "saved";
    return {};
  };
  TKVFX kvfx(QStringLiteral("A"), 1);
  // The hook fails the Write step with ENOSPC and lets every other step pass; it is cleared before
  // the next save.
  TAtomicFile::SetFaultHookForTests(
      [](TAtomicFile::TStep step, const QString&) { return step == TAtomicFile::TStep::Write ? ENOSPC : 0; });
  const TErrorContext full = context([&] { kvfx.SaveToTemporary(target); });
  TAtomicFile::SetFaultHookForTests({});
  EXPECT_EQ(full.Object, target);
  EXPECT_EQ(full.SystemError, ENOSPC);

  struct Failing : TKVFX {
    TSignType GetSignType() override { return stNone; }  // signing raises half-way through the save
  } failing;
  // A failure that is not a system error carries errno 0 but still names the target.
  const TErrorContext unsigned_ = context([&] { failing.SaveToTemporary(target); });
  EXPECT_EQ(unsigned_.Object, target);
  EXPECT_EQ(unsigned_.SystemError, 0);

  kvfx.SaveToFile(target);
  // The target exists now, so committing this temporary onto it is refused with EEXIST.
  const std::unique_ptr<TAtomicFile> second = kvfx.SaveToTemporary(target);
  ASSERT_NE(second, nullptr);
  const TErrorContext taken = context([&] { TKVFX::CommitSaved(*second, target); });
  EXPECT_EQ(taken.Object, target);
  EXPECT_EQ(taken.SystemError, EEXIST);
  // After the refused commit the directory still holds only the target.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("Смета.kvfx")});
}

// ---- the fast property readers

TEST(KVFXFast, PropertiesComeStraightFromTheFirstLocalHeader) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.kvfx"));
  TKVFX writer;
  writer.SetProperties(EveryField());
  writer.SaveToFile(path);
  QByteArray container = Save(writer);  // revision 2

  QBuffer stream(&container);
  stream.open(QIODevice::ReadOnly);
  // The fast reader returns the properties bytes straight from the first local header, equal to
  // what the ZIP reader extracts.
  EXPECT_EQ(TKVFX::FastGetXmlPropertyStream(&stream), Entry(container, TKVFX::kPropertiesName));
  // The stream is rewound before each fast call.
  stream.seek(0);
  EXPECT_EQ(TKVFX::FastGetXmlProperty(&stream).Attribs, EveryField().Attribs);
  stream.seek(0);
  EXPECT_EQ(TKVFX::FastGetDocType(&stream), sdtConsCalc);
  // The file on disk holds the first save, revision 1.
  EXPECT_EQ(TKVFX::FastGetXmlProperty(path).KVFXData.Revision, 1);
  EXPECT_EQ(TKVFX::FastGetDocType(path), sdtConsCalc);
  EXPECT_THROW(TKVFX::FastGetXmlPropertyStream(dir.filePath(QStringLiteral("none"))), EFOpenError);
}

struct HeaderFault {
  const char* name;
  int offset;  // where the patch goes; -1: cut the container to `value` bytes
  QByteArray patch;
  int code;
};

class KVFXFastFaults : public ::testing::TestWithParam<HeaderFault> {};

// Each case cuts or patches a fresh save at one place in the first local header and expects that
// check's code alone.
TEST_P(KVFXFastFaults, EachHeaderCheckHasItsCode) {
  TKVFX writer;
  QByteArray container = Save(writer);
  const HeaderFault& fault = GetParam();
  // For cuts, patch doubles as the length text, so "29" keeps 29 bytes.
  if (fault.offset < 0)
    container.truncate(fault.patch.toInt());
  else
    container.replace(fault.offset, fault.patch.size(), fault.patch);
  QBuffer stream(&container);
  stream.open(QIODevice::ReadOnly);
  try {
    TKVFX::FastGetXmlPropertyStream(&stream);
    FAIL() << "no error";
  } catch (const EKVFXException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Ошибка чтения TLocalFileHeader, код %1").arg(fault.code));
  }
}

// Offsets follow the ZIP local header: signature at 0, method at 8, sizes at 18 and 22, name
// length at 26, name from 30. Cutting to 29 leaves less than the 30-byte fixed part. Zero sizes
// give 3, and a compressed size of 1 against the real uncompressed size gives 4. A length of 13
// misses the 14 letters of Properties.txt. Cutting at 40 stops inside the name, which ends at 44,
// and cutting at 60 stops inside the data. Sizes of 0x7F000000 each exceed the container and give
// the same code 8.
INSTANTIATE_TEST_SUITE_P(
    Faults, KVFXFastFaults,
    ::testing::Values(HeaderFault{"ShortRead", -1, "29", 0}, HeaderFault{"Signature", 0, "PK\x03\x05", 1},
                      HeaderFault{"Method", 8, QByteArray("\x08\x00", 2), 2},
                      HeaderFault{"NoData", 18, QByteArray(8, '\0'), 3},
                      HeaderFault{"SizesDiffer", 18, QByteArray("\x01\x00\x00\x00", 4), 4},
                      HeaderFault{"NameLength", 26, QByteArray("\x0D\x00", 2), 5},
                      HeaderFault{"NameCut", -1, "40", 6}, HeaderFault{"Name", 30, "Propertiez", 7},
                      HeaderFault{"DataCut", -1, "60", 8},
                      HeaderFault{"HugeSize", 18, QByteArray("\x00\x00\x00\x7F\x00\x00\x00\x7F", 8), 8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
