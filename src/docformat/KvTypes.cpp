/*
 * Maps each document type to its text name and registry identifier through one table indexed by
 * the enum's value. A value outside the table falls back to the first entry, and a name lookup
 * scans the table ignoring case.
 */
#include "docformat/KvTypes.h"

namespace {

struct DocTypeInfo {
  const char* name;
  const char* identifier;
};

// Entries stand in enum order, because the enum value is the index; reordering one side alone
// pairs types with the wrong names.
constexpr DocTypeInfo kDocTypes[kLorvaDocumentTypeCount] = {
    {"sdtLorva", "{2B0470FD-477C-4359-9F34-EEBE36B7D340}"},
    {"sdtObjLorva", "{2B0470FD-477C-4359-9F34-EEBE36B7D345}"},
    {"sdtConsCalc", "{2B0470FD-477C-4359-9F34-EEBE36B7D346}"},
    {"sdtCennik", "{2B0470FD-477C-4359-9F34-EEBE36B7D348}"},
    {"sdtIndexes", "{2B0470FD-477C-4359-9F34-EEBE36B7D347}"},
    {"sdtNBDoc", "{F8DBBC3C-E193-4E5A-B899-950F89F2C986}"},
    {"sdtResSummary", "{2B0470FD-477C-4359-9F34-EEBE36B7D349}"},
    {"sdtUserNBDoc", "{2B0470FD-477C-4359-9F34-EEBE36B7D341}"},
    {"sdtNBDocArticle", "{F72F6DAB-B644-4B07-86BE-12EDA5E1990B}"},
    {"sdtProjectLorva", "{39200715-3435-47E0-8C27-68A028AD6D25}"},
};

// A value past the table, such as 12 cast into the enum, reads as sdtLorva rather than out of
// bounds.
const DocTypeInfo& Info(TLorvaDocumentType type) {
  return kDocTypes[type < kLorvaDocumentTypeCount ? type : sdtLorva];
}

}  // namespace

QString DocTypeToName(TLorvaDocumentType type) { return QString::fromLatin1(Info(type).name); }

TLorvaDocumentType NameToDocType(QStringView name) {
  for (int i = 0; i < kLorvaDocumentTypeCount; ++i) {
    if (name.compare(QLatin1String(kDocTypes[i].name), Qt::CaseInsensitive) == 0)
      return static_cast<TLorvaDocumentType>(i);
  }
  // No match, including an empty name, gives sdtLorva.
  return sdtLorva;
}
QString DocTypeIdentifier(TLorvaDocumentType type) { return QString::fromLatin1(Info(type).identifier); }
