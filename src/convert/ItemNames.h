// Rules for item names: normalisation, path pieces, word trimming and the file-name byte limit.
#pragma once

#include <QString>
#include <QStringView>

// Separator of target (user) paths; raw storage paths always use '\'.
#ifdef Q_OS_WIN
inline constexpr QChar kPathDelim = u'\\';
#else
inline constexpr QChar kPathDelim = u'/';
#endif

// Turns a display name into a valid file-system name: no forbidden or control characters, single
// blanks, ", " after every comma, no blanks at the ends, no trailing full stop. May return "".
QString NormalizeName(QStringView value);

// The characters of "/<>?*&\":'" that occur in value, each once, in that order.
QString GetWrongSimbols(QStringView value);

// Text after the last separator (a view into path).
QStringView ExtractLastComponent(QStringView path);

// Removes characters with a code of 32 or less from both ends.
QStringView TrimmedView(QStringView value);
inline QString TrimBlanks(QStringView value) { return TrimmedView(value).toString(); }

// Drops the last word of name while its last blank lies beyond limit, else cuts name to limit
// characters. True when a word was dropped and name may be shortened further by words.
bool CutLastWord(QString& name, int limit);

// name shortened to fitting characters, or to limit where fitting is smaller: whole words from the end
// while the last blank lies at or beyond limit, then characters; normalised.
QString ShortenToFit(QString name, int limit, int fitting);

// " копия (k)": what the check appends to the k-th later sibling of an earlier sibling's name.
QString CopySuffix(int k);

// Length of such an ending of name, 0 when it has none: a cut keeps it, or the name would meet its
// sibling's again.
qsizetype CopySuffixLength(QStringView name);

// Longest file name in bytes of the usual Linux file systems.
inline constexpr int kMaxFileNameBytes = 255;

// The simple case folding of one code point, as QChar::toCaseFolded gives it.
char32_t FoldedCode(char32_t code);

// Hash of text with letter case folded, so that names equal ignoring case hash alike.
size_t FoldedHash(QStringView text);

// Bytes of text in UTF-8; a lone surrogate counts as the replacement character it becomes.
int Utf8Length(QStringView text);

// Whether name, followed by suffix, fits the file-name byte limit in UTF-8.
bool NameFitsFileSystem(QStringView name, QStringView suffix);

// Number of leading characters of name that, followed by suffix, fit the file-name byte limit.
int FittingNameLength(QStringView name, QStringView suffix);
