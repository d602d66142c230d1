/*
 * Tests the text form of document properties: SaveDocPropertiesToStream writes key=value lines in
 * a fixed key order, as ANSI bytes with CRLF endings, with CR and LF inside values written as #13
 * and #10, and LoadDocPropertiesFromStream reads them back. Reading is lenient: keys and names
 * match regardless of case, bad or missing values fall back to defaults, and a byte-order mark
 * selects UTF-8 or UTF-16. The document type helpers map each type to its name and identifier.
 */
#include "common/CodePage.h"
#include "docformat/KvDocProperties.h"

#include <gtest/gtest.h>

namespace {

TKvDocCommonProperties EveryField() {
  TKvDocCommonProperties p;
  p.DocType = sdtNBDocArticle;
  p.Attribs = {"12-а", "РН-7", "Объект=1", "Стройка", "Этап\r\nвторой", "Описание\nстрок", "Комм\rентарий"};
  p.Total = "1 234,56";
  p.TotalDetails = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  p.OsDetails = {"Ср", "Мр", "Об", "Пр"};
  p.RegionInfo = {"Москва", "Зона 1"};
  p.KVFXData = {7, true, 2};
  return p;
}

QByteArray Saved(const TKvDocCommonProperties& p) {
  QByteArray text;
  SaveDocPropertiesToStream(p, text);
  return text;
}

TEST(DocProperties, EveryKeyRoundTrips) {
  const TKvDocCommonProperties p = EveryField();
  TKvDocCommonProperties back;
  LoadDocPropertiesFromStream(back, Saved(p));
  EXPECT_EQ(back, p);
}

// Comment is written before Description although it is set after it; a lone CR becomes #13 and a
// lone LF #10.
TEST(DocProperties, TextHasTheKeyOrderAnsiBytesAndCrLfLines) {
  const QByteArray expected = ToAnsi(
      u"DocType=sdtNBDocArticle\r\n"
      u"Attribs.LocNum=12-а\r\nAttribs.RegNum=РН-7\r\nAttribs.ObjName=Объект=1\r\nAttribs.ConName=Стройка\r\n"
      u"Attribs.StgName=Этап#13#10второй\r\nAttribs.Comment=Комм#13ентарий\r\nAttribs.Description=Описание#"
      u"10строк\r\n"
      u"Total=1 234,56\r\n"
      u"TotalDetails.Pz=1\r\nTotalDetails.Oz=2\r\nTotalDetails.Em=3\r\nTotalDetails.Zm=4\r\nTotalDetails.Mt="
      u"5\r\n"
      u"TotalDetails.Tz=6\r\nTotalDetails.Tm=7\r\nTotalDetails.Nr=8\r\nTotalDetails.Sp=9\r\n"
      u"OsDetails.Sr=Ср\r\nOsDetails.Mr=Мр\r\nOsDetails.Ob=Об\r\nOsDetails.Pr=Пр\r\n"
      u"RegionInfo.RegionName=Москва\r\nRegionInfo.ZoneName=Зона 1\r\n"
      u"Revision=7\r\nCrypted=True\r\nSignType=2\r\n");
  EXPECT_EQ(Saved(EveryField()), expected);
}

// A default object saves revision 0, yet reading text with no Revision key gives 1.
TEST(DocProperties, EmptyValuesWriteNoLineButTheFixedKeysAlwaysAppear) {
  EXPECT_EQ(Saved(TKvDocCommonProperties()),
            "DocType=sdtLorva\r\nRevision=0\r\nCrypted=False\r\nSignType=0\r\n");
}

TEST(DocProperties, ALineBreakInAnyValueCannotInjectAKey) {
  TKvDocCommonProperties p;
  // The line break is escaped on save, so the injected Revision text stays inside ObjName.
  p.Attribs.ObjName = "x\r\nRevision=999";
  p.KVFXData.Revision = 3;
  TKvDocCommonProperties back;
  LoadDocPropertiesFromStream(back, Saved(p));
  EXPECT_EQ(back.KVFXData.Revision, 3);
  EXPECT_EQ(back.Attribs.ObjName, p.Attribs.ObjName);
}

TEST(DocProperties, MissingKeysTakeTheirDefaults) {
  TKvDocCommonProperties back = EveryField();
  // Loading starts from defaults rather than from the earlier values.
  LoadDocPropertiesFromStream(back, "Attribs.ObjName=A\r\n");
  TKvDocCommonProperties expected;
  expected.Attribs.ObjName = "A";
  expected.KVFXData.Revision = 1;
  EXPECT_EQ(back, expected);
}

struct Lenient {
  const char* text;
  TLorvaDocumentType docType;
  int revision;
  bool crypted;
  int signType;
};

class DocPropertiesReading : public ::testing::TestWithParam<Lenient> {};

TEST_P(DocPropertiesReading, ValuesAreReadLikeAStringListDoes) {
  TKvDocCommonProperties back;
  LoadDocPropertiesFromStream(back, GetParam().text);
  EXPECT_EQ(back.DocType, GetParam().docType);
  EXPECT_EQ(back.KVFXData.Revision, GetParam().revision);
  EXPECT_EQ(back.KVFXData.Crypted, GetParam().crypted);
  EXPECT_EQ(back.KVFXData.SignType, GetParam().signType);
}

// Cases: lower-case keys and values are accepted; an unknown type and non-numbers fall back to
// sdtLorva, revision 1 and sign type 0, while "1" reads as true; a bare CR ends a line and a
// revision may be negative; sign type 300 falls back to 0; of two Revision keys the first wins and
// "maybe" reads as false; empty text gives every default.
INSTANTIATE_TEST_SUITE_P(
    Texts, DocPropertiesReading,
    ::testing::Values(
        Lenient{"doctype=SDTCENNIK\nrevision=5\ncrypted=true\nsigntype=1", sdtCennik, 5, true, 1},
        Lenient{"DocType=unknown\r\nRevision=x\r\nCrypted=1\r\nSignType=y", sdtLorva, 1, true, 0},
        Lenient{"DocType=sdtProjectLorva\rRevision=-2\rCrypted=0\rSignType=2", sdtProjectLorva, -2, false, 2},
        Lenient{"DocType=sdtProjectLorva\r\nRevision=-2\r\nCrypted=0\r\nSignType=300", sdtProjectLorva, -2,
                false, 0},
        Lenient{"Revision=4\r\nRevision=9\r\nCrypted=maybe", sdtLorva, 4, false, 0},
        Lenient{"", sdtLorva, 1, false, 0}));

// A UTF-8 mark, a UTF-16 mark and no mark at all, the last read as ANSI, must all give the same
// name.
TEST(DocProperties, ByteOrderMarkSelectsTheEncoding) {
  TKvDocCommonProperties back;
  LoadDocPropertiesFromStream(back,
                              "\xEF\xBB\xBF"
                              "Attribs.ObjName=\xD0\x94\xD0\xBE\xD0\xBC\r\n");
  EXPECT_EQ(back.Attribs.ObjName, "Дом");
  const QString utf16 = QStringLiteral("\uFEFFAttribs.ObjName=Дом\r\n");
  LoadDocPropertiesFromStream(back,
                              QByteArray(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2));
  EXPECT_EQ(back.Attribs.ObjName, "Дом");
  LoadDocPropertiesFromStream(back, ToAnsi(u"Attribs.ObjName=Дом"));
  EXPECT_EQ(back.Attribs.ObjName, "Дом");
}

TEST(DocProperties, TypeNamesAndIdentifiers) {
  EXPECT_EQ(DocTypeToName(sdtProjectLorva), "sdtProjectLorva");
  // Names match regardless of case, and an empty name gives sdtLorva.
  EXPECT_EQ(NameToDocType(u"SdtResSummary"), sdtResSummary);
  EXPECT_EQ(NameToDocType(u""), sdtLorva);
  EXPECT_EQ(DocTypeIdentifier(sdtNBDoc), "{F8DBBC3C-E193-4E5A-B899-950F89F2C986}");
  EXPECT_EQ(DocTypeIdentifier(sdtCennik), "{2B0470FD-477C-4359-9F34-EEBE36B7D348}");
  // Every type must survive the trip to its name and back.
  for (int i = 0; i < kLorvaDocumentTypeCount; ++i) {
    const auto type = static_cast<TLorvaDocumentType>(i);
    EXPECT_EQ(NameToDocType(DocTypeToName(type)), type);
  }
}

}  // namespace
