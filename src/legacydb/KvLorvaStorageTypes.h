// Records of legacy database items, item kinds, identifiers, and the byte layouts of the item streams.
#pragma once

#include "common/ByteReader.h"
#include "common/Error.h"
#include "common/SysUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <bitset>
#include <cstdint>
#include <vector>

// Raised by every stream decoder when the bytes run out or a length lies about what follows.
KV_DECLARE_EXCEPTION(EReadError, EStreamError);

// Legacy item kind, stored as the DocType byte.
using TLorvaStorageItemType = uint8_t;
enum : TLorvaStorageItemType {
  sitRoot = 0,
  sitFolder = 1,
  sitConstruction = 2,
  sitStage = 3,
  sitSubStage = 4,
  sitObject = 5,
  sitLorva = 6,
  sitObjLorva = 7,
  sitConsCalc = 8,
  sitCennik = 9,
  sitIndexes = 10,
  sitResSummary = 11,
  sitContainer12 = 12,
};

// Kinds 0 to 5 and 12 hold other items; the rest are documents with a body.
bool IsContainerKind(TLorvaStorageItemType kind);
// Kinds that become a directory with a folder descriptor in the new format.
constexpr bool IsFolderKind(int kind) { return kind >= sitFolder && kind <= sitObject; }
// Kinds that become a document container in the new format.
constexpr bool IsDocumentKind(int kind) { return kind >= sitLorva && kind <= sitResSummary; }
// Which kinds may be created directly inside an item of the given kind.
std::bitset<256> AllowedChildKinds(TLorvaStorageItemType parentKind);
bool IsAllowedChildKind(TLorvaStorageItemType parentKind, TLorvaStorageItemType childKind);

enum TLorvaStorageDocAccessType : uint8_t { datDefault = 0, datExclusive = 1, datNotApplicable = 2 };

// Rights of a user on an item; bit i of a stored right word is right number i.
enum TKVAccess { acRead, acCreate, acWrite, acDelete, acOther, acFull };
using TKVAccessSet = uint32_t;
constexpr TKVAccessSet AccessBit(TKVAccess access) { return TKVAccessSet(1) << access; }
constexpr TKVAccessSet kAllAccess = 0x3F;

// The user of a local database.
inline const QString kLocalUserID = QStringLiteral("000000000000000000000000000000");

// A fresh item identifier: the first 30 upper-case hex digits of a new GUID.
QString NewItemID();

// A date-time: days since 30 December 1899, the fraction being the local time of day.
using TDateTime = double;
TDateTime NowAsDateTime();
TDateTime ToDateTime(const QDateTime& moment);
QDateTime FromDateTime(TDateTime value);

// Currency: a fixed-point number with four decimals held as ten-thousandths.
using TCurrency = int64_t;

struct TLorvaStorageItemProperty {
  TLorvaStorageItemType DocType = 0;
  QString FDescription;
  QString IndNum;
  QString RegNum;
  QString Comment;
  TDateTime DateCreate = 0;
  TDateTime DateChange = 0;
  int32_t RegionID = 0;
  uint8_t ZoneID1 = 0;
  uint8_t ZoneID2 = 0;
  TCurrency RegK = 0;
  TLorvaStorageDocAccessType DocAccess = datDefault;
  QString DocOwner;
  QString RegionIDStr;
  QString ZoneID1Str;
  QString ZoneID2Str;
  int32_t DelayCheckFlag = 0;

  friend bool operator==(const TLorvaStorageItemProperty&, const TLorvaStorageItemProperty&) = default;
};

struct TLorvaStorageItemHeader {
  TLorvaStorageItemType DocType = 0;
  QString ShortPath;
  bool HasSubItems = false;
  QString Description;
  QString Comment;
  TDateTime DateCreate = 0;
  TDateTime DateChange = 0;
  QString IndNum;
  QString RegNum;
};

struct TRecyclerItem {
  SmallString ID;
  SmallString DelOwner;
  TDateTime DeleteDate = 0;
  uint8_t AType = 0;
  QString Description;
  QString SubFolders;  // names of the live direct children, each followed by "; "
  QString Path;        // full storage path of the deleted item

  friend bool operator==(const TRecyclerItem&, const TRecyclerItem&) = default;
};

struct TRecyclerData {
  std::vector<TRecyclerItem> Item;
  int Count() const { return static_cast<int>(Item.size()); }
};

// One entry of an item's access list.
struct TKVAccessEntry {
  QString User;
  TKVAccessSet Permission = 0;

  friend bool operator==(const TKVAccessEntry&, const TKVAccessEntry&) = default;
};

// Primitive encodings. Readers raise EReadError when fewer bytes remain than the value needs.
uint8_t ReadByteValue(ByteReader& reader);
uint16_t ReadWordValue(ByteReader& reader);
int32_t ReadInt32Value(ByteReader& reader);
double ReadDoubleValue(ByteReader& reader);
QString ReadShortText(ByteReader& reader);   // Int16 length; a length <= 0 is the empty text
QString ReadLongText(ByteReader& reader);    // Int32 length
QString ReadTaggedText(ByteReader& reader);  // tag 6/7/8 with a 1/2/4-byte length; other tags: empty
QString ReadFixedText30(ByteReader& reader);
void ReadSignature(ByteReader& reader, QByteArrayView expected);

void WriteByteValue(ByteWriter& writer, uint8_t value);
void WriteWordValue(ByteWriter& writer, uint16_t value);
void WriteInt32Value(ByteWriter& writer, int32_t value);
void WriteDoubleValue(ByteWriter& writer, double value);
void WriteShortText(ByteWriter& writer, const QString& text);
void WriteLongText(ByteWriter& writer, const QString& text);
void WriteTaggedText(ByteWriter& writer, const QString& text);
// fieldName names the field in the error raised for a text longer than 30 characters.
void WriteFixedText30(ByteWriter& writer, const QString& text, const QString& fieldName);
void WriteSignature(ByteWriter& writer, QByteArrayView signature);

constexpr int32_t kRegionInfoSignature = int32_t(0xFF000102);
constexpr int32_t kPropertiesExVersion = 4;

// Record streams. Readers decode into the given record field by field, so the fields decoded before a failure
// stay; the byte view must outlive the call only.
void ReadItemProperties(QByteArrayView bytes, TLorvaStorageItemProperty& record);
QByteArray WriteItemProperties(TLorvaStorageItemProperty& record, bool touch);
void ReadRegionInfo(QByteArrayView bytes, TLorvaStorageItemProperty& record);
QByteArray WriteRegionInfo(const TLorvaStorageItemProperty& record);
// Raises ENotSupportedStreamVersion for versions above 4 before reading anything else.
void ReadItemPropertiesEx(QByteArrayView bytes, TLorvaStorageItemProperty& record);
QByteArray WriteItemPropertiesEx(TLorvaStorageItemProperty& record, bool touch);
// The layout of any version, for tools that build old or odd databases (version 3 stores a one-byte region).
QByteArray EncodeItemPropertiesEx(const TLorvaStorageItemProperty& record, int32_t version);
// The "Recyclebin" stream of a deleted item: the 30-byte identifier of its recycle-bin entry.
QString ReadRecyclebinLink(QByteArrayView bytes);
QByteArray WriteRecyclebinLink(const SmallString& entryID);
void ReadRecyclerList(QByteArrayView bytes, TRecyclerData& data);
QByteArray WriteRecyclerList(const TRecyclerData& data);
// Result 0, or 0x7FFFFFFF when the stream ends inside an entry (the complete entries are kept).
int ReadAccessList(QByteArrayView bytes, std::vector<TKVAccessEntry>& entries);
QByteArray WriteAccessList(const std::vector<TKVAccessEntry>& entries);
