/*
 * Keeps short strings as at most kMaxLength ANSI bytes and joins path parts so that one delimiter
 * stands between neighbours.
 */
#include "common/SysUtils.h"

#include "common/CodePage.h"

#include <algorithm>

// The text is cut to kMaxLength characters before ToAnsi converts it.
SmallString::SmallString(const QString& text) : FBytes(ToAnsi(QStringView(text).left(kMaxLength))) {}

SmallString SmallString::FromBytes(QByteArrayView bytes) {
  SmallString result;
  // Raw bytes are cut by bytes: 40 bytes keep their first 30.
  result.FBytes = bytes.first(std::min<qsizetype>(bytes.size(), kMaxLength)).toByteArray();
  return result;
}

QString SmallString::ToString() const { return FromAnsi(FBytes); }

QString JoinPath(const QStringList& parts, QChar delimiter) {
  if (parts.isEmpty()) return {};
  QString result = parts.first();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString& part = parts[i];
    if (part.isEmpty()) continue;
    const bool partLeads = part.startsWith(delimiter);
    // "a/" with "/b" drops one delimiter to give "a/b"; "a" with "b" gives "a/b"; an empty first
    // part with "b" gives "b", with no leading delimiter.
    if (result.endsWith(delimiter)) {
      result += partLeads ? part.mid(1) : part;
    } else if (partLeads || result.isEmpty()) {
      result += part;
    } else {
      result += delimiter + part;
    }
  }
  return result;
}
