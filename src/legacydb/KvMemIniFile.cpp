/*
 * Keeps an INI document as an ordered list of sections, each an ordered list of key and value
 * pairs. SetText parses it from text and Text renders it back. Find, FindEntry and Force do every
 * lookup with case-insensitive names, and the typed readers and writers are built on ReadString
 * and WriteString. Pointers returned by Find, FindEntry and Force point into the vectors, so they
 * hold only until a section or entry is added or erased.
 */
#include "legacydb/KvMemIniFile.h"

#include <algorithm>

namespace {

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

void TKVMemIniFile::SetText(const QString& text) {
  FSections.clear();
  Section* current = nullptr;
  // Splitting on LF alone also handles CR LF text, because trimming removes the CR. Lines before
  // the first section header, lines without '=' and ';' comment lines are dropped.
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      // A repeated header reopens the existing section through Force, so its entries are appended
      // there. A duplicated key is kept twice, but reads find the first one.
      current = &Force(line.sliced(1, line.size() - 2).toString());
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0 || current == nullptr) continue;
    // Only the key is trimmed after the split, so the line 'a = b' gives key 'a' and value ' b'.
    current->Entries.push_back({line.left(equals).trimmed().toString(), line.sliced(equals + 1).toString()});
  }
}

QString TKVMemIniFile::Text() const {
  QString text;
  for (const Section& section : FSections) {
    text += u'[' + section.Name + QStringLiteral("]\r\n");
    for (const Entry& entry : section.Entries)
      text += entry.Key + u'=' + entry.Value + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n");
  }
  return text;
}

const TKVMemIniFile::Section* TKVMemIniFile::Find(const QString& section) const {
  const auto it = std::find_if(FSections.begin(), FSections.end(),
                               [&](const Section& s) { return SameName(s.Name, section); });
  return it == FSections.end() ? nullptr : &*it;
}

TKVMemIniFile::Section& TKVMemIniFile::Force(const QString& section) {
  // Reuses Find for the lookup. The section belongs to the non-const FSections, so the const can
  // be cast away.
  if (const Section* found = Find(section)) return const_cast<Section&>(*found);
  FSections.push_back({section, {}});
  return FSections.back();
}

const TKVMemIniFile::Entry* TKVMemIniFile::FindEntry(const QString& section, const QString& key) const {
  const Section* found = Find(section);
  if (found == nullptr) return nullptr;
  const auto it = std::find_if(found->Entries.begin(), found->Entries.end(),
                               [&](const Entry& e) { return SameName(e.Key, key); });
  return it == found->Entries.end() ? nullptr : &*it;
}

QString TKVMemIniFile::ReadString(const QString& section, const QString& key,
                                  const QString& defaultValue) const {
  const Entry* entry = FindEntry(section, key);
  return entry ? entry->Value : defaultValue;
}

int TKVMemIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  bool ok = false;
  // Base 0 lets '0x1F' read as 31. Text that is not an integer, including a missing key, yields
  // the default.
  const int value = ReadString(section, key, QString()).trimmed().toInt(&ok, 0);
  return ok ? value : defaultValue;
}

bool TKVMemIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  // Any non-zero integer is true. A value such as 'true' is not an integer, so it falls back to
  // the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TKVMemIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  if (const Entry* entry = FindEntry(section, key)) {
    const_cast<Entry*>(entry)->Value = value;
    return;
  }
  // A missing section is created at the end, and the key is appended to it.
  Force(section).Entries.push_back({key, value});
}

void TKVMemIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TKVMemIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TKVMemIniFile::SectionExists(const QString& section) const { return Find(section) != nullptr; }

void TKVMemIniFile::EraseSection(const QString& section) {
  // Removes every section with a matching name. A name that is not present does nothing.
  std::erase_if(FSections, [&](const Section& s) { return SameName(s.Name, section); });
}

QStringList TKVMemIniFile::Sections() const {
  QStringList names;
  for (const Section& section : FSections) names << section.Name;
  return names;
}
