// Document types of the new storage format, their text names and registry identifiers.
#pragma once

#include <QString>

#include <cstdint>

enum TLorvaDocumentType : uint8_t {
  sdtLorva,
  sdtObjLorva,
  sdtConsCalc,
  sdtCennik,
  sdtIndexes,
  sdtNBDoc,
  sdtResSummary,
  sdtUserNBDoc,
  sdtNBDocArticle,
  sdtProjectLorva,
};

inline constexpr int kLorvaDocumentTypeCount = sdtProjectLorva + 1;

// "sdtLorva" …; names match ignoring case, and an unknown name gives the first type.
QString DocTypeToName(TLorvaDocumentType type);
TLorvaDocumentType NameToDocType(QStringView name);
// The identifier in registry form, as an empty document's root element carries it.
QString DocTypeIdentifier(TLorvaDocumentType type);
