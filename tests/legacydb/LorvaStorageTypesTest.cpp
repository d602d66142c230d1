/*
 * Exercises the binary encoding of storage item records: kind rules, identifiers, day-count dates,
 * length-prefixed text primitives, and the properties, extended properties, region, recycler and
 * access-list streams. Writers fill a ByteWriter and readers consume a ByteReader, and the two
 * helpers below convert between those and QByteArray so a test can write, inspect or cut the
 * bytes, and read them back. Most tests round-trip SampleRecord, then truncate or alter the bytes
 * to check that a reader throws EReadError or ENotSupportedStreamVersion and which fields it had
 * already filled by then.
 */
#include "common/CodePage.h"
#include "common/ExceptionEx.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <gtest/gtest.h>

namespace {

// Copies the writer's buffer into a QByteArray; the size is cast because the buffer reports size_t
// while QByteArray takes qsizetype.
QByteArray Bytes(const ByteWriter& w) { return QByteArray(w.Data().data(), qsizetype(w.Data().size())); }

// Wraps the array's data pointer and size; every test keeps the array in a named local for as long
// as the reader is used.
ByteReader ReaderOf(const QByteArray& bytes) { return ByteReader(bytes.constData(), size_t(bytes.size())); }

// Every field gets a non-default value so an equality check notices any field a stream drops;
// Comment holds Cyrillic text, ZoneID2Str stays empty to exercise an empty text, and
// DelayCheckFlag is negative.
TLorvaStorageItemProperty SampleRecord() {
  TLorvaStorageItemProperty r;
  r.DocType = sitLorva;
  r.FDescription = QStringLiteral("Смета на ремонт");
  r.IndNum = QStringLiteral("ЛС-1");
  r.RegNum = QStringLiteral("R-77");
  r.Comment = QStringLiteral("нечётная длина");
  // Day counts with fractions: .5 is noon and .25 is six in the morning, on the same scale that
  // LorvaDates checks.
  r.DateCreate = 43525.5;
  r.DateChange = 43953.25;
  r.RegionID = 661;
  r.ZoneID1 = 3;
  r.ZoneID2 = 200;
  // RegK holds the coefficient times 10000, so 12500 stands for 1.25, the same value the tools
  // test passes as "k": 1.25.
  r.RegK = 12500;
  r.DocAccess = datExclusive;
  r.DocOwner = kLocalUserID;
  r.RegionIDStr = QStringLiteral("Москва");
  r.ZoneID1Str = QStringLiteral("Зона 1");
  r.ZoneID2Str = QString();
  r.DelayCheckFlag = -7;
  return r;
}

// Kinds 0 to 5 and 12 are containers, while 6 to 11, 13 and 255 are not. Children are checked per
// parent: a root takes folders and constructions but not a lorva, a folder cannot hold a folder, a
// lorva allows no children at all and a construction allows exactly seven kinds.
TEST(LorvaKinds, ContainersAndAllowedChildren) {
  for (int kind : {0, 1, 2, 3, 4, 5, 12}) EXPECT_TRUE(IsContainerKind(uint8_t(kind))) << kind;
  for (int kind : {6, 7, 8, 9, 10, 11, 13, 255}) EXPECT_FALSE(IsContainerKind(uint8_t(kind))) << kind;
  EXPECT_TRUE(IsAllowedChildKind(sitRoot, sitFolder));
  EXPECT_TRUE(IsAllowedChildKind(sitRoot, sitConstruction));
  EXPECT_FALSE(IsAllowedChildKind(sitRoot, sitLorva));
  EXPECT_FALSE(IsAllowedChildKind(sitFolder, sitFolder));
  EXPECT_TRUE(IsAllowedChildKind(sitObject, sitLorva));
  EXPECT_FALSE(IsAllowedChildKind(sitSubStage, sitStage));
  EXPECT_FALSE(IsAllowedChildKind(sitContainer12, sitLorva));
  EXPECT_TRUE(AllowedChildKinds(sitLorva).none());
  EXPECT_EQ(AllowedChildKinds(sitConstruction).count(), 7u);
}

// Two calls in a row must differ, and each result must be exactly 30 characters drawn from 0-9 and
// upper-case A-F.
TEST(LorvaIdentifiers, NewItemIDIsThirtyUpperHexDigitsAndFresh) {
  const QString a = NewItemID();
  const QString b = NewItemID();
  EXPECT_EQ(a.size(), 30);
  EXPECT_NE(a, b);
  for (QChar c : a) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << a.toStdString();
}

// Dates are days since 1899-12-30 with the time of day as a fraction: 2019-03-01 is day 43525, and
// 10:00 adds 10/24 of a day.
TEST(LorvaDates, DaysSinceTheEpochRoundTrip) {
  const QDateTime moment(QDate(2019, 3, 1), QTime(10, 0));
  EXPECT_DOUBLE_EQ(ToDateTime(moment), 43525.0 + 10.0 / 24.0);
  EXPECT_EQ(FromDateTime(ToDateTime(moment)), moment);
  EXPECT_EQ(FromDateTime(0).date(), QDate(1899, 12, 30));
}

// A short text starts with a 16-bit little-endian length; FE FF is -2, which reads as empty and
// leaves the three following bytes unread.
TEST(LorvaPrimitives, ShortTextWithNegativeLengthIsEmptyAndConsumesTwoBytes) {
  const QByteArray bytes(
      "\xFE\xFF"
      "abc",
      5);
  ByteReader r = ReaderOf(bytes);
  EXPECT_EQ(ReadShortText(r), QString());
  EXPECT_EQ(r.Position(), 2u);
}

// A length of 16 with only three bytes behind it must throw rather than read past the end of the
// input.
TEST(LorvaPrimitives, ShortTextLongerThanTheStreamIsAReadError) {
  const QByteArray bytes(
      "\x10\x00"
      "abc",
      5);
  ByteReader r = ReaderOf(bytes);
  EXPECT_THROW(ReadShortText(r), EReadError);
}

// A 32-bit length of 0x7FFFFFFF or of -1, followed by three bytes, must throw in both cases
// instead of trying to read that much.
TEST(LorvaPrimitives, LongTextWithAHugeOrNegativeLengthIsAReadErrorWithoutAllocation) {
  for (const char* head : {"\xFF\xFF\xFF\x7F", "\xFF\xFF\xFF\xFF"}) {
    const QByteArray bytes = QByteArray(head, 4) + "xyz";
    ByteReader r = ReaderOf(bytes);
    EXPECT_THROW(ReadLongText(r), EReadError);
  }
}

// Tag 5 is not a text tag the reader knows, so it returns empty after consuming the tag byte
// alone; the 03 and the text stay in place for the next read.
TEST(LorvaPrimitives, TaggedTextWithUnknownTagIsEmptyAndConsumesOnlyTheTag) {
  const QByteArray bytes(
      "\x05\x03"
      "abc",
      5);
  ByteReader r = ReaderOf(bytes);
  EXPECT_EQ(ReadTaggedText(r), QString());
  EXPECT_EQ(r.Position(), 1u);
}

// One case: the text length, the tag byte the writer must choose, and the header size, meaning the
// tag plus the length field.
struct TaggedCase {
  int length;
  uint8_t tag;
  size_t headerSize;
};

class TaggedTextTest : public testing::TestWithParam<TaggedCase> {};

// Each character is written as a single windows-1251 byte, so the output must be exactly the
// header plus one byte per character.
TEST_P(TaggedTextTest, WriterPicksTheTagByLengthAndReaderReadsItBack) {
  const TaggedCase c = GetParam();
  const QString text = QString(c.length, u'я');
  ByteWriter w;
  WriteTaggedText(w, text);
  const QByteArray bytes = Bytes(w);
  ASSERT_EQ(size_t(bytes.size()), c.headerSize + size_t(c.length));
  EXPECT_EQ(uint8_t(bytes[0]), c.tag);
  if (c.length > 0) {
    EXPECT_EQ(uint8_t(bytes[int(c.headerSize)]), 0xFF);  // "я" in windows-1251
  }
  ByteReader r = ReaderOf(bytes);
  EXPECT_EQ(ReadTaggedText(r), text);
  // AtEnd confirms the reader consumed exactly the header and the text, nothing more.
  EXPECT_TRUE(r.AtEnd());
}

// Tag 6 with a one-byte length covers 0 to 255, tag 7 with a two-byte length covers 256 to 65534,
// and tag 8 with a four-byte length takes over at 65535; the cases sit on both sides of each
// switch.
INSTANTIATE_TEST_SUITE_P(Lengths, TaggedTextTest,
                         testing::Values(TaggedCase{0, 6, 2}, TaggedCase{1, 6, 2}, TaggedCase{255, 6, 2},
                                         TaggedCase{256, 7, 3}, TaggedCase{65534, 7, 3},
                                         TaggedCase{65535, 8, 5}, TaggedCase{70001, 8, 5}));

// Shorter input is padded with zero bytes to fill the 30-byte slot, and the reader returns all 30
// characters, padding included, rather than stopping at the first zero.
TEST(LorvaPrimitives, FixedText30PadsWithZerosAndKeepsThePaddingWhenRead) {
  ByteWriter w;
  WriteFixedText30(w, QStringLiteral("abc"), QStringLiteral("DocOwner"));
  const QByteArray bytes = Bytes(w);
  ASSERT_EQ(bytes.size(), 30);
  EXPECT_EQ(bytes.left(3), "abc");
  EXPECT_EQ(bytes.mid(3), QByteArray(27, '\0'));
  ByteReader r = ReaderOf(bytes);
  const QString text = ReadFixedText30(r);
  EXPECT_EQ(text.size(), 30);
  EXPECT_TRUE(text.startsWith(u"abc"));
}

// The second argument only names the field in the error message; 31 characters overflow the
// 30-byte slot.
TEST(LorvaPrimitives, FixedText30RefusesALongerText) {
  ByteWriter w;
  try {
    WriteFixedText30(w, QString(31, u'0'), QStringLiteral("DocOwner"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("DocOwner isn't SmallString. Length(DocOwner) > 30"));
  }
}

// The limit is the largest positive 16-bit length: 32767 characters give a two-byte header plus
// the text, while 32768 throws.
TEST(LorvaPrimitives, ShortTextRefusesMoreThan32767Characters) {
  ByteWriter w;
  WriteShortText(w, QString(32767, u'a'));
  EXPECT_EQ(w.Size(), 2u + 32767u);
  EXPECT_THROW(WriteShortText(w, QString(32768, u'a')), Exception);
}

// The message quotes both the expected and the four bytes actually read; matching bytes pass, and
// an input shorter than the signature throws EReadError.
TEST(LorvaPrimitives, SignatureMismatchNamesBothTexts) {
  const QByteArray bytes("KVXX");
  ByteReader r = ReaderOf(bytes);
  try {
    ReadSignature(r, "KVFX");
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Expected signature \"KVFX\", but found \"KVXX\""));
  }
  ByteReader good = ReaderOf(bytes);
  EXPECT_NO_THROW(ReadSignature(good, "KVXX"));
  const QByteArray shortBytes("KV");
  ByteReader shortInput = ReaderOf(shortBytes);
  EXPECT_THROW(ReadSignature(shortInput, "KVFX"), EReadError);
}

// The stream opens with the creation date, the change date, the kind and a 16-bit length, and 15
// is the character count of FDescription. Passing false leaves DateChange as given, which the
// round trip of DateChange relies on.
TEST(LorvaProperties, PropertiesRoundTripAndLayout) {
  TLorvaStorageItemProperty r = SampleRecord();
  const QByteArray bytes = WriteItemProperties(r, false);
  ByteReader check = ReaderOf(bytes);
  EXPECT_EQ(check.F64(), 43525.5);
  EXPECT_EQ(check.F64(), 43953.25);
  EXPECT_EQ(check.U8(), sitLorva);
  EXPECT_EQ(check.I16(), 15);
  TLorvaStorageItemProperty read;
  ReadItemProperties(bytes, read);
  EXPECT_EQ(read.FDescription, r.FDescription);
  EXPECT_EQ(read.IndNum, r.IndNum);
  EXPECT_EQ(read.RegNum, r.RegNum);
  EXPECT_EQ(read.Comment, r.Comment);
  EXPECT_EQ(read.DocType, r.DocType);
  EXPECT_EQ(read.DateChange, r.DateChange);
  EXPECT_EQ(read.RegionID, 0);  // not part of this stream
}

// 17 bytes cover the two dates and the kind, 2 the description length and 10 part of its 15 text
// bytes, so the cut falls inside the description: the reader throws but keeps the kind and dates
// it decoded first and leaves FDescription empty.
TEST(LorvaProperties, TruncatedPropertiesKeepTheFieldsDecodedBeforeTheFailure) {
  TLorvaStorageItemProperty r = SampleRecord();
  const QByteArray bytes = WriteItemProperties(r, false);
  TLorvaStorageItemProperty read;
  EXPECT_THROW(ReadItemProperties(bytes.left(17 + 2 + 10), read), EReadError);
  EXPECT_EQ(read.DocType, sitLorva);
  EXPECT_EQ(read.DateCreate, 43525.5);
  EXPECT_TRUE(read.FDescription.isEmpty());
}

// Passing true stamps r.DateChange with the current day count, which must fall between two
// readings of the clock taken before and after.
TEST(LorvaProperties, TouchSetsTheChangeDateToNow) {
  TLorvaStorageItemProperty r = SampleRecord();
  const double before = NowAsDateTime();
  WriteItemPropertiesEx(r, true);
  EXPECT_GE(r.DateChange, before);
  EXPECT_LE(r.DateChange, NowAsDateTime());
}

// Checks the fixed eight-byte head of the stream and reads the last four bytes as an unsigned
// 32-bit RegK, then round-trips every region and zone field, including the empty ZoneID2Str.
TEST(LorvaRegionInfo, VersionTwoRoundTripsAndStoresTheCoefficientTimes10000) {
  TLorvaStorageItemProperty r = SampleRecord();
  const QByteArray bytes = WriteRegionInfo(r);
  EXPECT_EQ(bytes.left(8), QByteArray("\x02\x01\x00\xFF\x02\x00\x00\x00", 8));
  const QByteArray coefficient = bytes.right(4);
  ByteReader tail = ReaderOf(coefficient);
  EXPECT_EQ(tail.U32(), 12500u);
  TLorvaStorageItemProperty read;
  ReadRegionInfo(bytes, read);
  EXPECT_EQ(read.RegionID, 661);
  EXPECT_EQ(read.RegionIDStr, r.RegionIDStr);
  EXPECT_EQ(read.ZoneID1, 3);
  EXPECT_EQ(read.ZoneID1Str, r.ZoneID1Str);
  EXPECT_EQ(read.ZoneID2, 200);
  EXPECT_EQ(read.ZoneID2Str, QString());
  EXPECT_EQ(read.RegK, 12500);
}

// Pairs a one-byte region code written into a version 1 stream with the region ID the reader must
// turn it into.
class RegionVersionOneTest : public testing::TestWithParam<std::pair<int, int>> {};

// Builds a version 1 stream by hand: the signature and version as 32-bit integers, four pairs of a
// one-byte code and a tagged text, and a 32-bit coefficient of 10000.
TEST_P(RegionVersionOneTest, OneByteRegionCodesMap) {
  ByteWriter w;
  w.I32(kRegionInfoSignature);
  w.I32(1);
  w.U8(uint8_t(GetParam().first));
  WriteTaggedText(w, QStringLiteral("r"));
  w.U8(1);
  WriteTaggedText(w, QString());
  w.U8(2);
  WriteTaggedText(w, QString());
  w.U8(0);
  WriteTaggedText(w, QString());
  w.U32(10000);
  TLorvaStorageItemProperty read;
  ReadRegionInfo(Bytes(w), read);
  EXPECT_EQ(read.RegionID, GetParam().second);
  EXPECT_EQ(read.RegK, 10000);
}

// Codes 1 and 3 map to 661 and 662, 0 stays 0, and 5 and 25 come out as ten times the code.
INSTANTIATE_TEST_SUITE_P(Codes, RegionVersionOneTest,
                         testing::Values(std::pair{1, 661}, std::pair{3, 662}, std::pair{5, 50},
                                         std::pair{0, 0}, std::pair{25, 250}));

// Changing byte 3 breaks the signature, so the reader skips the stream entirely and the record,
// preset with RegionID 5, still equals an untouched copy.
TEST(LorvaRegionInfo, AnotherSignatureLeavesTheRecordUnchanged) {
  TLorvaStorageItemProperty r = SampleRecord();
  QByteArray bytes = WriteRegionInfo(r);
  bytes[3] = 0x00;
  TLorvaStorageItemProperty read = SampleRecord();
  read.RegionID = 5;
  ReadRegionInfo(bytes, read);
  EXPECT_EQ(read.RegionID, 5);
  EXPECT_EQ(read, [] {
    TLorvaStorageItemProperty x = SampleRecord();
    x.RegionID = 5;
    return x;
  }());
}

// RegionID 70000 does not fit in two bytes, so this round trip shows that version 4 keeps the
// region in four bytes; the whole record must compare equal.
TEST(LorvaPropertiesEx, VersionFourRoundTripsEveryField) {
  TLorvaStorageItemProperty r = SampleRecord();
  r.RegionID = 70000;
  const QByteArray bytes = WriteItemPropertiesEx(r, false);
  TLorvaStorageItemProperty read;
  ReadItemPropertiesEx(bytes, read);
  EXPECT_EQ(read, r);
}

TEST(LorvaPropertiesEx, VersionThreeHasAOneByteRegion) {
  TLorvaStorageItemProperty r = SampleRecord();
  r.RegionID = 7;
  const QByteArray v4 = WriteItemPropertiesEx(r, false);
  // Version 3 is version 4 with the region in one byte instead of four.
  QByteArray v3 = v4;
  v3[0] = 3;
  // Removing three bytes at offset 26 keeps the region's first byte and drops the three after it;
  // with RegionID 7 those three are zero, so the result must equal what EncodeItemPropertiesEx
  // writes for version 3.
  v3.remove(4 + 4 + 8 + 8 + 1 + 1, 3);
  EXPECT_EQ(EncodeItemPropertiesEx(r, 3), v3);
  TLorvaStorageItemProperty read;
  ReadItemPropertiesEx(v3, read);
  EXPECT_EQ(read.RegionID, 7);
  EXPECT_EQ(read.FDescription, r.FDescription);
  EXPECT_EQ(read.ZoneID2Str, r.ZoneID2Str);
  // The same bytes labelled version 4 are misread: the region swallows the zone bytes.
  QByteArray mislabelled = v3;
  mislabelled[0] = 4;
  TLorvaStorageItemProperty wrong;
  // Read as version 4, the region takes four bytes, including bytes of the following fields, so
  // RegionID is not 7 whether or not the read throws later on.
  try {
    ReadItemPropertiesEx(mislabelled, wrong);
  } catch (const EReadError&) {
  }
  EXPECT_NE(wrong.RegionID, 7);
}

// Version 5 is refused with a message naming the found version and ending with 4, the highest
// supported one; the record stays default because nothing is decoded before the check.
TEST(LorvaPropertiesEx, VersionFiveIsRefusedBeforeAnythingIsRead) {
  TLorvaStorageItemProperty r = SampleRecord();
  QByteArray bytes = WriteItemPropertiesEx(r, false);
  bytes[0] = 5;
  TLorvaStorageItemProperty read;
  try {
    ReadItemPropertiesEx(bytes, read);
    FAIL() << "no exception";
  } catch (const ENotSupportedStreamVersion& e) {
    EXPECT_TRUE(e.Message().contains(u"5")) << e.what();
    EXPECT_TRUE(e.Message().endsWith(u"4")) << e.what();
  }
  EXPECT_EQ(read, TLorvaStorageItemProperty());
}

// The owner check in WriteItemPropertiesEx reports the same message as WriteFixedText30 does,
// naming the field DocOwner.
TEST(LorvaPropertiesEx, OwnerLongerThan30IsRefusedWithTheFieldName) {
  TLorvaStorageItemProperty r = SampleRecord();
  r.DocOwner = QString(31, u'1');
  try {
    WriteItemPropertiesEx(r, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("DocOwner isn't SmallString. Length(DocOwner) > 30"));
  }
}

// Every prefix from 0 bytes up to one byte short must throw EReadError, so no prefix of a valid
// stream ever decodes as a complete record.
TEST(LorvaPropertiesEx, EveryTruncationIsAReadErrorNeverACrash) {
  TLorvaStorageItemProperty r = SampleRecord();
  const QByteArray bytes = WriteItemPropertiesEx(r, false);
  for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
    TLorvaStorageItemProperty read;
    EXPECT_THROW(ReadItemPropertiesEx(bytes.left(cut), read), EReadError) << cut;
  }
}

// An empty stream is not an error: it clears the list, dropping the entry pushed beforehand.
TEST(LorvaRecycler, EmptyStreamGivesAnEmptyList) {
  TRecyclerData data;
  data.Item.push_back({});
  ReadRecyclerList(QByteArray(), data);
  EXPECT_EQ(data.Count(), 0);
}

// Three entries with distinct kinds, dates and texts, the first one with an empty SubFolders;
// dropping the last byte, or feeding unrelated bytes, must throw.
TEST(LorvaRecycler, EntriesRoundTripAndATruncatedEntryIsAReadError) {
  TRecyclerData data;
  for (int i = 0; i < 3; ++i) {
    TRecyclerItem item;
    item.ID = NewItemID();
    item.DelOwner = kLocalUserID;
    item.DeleteDate = 44000.5 + i;
    item.AType = uint8_t(6 + i);
    item.Description = QStringLiteral("Удалённая смета %1").arg(i);
    item.Path = QStringLiteral("LocalRoot_00000000000000000000\\") + NewItemID();
    item.SubFolders = i == 0 ? QString() : QStringLiteral("Раздел; ");
    data.Item.push_back(item);
  }
  const QByteArray bytes = WriteRecyclerList(data);
  TRecyclerData read;
  ReadRecyclerList(bytes, read);
  ASSERT_EQ(read.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read.Item[size_t(i)], data.Item[size_t(i)]) << i;
  EXPECT_THROW(ReadRecyclerList(bytes.left(bytes.size() - 1), read), EReadError);
  EXPECT_THROW(ReadRecyclerList(QByteArray("garbage"), read), EReadError);
}

// The link stores the identifier in a fixed 30-byte slot, so 29 bytes cannot hold it and throw.
TEST(LorvaRecyclebin, LinkIsExactlyThirtyBytes) {
  const SmallString id(NewItemID());
  const QByteArray bytes = WriteRecyclebinLink(id);
  EXPECT_EQ(bytes.size(), 30);
  EXPECT_EQ(ReadRecyclebinLink(bytes), id.ToString());
  EXPECT_THROW(ReadRecyclebinLink(bytes.left(29)), EReadError);
}

// Two entries encode to 68 bytes. Reading returns 0 on success; a cut at 50 bytes keeps only the
// first complete entry and returns 0x7FFFFFFF.
TEST(LorvaAccessList, RoundTripAndATruncatedTailKeepsTheCompleteEntries) {
  std::vector<TKVAccessEntry> entries = {{kLocalUserID, AccessBit(acRead) | AccessBit(acWrite)},
                                         {QString(30, u'A'), kAllAccess}};
  const QByteArray bytes = WriteAccessList(entries);
  EXPECT_EQ(bytes.size(), 68);
  std::vector<TKVAccessEntry> read;
  EXPECT_EQ(ReadAccessList(bytes, read), 0);
  EXPECT_EQ(read, entries);
  EXPECT_EQ(ReadAccessList(bytes.left(50), read), 0x7FFFFFFF);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], entries[0]);
}

}  // namespace
