// The common properties of a document and their "Name=Value" text form ("Properties.txt").
#pragma once

#include "docformat/KvTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TKvDocCommonPropertiesAttribs {
  QString LocNum, RegNum, ObjName, ConName, StgName, Description, Comment;
  friend bool operator==(const TKvDocCommonPropertiesAttribs&,
                         const TKvDocCommonPropertiesAttribs&) = default;
};

struct TKvDocCommonPropertiesTotalDetails {
  QString Pz, Oz, Em, Zm, Mt, Tz, Tm, Nr, Sp;
  friend bool operator==(const TKvDocCommonPropertiesTotalDetails&,
                         const TKvDocCommonPropertiesTotalDetails&) = default;
};

struct TKvDocCommonPropertiesOsDetails {
  QString Sr, Mr, Ob, Pr;
  friend bool operator==(const TKvDocCommonPropertiesOsDetails&,
                         const TKvDocCommonPropertiesOsDetails&) = default;
};

struct TKvDocCommonPropertiesRegionInfo {
  QString RegionName, ZoneName;
  friend bool operator==(const TKvDocCommonPropertiesRegionInfo&,
                         const TKvDocCommonPropertiesRegionInfo&) = default;
};

struct TKVFXData {
  int32_t Revision = 0;
  bool Crypted = false;
  uint8_t SignType = 0;  // a TSignType value
  friend bool operator==(const TKVFXData&, const TKVFXData&) = default;
};

struct TKvDocCommonProperties {
  TLorvaDocumentType DocType = sdtLorva;
  TKvDocCommonPropertiesAttribs Attribs;
  QString Total;
  TKvDocCommonPropertiesTotalDetails TotalDetails;
  TKvDocCommonPropertiesOsDetails OsDetails;
  TKvDocCommonPropertiesRegionInfo RegionInfo;
  TKVFXData KVFXData;
  friend bool operator==(const TKvDocCommonProperties&, const TKvDocCommonProperties&) = default;
};

// Appends the record as CR LF-terminated "Name=Value" lines in the ANSI code page. Empty strings are
// left out; "DocType", "Revision", "Crypted" and "SignType" are always written. Line breaks inside a
// value are written as "#13" and "#10", so a value can never add a line of its own.
void SaveDocPropertiesToStream(const TKvDocCommonProperties& properties, QByteArray& stream);

// Replaces the record with the text's values (a byte-order mark is honoured, otherwise ANSI); missing
// keys read as empty, "Revision" as 1, "Crypted" as false, "SignType" as 0.
void LoadDocPropertiesFromStream(TKvDocCommonProperties& properties, const QByteArray& stream);

// The text form as characters: a byte-order mark selects its encoding, otherwise it is ANSI.
QString DecodeDocPropertiesText(const QByteArray& stream);

void ClearDocProperties(TKvDocCommonProperties& properties);
