// The decoder library as the conversion uses it: loaded through the bridge from the program's folder, fed
// bodies made by the body writer, its XML checked by xmllint.
#include "bodywriter/BodyWriter.h"
#include "decoder/BodyFormat.h"
#include "docformat/Kvf2XmlSdk.h"

#include "common/ByteReader.h"
#include "common/CodePage.h"

#include <QBuffer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "JsonText.h"
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The decoder library is loaded once per suite from DecoderFolder() and freed after the last test;
// every test shares FHandle.
class Decoder : public testing::Test {
 protected:
  static void SetUpTestSuite() { FHandle = LoadDecoder(DecoderFolder()); }
  static void TearDownTestSuite() { FreeDecoder(FHandle); }

  // The XML, or the failure text after "!".
  static QByteArray Convert(const QByteArray& body) {
    // The bridge reads the body from a QIODevice, so the bytes go through an in-memory buffer
    // opened for reading.
    QBuffer source;
    source.setData(body);
    source.open(QIODevice::ReadOnly);
    QByteArray xml;
    // The damage tests expect the message to start with a line naming InitKVF, followed by the
    // decoder's own reason.
    try {
      ConvertDocument(*FHandle, source, xml);
    } catch (const EKVFXConvertError& e) {
      return "!" + e.Message().toUtf8();
    }
    return xml;
  }

  static PKVFInitHandle FHandle;
};
// Holds the loaded library's entry points between tests; the entry-points test calls them directly
// through it.
PKVFInitHandle Decoder::FHandle;

// xmllint re-encodes the document in UTF-8; empty when it refuses the document.
QByteArray XmllintAsUtf8(const QByteArray& xml) {
  // The document is written to a file in a temporary directory that is removed when dir goes out
  // of scope.
  QTemporaryDir dir;
  QFile file(dir.filePath("doc.xml"));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(xml);
  file.close();
  // xmllint prints the re-encoded document on standard output; any text on standard error fails
  // the test even when xmllint exits with 0.
  const ProcessRun xmllint = RunProcess("xmllint", {"--encode", "UTF-8", file.fileName()});
  EXPECT_TRUE(xmllint.finished);
  EXPECT_EQ(xmllint.err, "");
  return xmllint.exitCode == 0 ? xmllint.out : QByteArray();
}

// Every element with its attributes, in document order, from a UTF-8 document.
struct Element {
  QString name;
  QXmlStreamAttributes attributes;
  QString Attr(const char* key) const { return attributes.value(key).toString(); }
};

std::vector<Element> Elements(const QByteArray& utf8) {
  std::vector<Element> elements;
  QXmlStreamReader reader(utf8);
  // Reading stops at the end or at the first error; hasError then fails the test rather than
  // letting a short list pass.
  while (reader.readNext() != QXmlStreamReader::Invalid && !reader.atEnd()) {
    if (reader.isStartElement()) elements.push_back({reader.name().toString(), reader.attributes()});
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  return elements;
}

// Covers XML-special characters in the title, a line break and a tab in names, an empty code, a
// negative quantity, a chapter without positions, a tiny quantity at a large price, and two links.
const char* const kRichDocument = R"({
  "title": "Смета №1 на «ремонт» & <отделку>", "kind": 8,
  "chapters": [
    {"name": "Земляные работы", "positions": [
      {"code": "ФЕР01-01-001-01", "name": "Разработка грунта\nв отвал", "unit": "1000 м3", "qty": 2.5, "price": 1200.1},
      {"code": "", "name": "Возврат 'материала'", "unit": "т", "qty": -0.125, "price": 80}]},
    {"name": "Пустая глава"},
    {"name": "Отделка\tстен", "positions": [
      {"name": "Штукатурка \"улучшенная\"", "qty": 1e-3, "price": 123456789.99}]}],
  "links": ["0123456789ABCDEF0123456789ABCD", "FEDCBA9876543210FEDCBA98765432"]})";

TEST_F(Decoder, RoundTripKeepsEveryPositionTotalAndLinkWithCyrillicIntact) {
  const QJsonObject description = JsonObjectOf(kRichDocument);
  // The body writer builds the legacy body from the JSON, and the decoder turns it into XML;
  // xmllint then checks the XML and re-encodes it for the reader.
  const QByteArray xml = Convert(BuildLegacyBody(description));
  ASSERT_FALSE(xml.startsWith("!")) << xml.toStdString();
  const QByteArray utf8 = XmllintAsUtf8(xml);
  ASSERT_FALSE(utf8.isEmpty());
  const std::vector<Element> elements = Elements(utf8);

  std::vector<QString> names;
  for (const Element& e : elements) names.push_back(e.name);
  // The second chapter has no positions, so its Chapter element is followed directly by the third
  // one.
  const std::vector<QString> expectedNames = {"Document", "Chapters", "Chapter", "Position",
                                              "Position", "Chapter",  "Chapter", "Position",
                                              "Totals",   "DocLinks", "DocLink", "DocLink"};
  ASSERT_EQ(names, expectedNames);

  EXPECT_EQ(elements[0].Attr("Title"), description["title"].toString());
  // The JSON gives kind 8; the kind tests below cover the type string for each kind.
  EXPECT_EQ(elements[0].Attr("DocumentType"), "{2B0470FD-477C-4359-9F34-EEBE36B7D346}");

  const QJsonArray chapters = description["chapters"].toArray();
  // Element indices of the three chapters: 2, then 5 after two positions, then 6 right after the
  // empty chapter.
  const std::vector<size_t> chapterAt = {2, 5, 6};
  // Rounded to kopecks: 2.5 × 1200.1 = 3000.25, -0.125 × 80 = -10.00, 0.001 × 123456789.99 =
  // 123456.78999 → 123456.79; chapter 1 totals 3000.25 - 10.00 = 2990.25.
  const std::vector<const char*> chapterTotals = {"2990.25", "0.00", "123456.79"};
  const std::vector<const char*> amounts = {"3000.25", "-10.00", "123456.79"};
  size_t positionIndex = 0;
  for (size_t c = 0; c < chapterAt.size(); ++c) {
    const Element& chapter = elements[chapterAt[c]];
    EXPECT_EQ(chapter.Attr("SysID"), QString::number(c + 1));
    EXPECT_EQ(chapter.Attr("Name"), chapters[c]["name"].toString());
    EXPECT_EQ(chapter.Attr("Total"), chapterTotals[c]);
    const QJsonArray positions = chapters[c]["positions"].toArray();
    // positionIndex runs across chapters to index amounts, while p picks the element after its
    // chapter and gives Num, which restarts at 1 in each chapter.
    for (qsizetype p = 0; p < positions.size(); ++p, ++positionIndex) {
      const Element& position = elements[chapterAt[c] + 1 + p];
      const QJsonObject json = positions[p].toObject();
      EXPECT_EQ(position.Attr("Num"), QString::number(p + 1));
      EXPECT_EQ(position.Attr("Code"), json["code"].toString());
      EXPECT_EQ(position.Attr("Name"), json["name"].toString());
      EXPECT_EQ(position.Attr("Unit"), json["unit"].toString());
      // Quantity and price are compared as numbers, so their exact text form is not fixed here.
      EXPECT_EQ(position.Attr("Quantity").toDouble(), json["qty"].toDouble());
      EXPECT_EQ(position.Attr("Price").toDouble(), json["price"].toDouble());
      EXPECT_EQ(position.Attr("Amount"), amounts[positionIndex]);
    }
  }
  EXPECT_EQ(positionIndex, amounts.size());
  // 2990.25 + 0.00 + 123456.79 = 126447.04.
  EXPECT_EQ(elements[8].Attr("Total"), "126447.04");
  EXPECT_EQ(elements[10].Attr("Link"), "0123456789ABCDEF0123456789ABCD");
  EXPECT_EQ(elements[11].Attr("Link"), "FEDCBA9876543210FEDCBA98765432");
}

TEST_F(Decoder, OutputIsWindows1251LinesThatTheLineEditingRecognises) {
  const QByteArray xml = Convert(BuildLegacyBody(JsonObjectOf(kRichDocument)));
  // Every line ends with CR LF, the last one included.
  ASSERT_TRUE(xml.endsWith("\r\n"));
  // Cyrillic text appears as the Windows-1251 bytes that ToAnsi produces.
  EXPECT_TRUE(xml.contains(ToAnsi(u"Земляные работы")));
  QList<QByteArray> lines = xml.split('\n');
  ASSERT_EQ(lines.takeLast(), "");  // after the last line's end
  EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r");
  int documentLines = 0, linkLines = 0;
  // A link line is optional indentation, exactly 30 upper-case hex digits in a self-closing tag,
  // and nothing after it.
  static const QRegularExpression kLinkLine(R"(^ *<DocLink Link="[0-9A-F]{30}"/>$)");
  for (QByteArray line : lines) {
    ASSERT_TRUE(line.endsWith('\r'));
    line.chop(1);
    EXPECT_FALSE(line.contains('\r'));
    EXPECT_FALSE(line.endsWith(' ') || line.endsWith('\t'));
    const QByteArray trimmed = line.trimmed();
    // The Document start tag must be alone on an unindented line, because the next test inserts a
    // line right after it.
    if (trimmed.startsWith("<Document ")) {
      ++documentLines;
      EXPECT_TRUE(line.startsWith("<Document ") && line.endsWith("\">")) << line.toStdString();
    }
    // Link lines are matched whole, because the next test replaces them by exact text.
    if (trimmed.startsWith("<DocLink ")) {
      ++linkLines;
      EXPECT_TRUE(kLinkLine.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
    }
  }
  EXPECT_EQ(documentLines, 1);
  EXPECT_EQ(linkLines, 2);
}

TEST_F(Decoder, OutputStaysWellFormedAfterTheLineEditsOfTheConversion) {
  QByteArray xml = Convert(BuildLegacyBody(JsonObjectOf(kRichDocument)));
  // Just past the CR LF that ends the Document start line.
  const qsizetype afterDocumentLine = xml.indexOf("\r\n", xml.indexOf("<Document ")) + 2;
  // The inserted attribute carries an escaped ampersand, which must read back as A&B.
  xml.insert(afterDocumentLine, "<Properties LocNum=\"12\" Comment=\"A&amp;B\"/>\r\n");
  // The first link becomes a path with Cyrillic letters, and the second gains an attribute;
  // xmllint must still accept the document.
  xml.replace("<DocLink Link=\"0123456789ABCDEF0123456789ABCD\"/>",
              "<DocLink Link=\"/home/user/Сметы/Объект.kvfx\"/>");
  xml.replace("FEDCBA9876543210FEDCBA98765432\"/>",
              "FEDCBA9876543210FEDCBA98765432\" LinkState=\"Invalid\"/>");
  const std::vector<Element> elements = Elements(XmllintAsUtf8(xml));
  ASSERT_GE(elements.size(), 2u);
  EXPECT_EQ(elements[1].name, "Properties");
  EXPECT_EQ(elements[1].Attr("Comment"), "A&B");
}

// Each parameter pairs a legacy kind number with the DocumentType string the decoder must write
// for it.
class DecoderKind : public Decoder, public testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(DecoderKind, NamesTheDocumentTypeOfTheLegacyKind) {
  QJsonObject description = JsonObjectOf(R"({"title": "t", "chapters": []})");
  description["kind"] = GetParam().first;
  const std::vector<Element> elements = Elements(XmllintAsUtf8(Convert(BuildLegacyBody(description))));
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elements[0].Attr("DocumentType"), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecoderKind,
                         testing::Values(std::pair{6, "{2B0470FD-477C-4359-9F34-EEBE36B7D340}"},
                                         std::pair{7, "{2B0470FD-477C-4359-9F34-EEBE36B7D345}"},
                                         std::pair{8, "{2B0470FD-477C-4359-9F34-EEBE36B7D346}"},
                                         std::pair{9, "{2B0470FD-477C-4359-9F34-EEBE36B7D348}"},
                                         std::pair{10, "{2B0470FD-477C-4359-9F34-EEBE36B7D347}"},
                                         std::pair{11, "{2B0470FD-477C-4359-9F34-EEBE36B7D349}"}));

// A small body whose field offsets the damage cases below rely on (see docs/legacy-body-format.md).
QByteArray SmallBody() {
  // With one byte per character: signature, version and kind, then 8 more bytes (16 in all); title
  // length at 16, its 5 bytes at 20; chapter count 25; chapter name length 29; position count 35;
  // code 39; name length 44, its byte 48; unit 49; quantity 54; price 62; amount 70; chapter total
  // 78; document total 86; link count 94; link 98; end 128.
  return BuildLegacyBody(JsonObjectOf(R"({"title": "Смета", "chapters": [{"name": "Гл", "positions": [
      {"code": "A", "name": "Б", "unit": "м", "qty": 2, "price": 3}]}],
      "links": ["0123456789ABCDEF0123456789ABCD"]})"));
}

// Sealing again after a patch lets the decoder get past the header checks to the field that the
// patch broke.
QByteArray Resealed(QByteArray body) {
  std::string bytes = body.toStdString();
  LegacyBody::Seal(bytes);
  return QByteArray::fromStdString(bytes);
}

// Overwrites bytes.Size() bytes of SmallBody at offset with what write produces; reseal false
// keeps the old seal.
QByteArray Patched(qsizetype offset, const std::function<void(ByteWriter&)>& write, bool reseal = true) {
  ByteWriter bytes;
  write(bytes);
  QByteArray body = SmallBody();
  body.replace(offset, qsizetype(bytes.Size()), QByteArray::fromStdString(bytes.Data()));
  return reseal ? Resealed(body) : body;
}

struct Damage {
  const char* name;
  std::function<QByteArray()> body;
  const char* message;
};

// Lets gtest print a case by its name instead of its contents.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class DecoderDamage : public Decoder, public testing::WithParamInterface<Damage> {};

TEST_P(DecoderDamage, FailsInitWithThePreciseReason) {
  // The offsets in the cases assume this 128-byte layout, so this check fails first if the layout
  // changes.
  ASSERT_EQ(SmallBody().size(), 128);
  EXPECT_EQ(QString::fromUtf8(Convert(GetParam().body())).toStdString(),
            std::string("!Ошибка вызова InitKVF\r\n") + GetParam().message);
}

// With the chapter count set to 2, the decoder reads chapter 1 up to its total at 78, then takes
// the four bytes at 86, which read as 600 from the document total, as chapter 2's name length.
// ChapterTotalWrong expects 6.00 because 2 × 3 is 600 kopecks. Truncated and DataAfterTheEnd are
// not resealed, so the header still gives 128.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DecoderDamage,
    testing::Values(
        Damage{"ShorterThanTheHeader", [] { return SmallBody().left(10); },
               "Тело документа короче заголовка: 10 байт из 16"},
        Damage{"WrongMagic", [] { return Patched(0, [](ByteWriter& w) { w.Bytes("XV"); }); },
               "Неверная сигнатура тела документа: 0x44425658"},
        Damage{"UnknownVersion",
               [] { return Patched(LegacyBody::kVersionOffset, [](ByteWriter& w) { w.U16(2); }); },
               "Неподдерживаемая версия формата тела документа: 2 (декодер читает версию 1)"},
        Damage{"Truncated", [] { return SmallBody().chopped(5); },
               "Тело документа обрезано: по заголовку 128 байт, получено 123"},
        Damage{"DataAfterTheEnd", [] { return SmallBody() + "abc"; },
               "После конца тела документа лишние данные: по заголовку 128 байт, получено 131"},
        Damage{"UnknownKind",
               [] { return Patched(LegacyBody::kKindOffset, [](ByteWriter& w) { w.U16(5); }); },
               "Неизвестный вид документа: 5"},
        Damage{"TitleLengthPastTheEnd", [] { return Patched(16, [](ByteWriter& w) { w.U32(0xFFFFFFFF); }); },
               "Название документа: длина 4294967295 байт выходит за конец тела, смещение 16"},
        Damage{"ChapterCountPastTheEnd", [] { return Patched(25, [](ByteWriter& w) { w.U32(2); }); },
               "Глава 2, название: длина 600 байт выходит за конец тела, смещение 86"},
        Damage{"UnassignedByteInTitle", [] { return Patched(20, [](ByteWriter& w) { w.Bytes("\x98"); }); },
               "Название документа: байт 0x98 недопустим в тексте, смещение 20"},
        Damage{"ControlByteInName", [] { return Patched(48, [](ByteWriter& w) { w.Bytes("\x01"); }); },
               "Глава 1, позиция 1, наименование: байт 0x01 недопустим в тексте, смещение 48"},
        Damage{"QuantityNotFinite", [] { return Patched(54, [](ByteWriter& w) { w.F64(NAN); }); },
               "Глава 1, позиция 1, количество: не конечное число, смещение 54"},
        Damage{"PriceInfinite", [] { return Patched(62, [](ByteWriter& w) { w.F64(-INFINITY); }); },
               "Глава 1, позиция 1, цена: не конечное число, смещение 62"},
        Damage{"AmountOutOfRange",
               [] { return Patched(70, [](ByteWriter& w) { w.I64(LegacyBody::kMaxAmount + 1); }); },
               "Глава 1, позиция 1, стоимость: сумма 9007199254740993 коп. вне допустимых пределов, смещение "
               "70"},
        Damage{"ChapterTotalWrong", [] { return Patched(78, [](ByteWriter& w) { w.I64(601); }); },
               "Глава 1: итог 6.01 не равен сумме позиций 6.00"},
        Damage{"DocumentTotalWrong", [] { return Patched(86, [](ByteWriter& w) { w.I64(-599); }); },
               "Итог документа -5.99 не равен сумме глав 6.00"},
        Damage{"LinkNotUpperCaseHex", [] { return Patched(98, [](ByteWriter& w) { w.Bytes("a"); }); },
               "Ссылка 1: имя элемента должно состоять из 30 шестнадцатеричных цифр в верхнем регистре, "
               "смещение 98"},
        Damage{"LinkCountPastTheEnd", [] { return Patched(94, [](ByteWriter& w) { w.U32(2); }); },
               "Ссылка 2: данные выходят за конец тела, смещение 128"},
        Damage{"BytesAfterTheLastLink", [] { return Resealed(SmallBody() + "z"); },
               "Лишние данные после конца документа, смещение 128"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// For example, 0x1A gives "0x0000001A", the form used in the decoder's message.
QString Hex32(uint32_t value) { return "0x" + QString::number(value, 16).toUpper().rightJustified(8, '0'); }

TEST_F(Decoder, ABadChecksumNamesBothValues) {
  QByteArray body = SmallBody();
  const uint32_t stored = ByteReader(body.constData() + LegacyBody::kChecksumOffset, 4).U32();
  // Flips one bit at offset 60, inside the quantity, without sealing again, so the stored and
  // recomputed checksums differ.
  body[60] = char(body[60] ^ 0x10);
  const uint32_t computed = LegacyBody::Checksum(body.toStdString());
  ASSERT_NE(stored, computed);
  EXPECT_EQ(QString::fromUtf8(Convert(body)),
            "!Ошибка вызова InitKVF\r\nКонтрольная сумма тела документа не совпадает: записана " +
                Hex32(stored) + ", вычислена " + Hex32(computed));
}

// 1024 amounts of 2^53 kopecks each add up to 2^63, one past the largest 64-bit integer.
TEST_F(Decoder, SumsThatWouldOverflowAreRefused) {
  // One chapter of 1024 positions at the largest allowed amount; the totals are 0 because the
  // overflow must be reported before any totals are compared.
  ByteWriter w;
  w.Bytes("KVBD");
  w.U16(1);
  w.U16(6);
  w.Zeros(8);
  w.U32(0);  // title
  w.U32(1);  // chapters
  w.U32(0);  // chapter name
  w.U32(1024);
  for (int i = 0; i < 1024; ++i) {
    // Three empty texts, each a zero U32 length.
    w.Zeros(12);  // code, name, unit: empty texts
    w.F64(1);
    w.F64(1);
    w.I64(LegacyBody::kMaxAmount);
  }
  w.I64(0);  // chapter total
  w.I64(0);  // document total
  w.U32(0);  // links
  std::string body = w.Take();
  // Sealed so that only the overflow is left to fail.
  LegacyBody::Seal(body);
  EXPECT_EQ(QString::fromUtf8(Convert(QByteArray::fromStdString(body))),
            "!Ошибка вызова InitKVF\r\nГлава 1: сумма позиций выходит за пределы 64 бит");
}

TEST_F(Decoder, EntryPointsCopyPartiallyAndRefuseUnknownHandles) {
  const TKVFInitHandle& api = *FHandle;
  // A null body of size 0 is refused, and the reason is read through the null handle.
  EXPECT_EQ(api._Init(nullptr, 0), nullptr);
  EXPECT_EQ(QString::fromUtf16(api._GetLastException(nullptr)), "Тело документа пусто (0 байт)");

  const QByteArray body = SmallBody();
  TKVFHandle handle = api._Init(body.constData(), uint32_t(body.size()));
  ASSERT_NE(handle, nullptr);
  // A successful Init leaves no text for either the null handle or the new one.
  EXPECT_EQ(QString::fromUtf16(api._GetLastException(nullptr)), "");
  EXPECT_EQ(QString::fromUtf16(api._GetLastException(handle)), "");
  const uint32_t size = api._GetDataSize(handle);
  ASSERT_GT(size, 10u);
  char part[10];
  // With a buffer shorter than the XML, GetData copies as much as fits and returns that count.
  EXPECT_EQ(api._GetData(handle, part, sizeof part), sizeof part);
  EXPECT_EQ(QByteArray(part, sizeof part), "<?xml vers");
  // A null buffer copies nothing, returns 0 and sets the handle's error text.
  EXPECT_EQ(api._GetData(handle, nullptr, 5), 0u);
  EXPECT_EQ(QString::fromUtf16(api._GetLastException(handle)), "Не передан буфер для XML документа");
  EXPECT_EQ(api._ReleaseKVFHandle(handle), 1);

  // The released handle is now unknown: refused, not followed.
  EXPECT_EQ(api._GetDataSize(handle), 0u);
  EXPECT_EQ(api._GetData(handle, part, sizeof part), 0u);
  EXPECT_EQ(api._ReleaseKVFHandle(handle), 0);
  EXPECT_EQ(QString::fromUtf16(api._GetLastException(handle)), "Неизвестный дескриптор декодера");
}

}  // namespace
