// Element names.
#include "cfb/Names.h"

#include "cfb/Format.h"

namespace cfb {

namespace {

// Simple upper-casing of one code unit; names are mostly ASCII, which needs no table.
char32_t UpperUnit(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? char32_t(c - (u'a' - u'A')) : char32_t(c);
  return QChar::toUpper(char32_t(c));
}

}  // namespace

int CompareNames(QStringView a, QStringView b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const char16_t ca = a[i].unicode(), cb = b[i].unicode();
    if (ca == cb) continue;
    const char32_t ua = UpperUnit(ca), ub = UpperUnit(cb);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return 0;
}

bool IsValidName(QStringView name) {
  if (name.isEmpty() || name.size() > kMaxNameLength) return false;
  for (QChar c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == QChar(0)) return false;
  return true;
}

}  // namespace cfb
