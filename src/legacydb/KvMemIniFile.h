// An INI text held in memory: sections and keys keep their order, names compare without regard to case.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TKVMemIniFile {
 public:
  void SetText(const QString& text);
  QString Text() const;  // CR LF line ends, a blank line after every section

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value);

  bool SectionExists(const QString& section) const;
  void EraseSection(const QString& section);
  QStringList Sections() const;
  void Clear() { FSections.clear(); }

 private:
  struct Entry {
    QString Key;
    QString Value;
  };
  struct Section {
    QString Name;
    std::vector<Entry> Entries;
  };

  const Section* Find(const QString& section) const;
  Section& Force(const QString& section);
  const Entry* FindEntry(const QString& section, const QString& key) const;

  std::vector<Section> FSections;
};
