// Checks the description field by field, so that every fault is reported with its JSON path, and writes the
// body in one pass; totals are summed in kopecks exactly as the decoder checks them.
#include "bodywriter/BodyWriter.h"

#include "common/ByteReader.h"
#include "common/CodePage.h"
#include "decoder/BodyFormat.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Every validation failure ends here, with messages such as "chapters[0].name: is required".
[[noreturn]] void Fault(const QString& path, const QString& what) {
  throw EBodyDescription(path + QStringLiteral(": ") + what);
}

// Top-level keys pass an empty path, so the result is "title" rather than ".title".
QString Member(const QString& path, const QString& key) {
  return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

// For example, Element("chapters", 2) gives "chapters[2]".
QString Element(const QString& path, qsizetype index) {
  return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// Faults on the first key not in known. QJsonObject iterates keys in sorted order, so when several
// keys are unknown the alphabetically first one is reported.
void CheckKnownKeys(const QJsonObject& object, const QString& path, const QStringList& known) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!known.contains(it.key())) Fault(Member(path, it.key()), QStringLiteral("unknown field"));
  }
}

// Pads to at least four hex digits and upper-cases them: 0x98 gives "U+0098" and 0x1F600 gives
// "U+1F600".
QString CodePointText(char32_t code) {
  return QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
}

// Control characters other than tab, line feed and carriage return cannot appear in XML; C1 controls have
// no place in windows-1251 text either (0x98 is not a character there at all).
bool IsForbiddenControl(char16_t unit) {
  // Below 0x20 only tab, line feed and carriage return pass; for example U+0001 is rejected.
  if (unit < 0x20) return unit != u'\t' && unit != u'\n' && unit != u'\r';
  return unit >= 0x80 && unit <= 0x9F;
}

// Works in two steps. Each UTF-16 unit is checked for forbidden controls; then the text is encoded
// with ToAnsi and decoded back with FromAnsi. A round trip that differs means some character has
// no windows-1251 form, and the first differing index locates it.
QByteArray EncodeChecked(const QString& text, const QString& path) {
  for (QChar c : text) {
    if (IsForbiddenControl(c.unicode())) {
      Fault(path, QStringLiteral("control character %1 is not allowed").arg(CodePointText(c.unicode())));
    }
  }
  QByteArray bytes = ToAnsi(text);
  const QString back = FromAnsi(bytes);
  if (back != text) {
    qsizetype i = 0;
    while (i < back.size() && back[i] == text[i]) ++i;
    // toUcs4 on the rest joins a surrogate pair, so an emoji is reported as U+1F600 rather than as
    // its high surrogate; value(0) gives 0 if nothing remains.
    const char32_t code = QStringView(text).mid(i).toUcs4().value(0);
    Fault(path, QStringLiteral("character %1 cannot be written in windows-1251").arg(CodePointText(code)));
  }
  return bytes;
}

// A missing key gives "is required"; null or any other non-string value gives "must be a string".
QString RequiredString(const QJsonObject& object, const QString& path, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) Fault(Member(path, key), QStringLiteral("is required"));
  if (!value.isString()) Fault(Member(path, key), QStringLiteral("must be a string"));
  return value.toString();
}

// An absent key gives an empty string, which Text writes with a zero length; a present key must be
// a string.
QString OptionalString(const QJsonObject& object, const QString& path, const QString& key) {
  return object.contains(key) ? RequiredString(object, path, key) : QString();
}

double RequiredNumber(const QJsonObject& object, const QString& path, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) Fault(Member(path, key), QStringLiteral("is required"));
  // Rejects non-numbers, including numeric strings such as "2", and any non-finite value.
  if (!value.isDouble() || !std::isfinite(value.toDouble())) {
    Fault(Member(path, key), QStringLiteral("must be a number"));
  }
  return value.toDouble();
}

// A missing key gives an empty array, so a caller that needs the key must check contains first, as
// BuildLegacyBody does for "chapters".
QJsonArray OptionalArray(const QJsonObject& object, const QString& path, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) return {};
  if (!value.isArray()) Fault(Member(path, key), QStringLiteral("must be an array"));
  return value.toArray();
}

QJsonObject ObjectAt(const QJsonArray& array, qsizetype index, const QString& path) {
  if (!array.at(index).isObject()) Fault(Element(path, index), QStringLiteral("must be an object"));
  return array.at(index).toObject();
}

// Adds first, then checks the bound in both signs. The fault names the level whose total
// overflowed, "chapters[0]" or "chapters", not the position that tipped it.
void AddAmount(int64_t& total, int64_t amount, const QString& path) {
  total += amount;  // both lie within 2^53 in magnitude, so the sum cannot overflow
  if (total > LegacyBody::kMaxAmount || total < -LegacyBody::kMaxAmount) {
    Fault(path, QStringLiteral("total is out of range"));
  }
}

class BodyBuilder {
 public:
  // Writes a U32 byte count followed by the windows-1251 bytes.
  void Text(const QString& text, const QString& path) {
    const QByteArray bytes = EncodeChecked(text, path);
    FOut.U32(static_cast<uint32_t>(bytes.size()));
    FOut.Bytes(std::string_view(bytes.constData(), bytes.size()));
  }
  // Exposes the writer so BuildLegacyBody can write the header, counts and totals between builder
  // calls.
  ByteWriter& Out() { return FOut; }

  // Returns the position's amount in kopecks.
  int64_t Position(const QJsonObject& position, const QString& path) {
    // The order of checks decides which fault is reported: unknown keys, then name, qty and price,
    // then the amount, then code and unit.
    CheckKnownKeys(position, path, {"code", "name", "unit", "qty", "price"});
    const QString name = RequiredString(position, path, "name");
    const double qty = RequiredNumber(position, path, "qty");
    const double price = RequiredNumber(position, path, "price");
    // For example, 2.5 × 1200.1 × 100 rounds to 300025 kopecks; negative amounts are allowed.
    const double kopecks = std::round(qty * price * 100.0);
    // The negated comparison also faults on NaN and infinity, as when 1e300 × 1e10 overflows.
    if (!(std::fabs(kopecks) <= double(LegacyBody::kMaxAmount))) {
      Fault(path, QStringLiteral("amount qty × price is out of range"));
    }
    // Written in the order code, name, unit, qty, price, amount.
    Text(OptionalString(position, path, "code"), Member(path, "code"));
    Text(name, Member(path, "name"));
    Text(OptionalString(position, path, "unit"), Member(path, "unit"));
    FOut.F64(qty);
    FOut.F64(price);
    FOut.I64(static_cast<int64_t>(kopecks));
    return static_cast<int64_t>(kopecks);
  }

  // Returns the chapter's total in kopecks.
  int64_t Chapter(const QJsonObject& chapter, const QString& path) {
    // Writes the name, the position count, each position, and then the chapter total, which is
    // known only after the positions, so the body is built in a single pass.
    CheckKnownKeys(chapter, path, {"name", "positions"});
    Text(RequiredString(chapter, path, "name"), Member(path, "name"));
    const QString positionsPath = Member(path, "positions");
    const QJsonArray positions = OptionalArray(chapter, path, "positions");
    FOut.U32(static_cast<uint32_t>(positions.size()));
    int64_t total = 0;
    for (qsizetype i = 0; i < positions.size(); ++i) {
      const QString positionPath = Element(positionsPath, i);
      // The position is checked and written before its amount is added, so a chapter-total fault
      // follows its bytes; the exception discards the whole body anyway.
      AddAmount(total, Position(ObjectAt(positions, i, positionsPath), positionPath), path);
    }
    FOut.I64(total);
    return total;
  }

  void Link(const QJsonValue& link, const QString& path) {
    // Anchored, so the link must be exactly 30 characters; the static regular expression is
    // compiled once.
    static const QRegularExpression kElementName(QStringLiteral("^[0-9A-F]{30}$"));
    if (!link.isString() || !kElementName.match(link.toString()).hasMatch()) {
      Fault(path, QStringLiteral("must be 30 upper-case hexadecimal digits"));
    }
    // Written raw without a length prefix, since a valid link is always 30 ASCII bytes.
    FOut.Bytes(link.toString().toStdString());
  }

 private:
  ByteWriter FOut;
};

uint16_t DocumentKind(const QJsonObject& document) {
  const QJsonValue kind = document.value("kind");
  if (kind.isUndefined()) return LegacyBody::kFirstKind;
  const double value = kind.toDouble(-1);
  if (!kind.isDouble() || value != std::floor(value) || value < LegacyBody::kFirstKind ||
      value > LegacyBody::kLastKind) {
    Fault("kind", QStringLiteral("must be an integer from %1 to %2")
                      .arg(LegacyBody::kFirstKind)
                      .arg(LegacyBody::kLastKind));
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

// Layout: magic, version, kind, and 8 zero bytes, then the title; the chapter count, the chapters
// and the document total; the link count and the links. Seal then fills in the size and checksum.
QByteArray BuildLegacyBody(const QJsonObject& document) {
  CheckKnownKeys(document, {}, {"title", "kind", "chapters", "links"});
  BodyBuilder body;
  ByteWriter& out = body.Out();
  out.Bytes(std::string_view(LegacyBody::kMagic.data(), LegacyBody::kMagic.size()));
  out.U16(LegacyBody::kVersion);
  out.U16(DocumentKind(document));
  out.Zeros(8);  // size and checksum, filled in by sealing
  body.Text(RequiredString(document, {}, "title"), "title");

  // Checked explicitly because OptionalArray treats an absent key as an empty array.
  if (!document.contains("chapters")) Fault("chapters", QStringLiteral("is required"));
  const QJsonArray chapters = OptionalArray(document, {}, "chapters");
  out.U32(static_cast<uint32_t>(chapters.size()));
  int64_t total = 0;
  for (qsizetype i = 0; i < chapters.size(); ++i) {
    AddAmount(total, body.Chapter(ObjectAt(chapters, i, "chapters"), Element("chapters", i)), "chapters");
  }
  out.I64(total);

  const QJsonArray links = OptionalArray(document, {}, "links");
  out.U32(static_cast<uint32_t>(links.size()));
  for (qsizetype i = 0; i < links.size(); ++i) body.Link(links.at(i), Element("links", i));

  std::string bytes = out.Take();
  // The size field in the header is a U32, so longer bodies cannot be described.
  if (bytes.size() > std::numeric_limits<uint32_t>::max())
    Fault("chapters", QStringLiteral("body over 4 GiB"));
  LegacyBody::Seal(bytes);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
