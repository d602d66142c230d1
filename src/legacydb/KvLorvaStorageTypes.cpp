/*
 * Encodes and decodes the legacy database's item streams. Small helpers turn ByteReader and
 * ByteWriter calls into typed values, texts in four length schemes and 30-byte fixed fields, and
 * the record functions chain these in a fixed field order. Every reader goes through Take or
 * Checked, so a short stream raises EReadError at the first missing value, and the record readers
 * fill the record as they go. Each Write function must emit fields in exactly the order its Read
 * partner consumes them. The rules on item kinds and the conversion between TDateTime and
 * QDateTime are kept here as well.
 */
#include "legacydb/KvLorvaStorageTypes.h"

#include "common/CodePage.h"
#include "common/ExceptionEx.h"

#include <QDateTime>
#include <QUuid>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Builds a 256-bit mask with one bit set for each listed kind number.
std::bitset<256> KindSet(std::initializer_list<int> kinds) {
  std::bitset<256> set;
  for (int kind : kinds) set.set(kind);
  return set;
}

// Indexed by parent kind. Entry 0 (sitRoot) allows kinds 1 and 2, and entry 5 (sitObject) allows 6
// to 11. Kinds from 6 up have no entry, so AllowedChildKinds gives them an empty set.
const std::array<std::bitset<256>, 6> kAllowedChildren = {
    KindSet({1, 2}),
    KindSet({2}),
    KindSet({3, 4, 5, 8, 9, 10, 11}),
    KindSet({4, 5, 8, 9, 10, 11}),
    KindSet({5, 8, 9, 10, 11}),
    KindSet({6, 7, 8, 9, 10, 11}),
};

[[noreturn]] void RaiseReadError() { throw EReadError(QStringLiteral("Stream read error")); }

// The Ok check after the read turns a request past the end into EReadError, so callers never get a
// partial result.
std::string_view Take(ByteReader& reader, size_t count) {
  const std::string_view bytes = reader.Bytes(count);
  if (!reader.Ok()) RaiseReadError();
  return bytes;
}

QString TakeText(ByteReader& reader, size_t count) {
  const std::string_view bytes = Take(reader, count);
  return FromAnsi(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// The value is read before the call. The reader's state then decides whether it is returned or
// EReadError is raised.
template <typename T>
T Checked(ByteReader& reader, T value) {
  if (!reader.Ok()) RaiseReadError();
  return value;
}

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

ByteReader ReaderOf(QByteArrayView bytes) { return ByteReader(bytes.data(), size_t(bytes.size())); }

QByteArray ToQByteArray(const ByteWriter& writer) {
  return QByteArray(writer.Data().data(), qsizetype(writer.Data().size()));
}

// Day zero of TDateTime. ToDateTime and FromDateTime count whole days from this date.
const QDate kDateTimeEpoch(1899, 12, 30);

}  // namespace

// Kinds 0 to 5 and 12. For example, sitLorva (6) is not a container.
bool IsContainerKind(TLorvaStorageItemType kind) { return kind <= sitObject || kind == sitContainer12; }

// Kinds past the table get an empty set, so IsAllowedChildKind(sitLorva, anything) is false.
std::bitset<256> AllowedChildKinds(TLorvaStorageItemType parentKind) {
  return parentKind < kAllowedChildren.size() ? kAllowedChildren[parentKind] : std::bitset<256>();
}

bool IsAllowedChildKind(TLorvaStorageItemType parentKind, TLorvaStorageItemType childKind) {
  return AllowedChildKinds(parentKind).test(childKind);
}

// The RFC 4122 bytes give 32 hex digits. Only the first 30 are kept, which fits the 30-character
// fixed text fields.
QString NewItemID() {
  const QUuid uuid = QUuid::createUuid();
  if (uuid.isNull()) throw Exception(QStringLiteral("CoCreateGuid failure."));
  return QString::fromLatin1(uuid.toRfc4122().toHex().toUpper().left(30));
}

// Whole days since the epoch plus the time of day as a fraction. Noon on 31 December 1899 gives 1
// + 43200000/86400000 = 1.5. The date and time are taken as the QDateTime holds them, with no zone
// conversion.
TDateTime ToDateTime(const QDateTime& moment) {
  const double days = double(kDateTimeEpoch.daysTo(moment.date()));
  return days + double(moment.time().msecsSinceStartOfDay()) / 86400000.0;
}

// floor splits the value into days and fraction, so -0.25 becomes day -1 plus 0.75 of a day, which
// is 18:00 on 29 December 1899. The fraction is rounded to whole milliseconds before it is added.
QDateTime FromDateTime(TDateTime value) {
  const double days = std::floor(value);
  const qint64 msecs = std::llround((value - days) * 86400000.0);
  return QDateTime(kDateTimeEpoch.addDays(qint64(days)), QTime(0, 0)).addMSecs(msecs);
}

TDateTime NowAsDateTime() { return ToDateTime(QDateTime::currentDateTime()); }

uint8_t ReadByteValue(ByteReader& reader) { return Checked(reader, reader.U8()); }
uint16_t ReadWordValue(ByteReader& reader) { return Checked(reader, reader.U16()); }
int32_t ReadInt32Value(ByteReader& reader) { return Checked(reader, reader.I32()); }
double ReadDoubleValue(ByteReader& reader) { return Checked(reader, reader.F64()); }

// A negative length counts as empty and consumes only the two length bytes.
QString ReadShortText(ByteReader& reader) {
  const int16_t length = Checked(reader, reader.I16());
  return length <= 0 ? QString() : TakeText(reader, size_t(length));
}

// Unlike ReadShortText, a negative length here is an error, not an empty text.
QString ReadLongText(ByteReader& reader) {
  const int32_t length = ReadInt32Value(reader);
  if (length < 0) RaiseReadError();  // no length can be negative: the stream is damaged
  return TakeText(reader, size_t(length));
}

// An unknown tag returns an empty text after consuming only the tag byte, so the next read starts
// right after it.
QString ReadTaggedText(ByteReader& reader) {
  switch (ReadByteValue(reader)) {
    case 6:
      return TakeText(reader, ReadByteValue(reader));
    case 7:
      return TakeText(reader, ReadWordValue(reader));
    case 8:
      return TakeText(reader, Checked(reader, reader.U32()));
    default:
      return {};
  }
}

// Always consumes kMaxLength bytes. Any zero padding is passed to FromAnsi together with the text.
QString ReadFixedText30(ByteReader& reader) { return TakeText(reader, SmallString::kMaxLength); }

// Consumes as many bytes as the expected signature has. A mismatch raises EReadError quoting both
// texts; a short stream raises the plain read error.
void ReadSignature(ByteReader& reader, QByteArrayView expected) {
  const std::string_view found = Take(reader, size_t(expected.size()));
  if (QByteArrayView(found.data(), qsizetype(found.size())) == expected) return;
  throw EReadError(
      QStringLiteral("Expected signature \"%1\", but found \"%2\"")
          .arg(FromAnsi(expected), FromAnsi(QByteArrayView(found.data(), qsizetype(found.size())))));
}

void WriteByteValue(ByteWriter& writer, uint8_t value) { writer.U8(value); }
void WriteWordValue(ByteWriter& writer, uint16_t value) { writer.U16(value); }
void WriteInt32Value(ByteWriter& writer, int32_t value) { writer.I32(value); }
void WriteDoubleValue(ByteWriter& writer, double value) { writer.F64(value); }

void WriteShortText(ByteWriter& writer, const QString& text) {
  // A longer text would wrap the 16-bit length and corrupt every field after it.
  if (text.size() > std::numeric_limits<int16_t>::max())
    throw Exception(QStringLiteral("Text of %1 characters is longer than 32767.").arg(text.size()));
  // The limit above counts characters, while the stored length is the byte count of the ANSI form.
  const QByteArray bytes = ToAnsi(text);
  writer.U16(uint16_t(bytes.size()));
  writer.Bytes(View(bytes));
}

void WriteLongText(ByteWriter& writer, const QString& text) {
  const QByteArray bytes = ToAnsi(text);
  writer.I32(int32_t(bytes.size()));
  writer.Bytes(View(bytes));
}

// Picks the smallest tag that fits. 255 bytes still fit tag 6 and 65534 fit tag 7; 65535 or more
// go to tag 8 with a 32-bit length.
void WriteTaggedText(ByteWriter& writer, const QString& text) {
  const QByteArray bytes = ToAnsi(text);
  const qsizetype size = bytes.size();
  if (size <= 255) {
    writer.U8(6);
    writer.U8(uint8_t(size));
  } else if (size <= 65534) {
    writer.U8(7);
    writer.U16(uint16_t(size));
  } else {
    writer.U8(8);
    writer.U32(uint32_t(size));
  }
  writer.Bytes(View(bytes));
}

// The length check counts characters before conversion. The field is then padded with zero bytes
// to kMaxLength, so a 4-byte text is followed by 26 zeros.
void WriteFixedText30(ByteWriter& writer, const QString& text, const QString& fieldName) {
  if (text.size() > SmallString::kMaxLength)
    throw Exception(
        QStringLiteral("%1 isn't SmallString. Length(%1) > %2").arg(fieldName).arg(SmallString::kMaxLength));
  const QByteArray bytes = ToAnsi(text);
  writer.Bytes(View(bytes));
  writer.Zeros(size_t(SmallString::kMaxLength - bytes.size()));
}

void WriteSignature(ByteWriter& writer, QByteArrayView signature) {
  writer.Bytes(std::string_view(signature.data(), size_t(signature.size())));
}

// The field order is the layout: two doubles, the kind byte, then four short texts.
// WriteItemProperties emits the same order.
void ReadItemProperties(QByteArrayView bytes, TLorvaStorageItemProperty& record) {
  ByteReader reader = ReaderOf(bytes);
  record.DateCreate = ReadDoubleValue(reader);
  record.DateChange = ReadDoubleValue(reader);
  record.DocType = ReadByteValue(reader);
  record.FDescription = ReadShortText(reader);
  record.IndNum = ReadShortText(reader);
  record.RegNum = ReadShortText(reader);
  record.Comment = ReadShortText(reader);
}

// With touch set, DateChange is stamped on the caller's record before encoding, which is why the
// record is not const.
QByteArray WriteItemProperties(TLorvaStorageItemProperty& record, bool touch) {
  if (touch) record.DateChange = NowAsDateTime();
  ByteWriter writer;
  WriteDoubleValue(writer, record.DateCreate);
  WriteDoubleValue(writer, record.DateChange);
  WriteByteValue(writer, record.DocType);
  WriteShortText(writer, record.FDescription);
  WriteShortText(writer, record.IndNum);
  WriteShortText(writer, record.RegNum);
  WriteShortText(writer, record.Comment);
  return ToQByteArray(writer);
}

namespace {

// Before version 2 the region was one byte; two codes stood for regions above 255.
int32_t OldRegionCode(uint8_t code) {
  if (code == 1) return 661;
  if (code == 3) return 662;
  // Codes other than 1 and 3 are scaled by ten, so code 4 becomes region 40.
  return int32_t(code) * 10;
}

}  // namespace

// A stream whose first int32 is not kRegionInfoSignature is ignored and leaves the record
// untouched. Any other damage raises EReadError partway through, after some fields are already
// set.
void ReadRegionInfo(QByteArrayView bytes, TLorvaStorageItemProperty& record) {
  ByteReader reader = ReaderOf(bytes);
  if (ReadInt32Value(reader) != kRegionInfoSignature) return;
  const int32_t version = ReadInt32Value(reader);
  // Version 2 and later store a 16-bit region. Older streams store one byte, which OldRegionCode
  // maps.
  record.RegionID = version >= 2 ? ReadWordValue(reader) : OldRegionCode(ReadByteValue(reader));
  record.RegionIDStr = ReadTaggedText(reader);
  record.ZoneID1 = ReadByteValue(reader);
  record.ZoneID1Str = ReadTaggedText(reader);
  record.ZoneID2 = ReadByteValue(reader);
  record.ZoneID2Str = ReadTaggedText(reader);
  // A byte and a tagged text sit here with no record field. They are read only to reach RegK.
  ReadByteValue(reader);
  ReadTaggedText(reader);
  // RegK is stored as 32 unsigned bits here but as 64 bits in the PropertiesEx stream.
  record.RegK = Checked(reader, reader.U32());
}

QByteArray WriteRegionInfo(const TLorvaStorageItemProperty& record) {
  ByteWriter writer;
  WriteInt32Value(writer, kRegionInfoSignature);
  // Always writes version 2, so the region goes out as a word. A RegionID above 65535 keeps only
  // its low 16 bits.
  WriteInt32Value(writer, 2);
  WriteWordValue(writer, uint16_t(record.RegionID));
  WriteTaggedText(writer, record.RegionIDStr);
  WriteByteValue(writer, record.ZoneID1);
  WriteTaggedText(writer, record.ZoneID1Str);
  WriteByteValue(writer, record.ZoneID2);
  WriteTaggedText(writer, record.ZoneID2Str);
  // Fills the two unused slots that ReadRegionInfo skips: a zero byte and an empty tag-6 text.
  WriteByteValue(writer, 0);
  WriteTaggedText(writer, QString());
  writer.U32(uint32_t(record.RegK));
  return ToQByteArray(writer);
}

void ReadItemPropertiesEx(QByteArrayView bytes, TLorvaStorageItemProperty& record) {
  ByteReader reader = ReaderOf(bytes);
  const int32_t version = ReadInt32Value(reader);
  if (version > kPropertiesExVersion) throw ENotSupportedStreamVersion(version, kPropertiesExVersion);
  record.DelayCheckFlag = ReadInt32Value(reader);
  record.DateCreate = ReadDoubleValue(reader);
  record.DateChange = ReadDoubleValue(reader);
  record.DocType = ReadByteValue(reader);
  // Version 3 has a one-byte region. Every other accepted version, including those below 3, stores
  // an int32.
  record.RegionID = version == 3 ? ReadByteValue(reader) : ReadInt32Value(reader);
  record.ZoneID1 = ReadByteValue(reader);
  record.ZoneID2 = ReadByteValue(reader);
  record.DocAccess = TLorvaStorageDocAccessType(ReadByteValue(reader));
  record.FDescription = ReadShortText(reader);
  record.IndNum = ReadShortText(reader);
  record.RegNum = ReadShortText(reader);
  record.Comment = ReadShortText(reader);
  record.DocOwner = ReadFixedText30(reader);
  // RegK is read as the full 64-bit TCurrency here.
  record.RegK = Checked(reader, reader.I64());
  record.RegionIDStr = ReadShortText(reader);
  record.ZoneID1Str = ReadShortText(reader);
  record.ZoneID2Str = ReadShortText(reader);
}

// Always encodes kPropertiesExVersion (4), so RegionID goes out as an int32.
QByteArray WriteItemPropertiesEx(TLorvaStorageItemProperty& record, bool touch) {
  if (touch) record.DateChange = NowAsDateTime();
  return EncodeItemPropertiesEx(record, kPropertiesExVersion);
}

QByteArray EncodeItemPropertiesEx(const TLorvaStorageItemProperty& record, int32_t version) {
  ByteWriter writer;
  WriteInt32Value(writer, version);
  WriteInt32Value(writer, record.DelayCheckFlag);
  WriteDoubleValue(writer, record.DateCreate);
  WriteDoubleValue(writer, record.DateChange);
  WriteByteValue(writer, record.DocType);
  // Must match the branch in ReadItemPropertiesEx. Only version 3 narrows RegionID to its low
  // byte.
  if (version == 3) {
    WriteByteValue(writer, uint8_t(record.RegionID));
  } else {
    WriteInt32Value(writer, record.RegionID);
  }
  WriteByteValue(writer, record.ZoneID1);
  WriteByteValue(writer, record.ZoneID2);
  WriteByteValue(writer, record.DocAccess);
  WriteShortText(writer, record.FDescription);
  WriteShortText(writer, record.IndNum);
  WriteShortText(writer, record.RegNum);
  WriteShortText(writer, record.Comment);
  WriteFixedText30(writer, record.DocOwner, QStringLiteral("DocOwner"));
  writer.I64(record.RegK);
  WriteShortText(writer, record.RegionIDStr);
  WriteShortText(writer, record.ZoneID1Str);
  WriteShortText(writer, record.ZoneID2Str);
  return ToQByteArray(writer);
}

QString ReadRecyclebinLink(QByteArrayView bytes) {
  ByteReader reader = ReaderOf(bytes);
  return ReadFixedText30(reader);
}

QByteArray WriteRecyclebinLink(const SmallString& entryID) {
  ByteWriter writer;
  WriteFixedText30(writer, entryID.ToString(), QStringLiteral("ID"));
  return ToQByteArray(writer);
}

// Clears the list first, then reads entries back to back until the bytes run out. A truncated last
// entry raises EReadError, with the earlier entries already appended. In the stream the long texts
// come in the order Description, Path, SubFolders.
void ReadRecyclerList(QByteArrayView bytes, TRecyclerData& data) {
  data.Item.clear();
  ByteReader reader = ReaderOf(bytes);
  while (!reader.AtEnd()) {
    TRecyclerItem item;
    item.ID = ReadFixedText30(reader);
    item.DelOwner = ReadFixedText30(reader);
    item.DeleteDate = ReadDoubleValue(reader);
    item.AType = ReadByteValue(reader);
    item.Description = ReadLongText(reader);
    item.Path = ReadLongText(reader);
    item.SubFolders = ReadLongText(reader);
    data.Item.push_back(std::move(item));
  }
}

// An empty list encodes to zero bytes, which ReadRecyclerList reads back as an empty list.
QByteArray WriteRecyclerList(const TRecyclerData& data) {
  ByteWriter writer;
  for (const TRecyclerItem& item : data.Item) {
    WriteFixedText30(writer, item.ID.ToString(), QStringLiteral("ID"));
    WriteFixedText30(writer, item.DelOwner.ToString(), QStringLiteral("DelOwner"));
    WriteDoubleValue(writer, item.DeleteDate);
    WriteByteValue(writer, item.AType);
    WriteLongText(writer, item.Description);
    WriteLongText(writer, item.Path);
    WriteLongText(writer, item.SubFolders);
  }
  return ToQByteArray(writer);
}

// Each entry is a 30-byte user field and an int32 right word, 34 bytes in all. A 70-byte stream
// decodes two entries; the partial third raises EReadError, which is caught and yields 0x7FFFFFFF.
int ReadAccessList(QByteArrayView bytes, std::vector<TKVAccessEntry>& entries) {
  entries.clear();
  ByteReader reader = ReaderOf(bytes);
  try {
    while (!reader.AtEnd()) {
      TKVAccessEntry entry;
      entry.User = ReadFixedText30(reader);
      entry.Permission = TKVAccessSet(ReadInt32Value(reader));
      entries.push_back(std::move(entry));
    }
  } catch (const EReadError&) {
    return 0x7FFFFFFF;
  }
  return 0;
}

// Uses the entry layout ReadAccessList expects. A user longer than 30 characters raises before
// anything is returned.
QByteArray WriteAccessList(const std::vector<TKVAccessEntry>& entries) {
  ByteWriter writer;
  for (const TKVAccessEntry& entry : entries) {
    WriteFixedText30(writer, entry.User, QStringLiteral("User"));
    WriteInt32Value(writer, int32_t(entry.Permission));
  }
  return ToQByteArray(writer);
}
