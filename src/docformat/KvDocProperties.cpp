/*
 * Writes and reads the Properties.txt text of a container: one Key=Value line per value, in ANSI,
 * with CRLF endings. One table of keys and field accessors drives both SaveDocPropertiesToStream
 * and LoadDocPropertiesFromStream, so both use the same keys in the same order. Saving writes
 * DocType, the non-empty text fields, then Revision, Crypted and SignType; loading decodes the
 * bytes, looks each key up ignoring case and falls back to defaults for missing or unreadable
 * values.
 */
#include "docformat/KvDocProperties.h"

#include "common/CodePage.h"
#include "docformat/TextLines.h"

#include <QStringDecoder>

#include <utility>
#include <vector>

namespace {

using P = TKvDocCommonProperties;

// Pairs a key with an accessor returning a reference to its field, so one entry serves both
// reading and assigning; the capture-less lambdas convert to these function pointers.
struct TextField {
  const char* key;
  QString& (*field)(P&);
};

// The string fields in the order their lines are written.
const TextField kTextFields[] = {
    {"Attribs.LocNum", [](P& p) -> QString& { return p.Attribs.LocNum; }},
    {"Attribs.RegNum", [](P& p) -> QString& { return p.Attribs.RegNum; }},
    {"Attribs.ObjName", [](P& p) -> QString& { return p.Attribs.ObjName; }},
    {"Attribs.ConName", [](P& p) -> QString& { return p.Attribs.ConName; }},
    {"Attribs.StgName", [](P& p) -> QString& { return p.Attribs.StgName; }},
    {"Attribs.Comment", [](P& p) -> QString& { return p.Attribs.Comment; }},
    {"Attribs.Description", [](P& p) -> QString& { return p.Attribs.Description; }},
    {"Total", [](P& p) -> QString& { return p.Total; }},
    {"TotalDetails.Pz", [](P& p) -> QString& { return p.TotalDetails.Pz; }},
    {"TotalDetails.Oz", [](P& p) -> QString& { return p.TotalDetails.Oz; }},
    {"TotalDetails.Em", [](P& p) -> QString& { return p.TotalDetails.Em; }},
    {"TotalDetails.Zm", [](P& p) -> QString& { return p.TotalDetails.Zm; }},
    {"TotalDetails.Mt", [](P& p) -> QString& { return p.TotalDetails.Mt; }},
    {"TotalDetails.Tz", [](P& p) -> QString& { return p.TotalDetails.Tz; }},
    {"TotalDetails.Tm", [](P& p) -> QString& { return p.TotalDetails.Tm; }},
    {"TotalDetails.Nr", [](P& p) -> QString& { return p.TotalDetails.Nr; }},
    {"TotalDetails.Sp", [](P& p) -> QString& { return p.TotalDetails.Sp; }},
    {"OsDetails.Sr", [](P& p) -> QString& { return p.OsDetails.Sr; }},
    {"OsDetails.Mr", [](P& p) -> QString& { return p.OsDetails.Mr; }},
    {"OsDetails.Ob", [](P& p) -> QString& { return p.OsDetails.Ob; }},
    {"OsDetails.Pr", [](P& p) -> QString& { return p.OsDetails.Pr; }},
    {"RegionInfo.RegionName", [](P& p) -> QString& { return p.RegionInfo.RegionName; }},
    {"RegionInfo.ZoneName", [](P& p) -> QString& { return p.RegionInfo.ZoneName; }},
};

// Keeps a value on one line: a, CR, LF, b is written as a#13#10b, and UnescapeLineBreaks turns it
// back on loading.
QString EscapeLineBreaks(QString value) {
  return value.replace(u'\r', QLatin1String("#13")).replace(u'\n', QLatin1String("#10"));
}

QString UnescapeLineBreaks(QString value) {
  return value.replace(QLatin1String("#13"), QStringLiteral("\r"))
      .replace(QLatin1String("#10"), QStringLiteral("\n"));
}

// Values are converted with ToAnsi and each line ends with CRLF.
void AppendLine(QByteArray& stream, const char* key, const QString& value) {
  stream.append(key).append('=').append(ToAnsi(value)).append("\r\n");
}

// "Name=Value" lines as a string list reads them: the first line of a name counts, names ignore case.
class ValueLines {
 public:
  explicit ValueLines(const QString& text) {
    for (const QString& line : SplitLines(text)) {
      // Only the first '=' splits, so Total=1=2 gives name Total and value 1=2; a line without '='
      // or starting with it is skipped.
      const qsizetype equals = line.indexOf(u'=');
      if (equals > 0) FLines.emplace_back(line.left(equals), line.mid(equals + 1));
    }
  }
  QString Value(const char* key) const {
    // The first line with the name wins, so a repeated key keeps its earlier value; a missing key
    // yields an empty string, which each caller maps to its default.
    for (const auto& [name, value] : FLines) {
      if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }

 private:
  std::vector<std::pair<QString, QString>> FLines;
};

// Example: " 7 " gives 7, while "7a" or an empty string gives defaultValue.
int ToIntDef(const QString& text, int defaultValue) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : defaultValue;
}

// Accepts True or False in any case, else an integer where non-zero is true: "2" gives true, "yes"
// gives defaultValue.
bool ToBoolDef(const QString& text, bool defaultValue) {
  const QString trimmed = text.trimmed();
  if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const int value = trimmed.toInt(&ok);
  return ok ? value != 0 : defaultValue;
}

}  // namespace

void SaveDocPropertiesToStream(const TKvDocCommonProperties& properties, QByteArray& stream) {
  // The accessors take a non-const reference, so the fields are read from a copy.
  TKvDocCommonProperties copy = properties;
  AppendLine(stream, "DocType", DocTypeToName(copy.DocType));
  for (const TextField& field : kTextFields) {
    const QString& value = field.field(copy);
    // Empty fields are not written; loading reads an absent key as empty, so the record reads back
    // the same.
    if (!value.isEmpty()) AppendLine(stream, field.key, EscapeLineBreaks(value));
  }
  AppendLine(stream, "Revision", QString::number(copy.KVFXData.Revision));
  AppendLine(stream, "Crypted", copy.KVFXData.Crypted ? QStringLiteral("True") : QStringLiteral("False"));
  AppendLine(stream, "SignType", QString::number(copy.KVFXData.SignType));
}

void LoadDocPropertiesFromStream(TKvDocCommonProperties& properties, const QByteArray& stream) {
  // Cleared first so fields absent from the text keep their defaults.
  ClearDocProperties(properties);
  const ValueLines lines(DecodeDocPropertiesText(stream));
  properties.DocType = NameToDocType(lines.Value("DocType"));
  for (const TextField& field : kTextFields)
    field.field(properties) = UnescapeLineBreaks(lines.Value(field.key));
  // A missing or unreadable Revision loads as 1, not 0.
  properties.KVFXData.Revision = ToIntDef(lines.Value("Revision"), 1);
  properties.KVFXData.Crypted = ToBoolDef(lines.Value("Crypted"), false);
  const int signType = ToIntDef(lines.Value("SignType"), 0);
  // A SignType outside 0 to 255, such as 300, loads as 0 instead of being truncated.
  properties.KVFXData.SignType = signType >= 0 && signType <= 0xFF ? static_cast<uint8_t>(signType) : 0;
}

QString DecodeDocPropertiesText(const QByteArray& stream) {
  // When Qt recognises the encoding from the start of the data, such as by a byte-order mark, that
  // decoder is used; otherwise the text is read as ANSI.
  if (auto encoding = QStringConverter::encodingForData(stream)) {
    QStringDecoder decoder(*encoding);
    return decoder.decode(stream);
  }
  return FromAnsi(stream);
}

void ClearDocProperties(TKvDocCommonProperties& properties) { properties = TKvDocCommonProperties(); }
