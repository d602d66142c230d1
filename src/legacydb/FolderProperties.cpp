/*
 * Saves and loads a folder's six text properties as attributes on the root element of
 * .kvdata/config.xml inside that folder. One table pairs each attribute name with a member
 * pointer, and both writing and reading walk it in order. Writing starts from the existing
 * document when there is one, so anything else in it survives. Reading starts from cleared
 * properties, so a missing file yields all-empty values.
 */
#include "legacydb/FolderProperties.h"

#include "common/SysUtils.h"
#include "common/XMLUtils.h"

#include <QDir>
#include <QFile>

namespace {

// Used only when a new document is created.
const QString kRootName = QStringLiteral("VantorFolder");
const QString kKvData = QStringLiteral(".kvdata");

// XML 1.0 cannot carry these characters, not even as references, so they are dropped like BEL.
bool IsXmlChar(QChar c) {
  const char16_t code = c.unicode();
  // At 0x20 and above only U+FFFE and U+FFFF are refused; below it only tab, line feed and
  // carriage return pass. BEL (0x7) is therefore dropped and tab is kept. The test runs per UTF-16
  // unit.
  return code >= 0x20 ? code != 0xFFFE && code != 0xFFFF : code == 0x9 || code == 0xA || code == 0xD;
}

QString WithoutNonXmlChars(const QString& value) {
  QString result;
  result.reserve(value.size());
  for (QChar c : value) {
    if (IsXmlChar(c)) result += c;
  }
  return result;
}

// Attribute names in the order they are written ("LocNum" before "RegNum") with their fields.
struct Attribute {
  const char* name;
  QString TFolderProperties::*field;
};
// Write order follows this table, and so does read order.
const Attribute kAttributes[] = {
    {"ObjName", &TFolderProperties::ObjName}, {"ConName", &TFolderProperties::ConName},
    {"StgName", &TFolderProperties::StgName}, {"Comment", &TFolderProperties::Comment},
    {"LocNum", &TFolderProperties::LocNum},   {"RegNum", &TFolderProperties::RegNum},
};

}  // namespace

QString FolderPropertiesPath(const QString& folderPath) {
  return JoinPath({folderPath, kKvData + QStringLiteral("/config.xml")}, u'/');
}

void WriteFolderProperties(const TFolderProperties& properties, const QString& folderPath) {
  const QString path = FolderPropertiesPath(folderPath);
  // An empty property is skipped, so it leaves any attribute already in the file unchanged rather
  // than removing it.
  XmlDocument document = QFile::exists(path) ? XmlDocument::FromFile(path) : XmlDocument();
  XmlElement root = document.Root() ? document.Root() : document.SetRoot(kRootName);
  for (const Attribute& attribute : kAttributes) {
    const QString& value = properties.*attribute.field;
    if (!value.isEmpty()) root.SetAttribute(QLatin1String(attribute.name), WithoutNonXmlChars(value));
  }
  // mkdir reports nothing when the folder already exists or cannot be made.
  QDir(folderPath).mkdir(kKvData);  // a failure shows when saving, with the system's reason
  document.SaveToFile(path);
}

void ReadFolderProperties(const QString& folderPath, TFolderProperties& properties) {
  // Cleared first, so when the file is absent the result is all empty.
  ClearFolderProperties(properties);
  const QString path = FolderPropertiesPath(folderPath);
  if (!QFile::exists(path)) return;
  const XmlDocument document = XmlDocument::FromFile(path);
  const XmlElement root = document.Root();
  for (const Attribute& attribute : kAttributes) {
    properties.*attribute.field = ReadAttribute(root, QLatin1String(attribute.name));
  }
}

void ClearFolderProperties(TFolderProperties& properties) { properties = TFolderProperties(); }
