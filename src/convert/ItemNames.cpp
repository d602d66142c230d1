/*
 * Stateless string rules shared by the model. IsNormalized tells in one scan whether NormalizeName
 * has anything to do; if it does, NormalizeName replaces forbidden characters, collapses blanks,
 * spaces commas, trims and strips trailing full stops. CutLastWord and ShortenToFit shorten names
 * first by words, then by characters. CopySuffix and CopySuffixLength write and recognise the copy
 * ending. FoldedHash and Utf8Length give the case-blind hash and the byte count that are compared
 * against kMaxFileNameBytes.
 */
#include "convert/ItemNames.h"

#include <algorithm>

namespace {

// Characters a name may not contain; each becomes a blank. Control characters are replaced too.
constexpr char16_t kReplacedChars[] = u"|\\/<>?*\":";
// These are only reported by GetWrongSimbols, never replaced; unlike kReplacedChars, this set
// holds & and ' but not | or the backslash.
constexpr char16_t kWrongSymbols[] = u"/<>?*&\":'";

bool IsReplaced(QChar c) {
  if (c.unicode() < 32) return true;
  for (char16_t r : kReplacedChars) {
    // r != 0 skips the array's terminating zero.
    if (r != 0 && c.unicode() == r) return true;
  }
  return false;
}

bool IsBlank(QChar c) { return c.unicode() <= 32; }

bool IsPathDelim(QChar c) { return c == u'\\' || c == u'/'; }

QString CollapseBlanks(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (QChar c : text) {
    // Runs after replacement, so every blank left is a space, and runs of spaces shrink to one.
    if (c == u' ' && result.endsWith(u' ')) continue;
    result += c;
  }
  return result;
}

QString FixCommas(QString text) {
  // Blanks around commas are removed first and exactly one is then added: "a , b" becomes "a, b",
  // then "a,b", then "a, b" again.
  text.replace(QStringLiteral(" ,"), QStringLiteral(","));
  text.replace(QStringLiteral(", "), QStringLiteral(","));
  text.replace(QStringLiteral(","), QStringLiteral(", "));
  return text;
}

}  // namespace

// Most names need no change: one look at every character tells.
bool IsNormalized(QStringView value) {
  if (value.isEmpty()) return true;
  if (IsBlank(value.front()) || IsBlank(value.back()) || value.back() == u'.') return false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    // Any comma sends the name down the full path. value[i + 1] exists here because a blank at the
    // end has already returned false above.
    if (IsReplaced(c) || c == u',' || (c == u' ' && value[i + 1] == u' ')) return false;
  }
  return true;
}

QString NormalizeName(QStringView value) {
  if (IsNormalized(value)) return value.toString();
  QString text = value.toString();
  for (QChar& c : text) {
    if (IsReplaced(c)) c = u' ';
  }
  text = TrimBlanks(FixCommas(CollapseBlanks(text)));
  // Trimming after a chop can bring up another full stop: "a. ." becomes "a. ", then "a.", then
  // "a".
  while (text.endsWith(u'.')) {
    text.chop(1);
    text = TrimBlanks(text);
  }
  return text;
}

QString GetWrongSimbols(QStringView value) {
  QString result;
  for (char16_t c : kWrongSymbols) {
    if (c != 0 && value.contains(QChar(c))) result += QChar(c);
  }
  return result;
}

QStringView ExtractLastComponent(QStringView path) {
  for (qsizetype i = path.size() - 1; i >= 0; --i) {
    if (IsPathDelim(path[i])) return path.mid(i + 1);
  }
  return path;
}

QStringView TrimmedView(QStringView value) {
  qsizetype begin = 0;
  qsizetype end = value.size();
  while (begin < end && IsBlank(value[begin])) ++begin;
  while (end > begin && IsBlank(value[end - 1])) --end;
  return value.mid(begin, end - begin);
}

bool CutLastWord(QString& name, int limit) {
  const qsizetype lastBlank = name.lastIndexOf(u' ');
  // E.g. "alpha beta gamma" with limit 8: the last blank is at 11, beyond 8, so "gamma" goes and
  // true is returned; on the next call the blank at 6 is below 8, so the name is cut to "alpha be"
  // and false is returned.
  const qsizetype blankPosition = lastBlank < 0 ? limit : lastBlank + 1;  // 1-based
  qsizetype cut = std::max<qsizetype>(limit, blankPosition);
  const bool droppedWord = cut > limit;
  // Never split a surrogate pair: half a character is no name.
  if (cut > 0 && cut < name.size() && name[cut - 1].isHighSurrogate()) --cut;
  name = TrimBlanks(QStringView(name).left(cut));
  return droppedWord;
}

QString ShortenToFit(QString name, int limit, int fitting) {
  // A failed word cut would already have cut to limit characters, so it works on a copy.
  for (QString shorter = name; name.size() > fitting && CutLastWord(shorter, limit);) name = shorter;
  // Never cuts below limit, even when fitting is smaller.
  if (name.size() > fitting) CutLastWord(name, std::max(limit, fitting));
  return NormalizeName(name);
}

QString CopySuffix(int k) { return QStringLiteral(" копия (%1)").arg(k); }

qsizetype CopySuffixLength(QStringView name) {
  static constexpr QStringView kHead = u" копия (";
  if (!name.endsWith(u')')) return 0;
  qsizetype digits = name.size() - 1;
  while (digits > 0 && name[digits - 1] >= u'0' && name[digits - 1] <= u'9') --digits;
  // There is no ending when no digits stand before ")" or kHead does not stand before them. For a
  // name ending in kHead followed by "12)", digits sits 3 from the end, giving 3 + 8 = 11.
  if (digits == name.size() - 1 || !name.first(digits).endsWith(kHead)) return 0;
  return name.size() - digits + kHead.size();
}

char32_t FoldedCode(char32_t code) {
  // Latin and Cyrillic letters, what nearly every name is made of, fold here without a call into Qt per
  // character: the hash is taken of every caption of a model at its first check.
  if (code < 0x80) return code >= u'A' && code <= u'Z' ? code + 0x20 : code;
  // 0x400 to 0x40F gain 0x50 and 0x410 to 0x42F gain 0x20, so for example 0x410 folds to 0x430.
  if (code >= 0x400 && code < 0x430) return code < 0x410 ? code + 0x50 : code + 0x20;
  if (code >= 0x430 && code < 0x460) return code;
  return QChar::toCaseFolded(code);
}

size_t FoldedHash(QStringView text) {
  size_t hash = 1469598103934665603ull;  // FNV-1a over the folded code points
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t code = text[i].unicode();
    // A pair is combined so that folding sees one code point; a lone surrogate is hashed as it is.
    if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
      ++i;
    }
    hash = (hash ^ FoldedCode(code)) * 1099511628211ull;
  }
  return hash;
}

int Utf8Length(QStringView text) {
  int bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

bool NameFitsFileSystem(QStringView name, QStringView suffix) {
  return Utf8Length(name) + Utf8Length(suffix) <= kMaxFileNameBytes;
}

int FittingNameLength(QStringView name, QStringView suffix) {
  int bytes = Utf8Length(suffix);
  int length = 0;
  while (length < name.size()) {
    // Steps by whole code points, so a surrogate pair is never split.
    const bool pair =
        name[length].isHighSurrogate() && length + 1 < name.size() && name[length + 1].isLowSurrogate();
    const qsizetype next = pair ? 2 : 1;
    const int charBytes = Utf8Length(name.mid(length, next));
    // The suffix bytes are counted first, so the name gives way and the suffix always keeps its
    // room; a suffix that is too long on its own gives 0.
    if (bytes + charBytes > kMaxFileNameBytes) break;
    bytes += charBytes;
    length += static_cast<int>(next);
  }
  return length;
}
