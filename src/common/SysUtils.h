// Short legacy strings and path joining.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// At most 30 characters in the ANSI code page: the in-memory form of legacy identifiers and element names.
class SmallString {
 public:
  static constexpr int kMaxLength = 30;

  SmallString() = default;
  SmallString(const QString& text);  // NOLINT: assigning text is the natural way to fill one
  static SmallString FromBytes(QByteArrayView bytes);

  QString ToString() const;
  const QByteArray& Bytes() const { return FBytes; }
  int Length() const { return static_cast<int>(FBytes.size()); }
  bool IsEmpty() const { return FBytes.isEmpty(); }

  friend bool operator==(const SmallString&, const SmallString&) = default;

 private:
  QByteArray FBytes;
};

// Joins parts so that exactly one delimiter stands between neighbours; empty parts are skipped.
QString JoinPath(const QStringList& parts, QChar delimiter);
