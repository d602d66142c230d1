// Splitting a text into lines the way the string lists of the stored formats do.
#pragma once

#include <QStringList>
#include <QStringView>

#include <cstring>

// Lines end at CR, LF or CR LF; a final line break adds no empty line.
QStringList SplitLines(QStringView text);

// Where the line of single-byte text starting at `at` ends: its first CR or LF, or `end`.
inline const char* LineEndOf(const char* at, const char* end) {
  const auto* lf = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
  if (!lf) lf = end;
  const auto* cr = static_cast<const char*>(std::memchr(at, '\r', size_t(lf - at)));
  return cr ? cr : lf;
}
