// Element names.
#include "cfb/Names.h"

#include "cfb/Format.h"

namespace cfb {

int CompareNames(QStringView a, QStringView b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const char32_t ua = QChar::toUpper(char32_t(a[i].unicode()));
    const char32_t ub = QChar::toUpper(char32_t(b[i].unicode()));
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
