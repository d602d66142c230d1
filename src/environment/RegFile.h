// Reader of the text registry files a Wine prefix keeps (system.reg, user.reg).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Value types as the registry numbers them.
enum TRegDataType : quint32 {
  rdtNone = 0,
  rdtString = 1,
  rdtExpandString = 2,
  rdtBinary = 3,
  rdtDWord = 4,
  rdtMultiString = 7,
};

// One value as the registry stores it: strings as UTF-16LE with their terminating zero.
struct TRegValue {
  quint32 Type = rdtNone;
  QByteArray Data;

  // The text of a string or expandable-string value up to its first zero; nothing for other types.
  std::optional<QString> AsString() const;
};

// The keys and values of one registry file. Key paths are relative to the file's root and, like value
// names, compared without regard to letter case.
class TRegistryHive {
 public:
  // Reads what is sound in the text and skips what is not: a line that does not parse is dropped, and the
  // values under a section header that does not parse are dropped with it.
  static TRegistryHive Parse(QByteArrayView text);
  // A missing or unreadable file gives an empty hive.
  static TRegistryHive Load(const QString& fileName);

  bool HasKey(const QString& key) const;
  const TRegValue* Value(const QString& key, const QString& name) const;
  // The "#arch=" setting of the file header ("win32", "win64"), empty when the file names none.
  const QString& Arch() const { return FArch; }
  qsizetype KeyCount() const { return FKeys.size(); }

 private:
  struct TNamedValue {
    QString Name;  // lower-cased; "" is the default value
    TRegValue Value;
  };
  struct TKey {
    QList<TNamedValue> Values;  // in file order; a later one of the same name replaces an earlier one
  };

  TKey& AddKey(const QString& path);
  const TKey* FindKey(const QString& key) const;

  QHash<QString, TKey> FKeys;  // by normalised path
  QString FArch;

  friend class TRegFileParser;
};

// Lower-cases a key path and drops leading, trailing and doubled backslashes.
QString NormaliseRegistryPath(const QString& key);
