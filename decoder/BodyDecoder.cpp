// Reading is checking: every field goes through one bounds-checked cursor, and every failure names the field
// and its offset, because a damaged body must be explained, never half-decoded.
#include "decoder/BodyFormat.h"
#include "decoder/LegacyDocument.h"

#include "common/ByteReader.h"

#include <cmath>
#include <cstdio>

namespace {

// 16 bytes hold "0x", eight hex digits and the terminating zero.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Every failure, in the header, the content or the totals, surfaces as EBodyError carrying one
// message.
[[noreturn]] void Raise(const std::string& message) { throw EBodyError(message); }

constexpr const char* kOverflow = " выходит за пределы 64 бит";

void CheckHeader(std::string_view body) {
  using namespace LegacyBody;
  // The length is checked first, so the fixed-offset header reads below cannot run past the body.
  if (body.size() < kHeaderSize) {
    Raise("Тело документа короче заголовка: " + std::to_string(body.size()) + " байт из " +
          std::to_string(kHeaderSize));
  }
  ByteReader header(body);
  if (header.Bytes(kMagic.size()) != std::string_view(kMagic.data(), kMagic.size())) {
    // A fresh reader rereads the first four bytes as one number, so the message shows the
    // signature that was actually found.
    Raise("Неверная сигнатура тела документа: " + Hex32(ByteReader(body).U32()));
  }
  // After the four signature bytes the cursor sits at the version field.
  const uint16_t version = header.U16();
  if (version != kVersion) {
    Raise("Неподдерживаемая версия формата тела документа: " + std::to_string(version) +
          " (декодер читает версию " + std::to_string(kVersion) + ")");
  }
  // The kind field between the version and the size is skipped here; the parser reads it and
  // checks its range.
  header.Seek(kSizeOffset);
  const uint32_t size = header.U32();
  // The size must equal the body length exactly. For example, a header claiming 100 bytes with 120
  // received fails on the trailing data.
  if (size > body.size()) {
    Raise("Тело документа обрезано: по заголовку " + std::to_string(size) + " байт, получено " +
          std::to_string(body.size()));
  }
  if (size < body.size()) {
    Raise("После конца тела документа лишние данные: по заголовку " + std::to_string(size) +
          " байт, получено " + std::to_string(body.size()));
  }
  // The checksum field follows the size directly, at offset 12.
  const uint32_t stored = header.U32();
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION  // lets the fuzzer reach the content
  const uint32_t computed = Checksum(body);
  if (stored != computed) {
    Raise("Контрольная сумма тела документа не совпадает: записана " + Hex32(stored) + ", вычислена " +
          Hex32(computed));
  }
#else
  (void)stored;
#endif
}

// Bytes allowed in a text: windows-1251 characters that XML 1.0 accepts.
bool IsTextByte(uint8_t byte) {
  // Of the control bytes, only tab, line feed and carriage return pass.
  if (byte < 0x20) return byte == '\t' || byte == '\n' || byte == '\r';
  return byte != 0x98;  // the one byte windows-1251 leaves unassigned
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

class BodyParser {
 public:
  explicit BodyParser(std::string_view body) : FIn(body) {}

  // The fields are read in one fixed order: the kind, then from the end of the header the title,
  // the chapters, the document total and the links. Nothing may follow the last link.
  TLegacyDocument Parse() {
    TLegacyDocument document;
    FIn.Seek(LegacyBody::kKindOffset);
    document.Kind = FIn.U16();
    if (document.Kind < LegacyBody::kFirstKind || document.Kind > LegacyBody::kLastKind) {
      Raise("Неизвестный вид документа: " + std::to_string(document.Kind));
    }
    FIn.Seek(LegacyBody::kHeaderSize);
    document.Title = Text("Название документа");
    const uint32_t chapters = Count("Число глав");
    // FChapter is set before each chapter is read so that its failures name the chapter. It is
    // reset to 0 so that errors in the document total do not.
    for (FChapter = 1; FChapter <= chapters; ++FChapter) document.Chapters.push_back(Chapter());
    FChapter = 0;
    document.Total = Amount("Итог документа");
    const uint32_t links = Count("Число ссылок");
    for (FLink = 1; FLink <= links; ++FLink) document.Links.push_back(Link());
    if (!FIn.AtEnd())
      Raise("Лишние данные после конца документа, смещение " + std::to_string(FIn.Position()));
    return document;
  }

 private:
  // "Глава 2, позиция 3, наименование": put together only when a message needs it.
  std::string Place(const char* field) const {
    std::string place;
    // Only the nonzero counters are joined. For example, chapter 2, position 3 and the field
    // "наименование" give the example shown above.
    const auto add = [&place](const std::string& part) { place += (place.empty() ? "" : ", ") + part; };
    if (FChapter) add("Глава " + std::to_string(FChapter));
    if (FPosition) add("позиция " + std::to_string(FPosition));
    if (FLink) add("Ссылка " + std::to_string(FLink));
    if (field) add(field);
    return place;
  }

  [[noreturn]] void Fail(const char* field, const std::string& what, size_t offset) const {
    Raise(Place(field) + ": " + what + ", смещение " + std::to_string(offset));
  }

  uint32_t Count(const char* field) {
    // The offset is taken before the read, so a message points at the start of the field, not at
    // where the read stopped.
    const size_t offset = FIn.Position();
    const uint32_t value = FIn.U32();
    if (!FIn.Ok()) Fail(field, kPastTheEnd, offset);
    return value;
  }

  std::string_view Text(const char* field) {
    const size_t offset = FIn.Position();
    const uint32_t length = FIn.U32();
    const std::string_view text = FIn.Bytes(length);
    // A length that overruns the body is reported before any byte is scanned.
    if (!FIn.Ok()) Fail(field, "длина " + std::to_string(length) + " байт выходит за конец тела", offset);
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<uint8_t>(text[i]);
      if (!IsTextByte(byte)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        // The extra 4 skips the length prefix, so the offset points at the bad byte itself. For a
        // text at offset 100 whose third byte is bad, that is 106.
        Fail(field, std::string("байт ") + hex + " недопустим в тексте", offset + 4 + i);
      }
    }
    return text;
  }

  double Number(const char* field) {
    const size_t offset = FIn.Position();
    const double value = FIn.F64();
    if (!FIn.Ok()) Fail(field, kPastTheEnd, offset);
    // NaN and infinities are rejected even though they read within bounds.
    if (!std::isfinite(value)) Fail(field, "не конечное число", offset);
    return value;
  }

  int64_t Amount(const char* field) {
    const size_t offset = FIn.Position();
    const int64_t value = FIn.I64();
    if (!FIn.Ok()) Fail(field, kPastTheEnd, offset);
    // The bound is ±2^53 kopecks, so 2^53 + 1 is rejected.
    if (value > LegacyBody::kMaxAmount || value < -LegacyBody::kMaxAmount) {
      Fail(field, "сумма " + std::to_string(value) + " коп. вне допустимых пределов", offset);
    }
    return value;
  }

  TLegacyPosition Position() {
    TLegacyPosition position;
    position.Code = Text("шифр");
    position.Name = Text("наименование");
    position.Unit = Text("единица измерения");
    position.Quantity = Number("количество");
    position.Price = Number("цена");
    position.Amount = Amount("стоимость");
    return position;
  }

  TLegacyChapter Chapter() {
    TLegacyChapter chapter;
    chapter.Name = Text("название");
    const uint32_t positions = Count("число позиций");
    for (FPosition = 1; FPosition <= positions; ++FPosition) chapter.Positions.push_back(Position());
    FPosition = 0;
    chapter.Total = Amount("итог");
    return chapter;
  }

  std::string_view Link() {
    const size_t offset = FIn.Position();
    // A link has no length prefix; it is always exactly kLinkLength bytes.
    const std::string_view name = FIn.Bytes(LegacyBody::kLinkLength);
    if (!FIn.Ok()) Fail(nullptr, kPastTheEnd, offset);
    for (char c : name) {
      if (!IsUpperHex(c)) {
        // The offset reported is the start of the link, not the bad character within it.
        Fail(nullptr, "имя элемента должно состоять из 30 шестнадцатеричных цифр в верхнем регистре", offset);
      }
    }
    return name;
  }

  static constexpr const char* kPastTheEnd = "данные выходят за конец тела";

  ByteReader FIn;
  // Where the parser is, counted from 1; 0 outside any chapter, position or link.
  uint64_t FChapter = 0, FPosition = 0, FLink = 0;
};

// A crafted body can hold enough large amounts to overflow 64 bits, so every addition is checked.
void CheckTotals(const TLegacyDocument& document) {
  int64_t documentSum = 0;
  for (size_t i = 0; i < document.Chapters.size(); ++i) {
    const TLegacyChapter& chapter = document.Chapters[i];
    const std::string where = "Глава " + std::to_string(i + 1);
    int64_t sum = 0;
    for (const TLegacyPosition& position : chapter.Positions) {
      if (__builtin_add_overflow(sum, position.Amount, &sum)) Raise(where + ": сумма позиций" + kOverflow);
    }
    if (sum != chapter.Total) {
      Raise(where + ": итог " + RoublesText(chapter.Total) + " не равен сумме позиций " + RoublesText(sum));
    }
    if (__builtin_add_overflow(documentSum, chapter.Total, &documentSum))
      Raise(std::string("Сумма глав") + kOverflow);
  }
  if (documentSum != document.Total) {
    Raise("Итог документа " + RoublesText(document.Total) + " не равен сумме глав " +
          RoublesText(documentSum));
  }
}

}  // namespace

TLegacyDocument DecodeLegacyBody(std::string_view body) {
  // The header check must come first. It guarantees the length, signature, version, size and
  // checksum before the parser seeks to the kind, and the totals can be checked only on a fully
  // parsed document.
  CheckHeader(body);
  TLegacyDocument document = BodyParser(body).Parse();
  CheckTotals(document);
  return document;
}
