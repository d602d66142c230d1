#include "environment/RegFile.h"

#include <QFile>
#include <QtEndian>

namespace {

// A registry file larger than this is read only up to here; real ones stay far below it.
constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;

bool IsOctalDigit(QChar c) { return c >= u'0' && c <= u'7'; }

int HexDigitValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// The C escapes a registry file uses for control characters: the letter, then the character.
constexpr char16_t kLetterEscapes[][2] = {{u'a', u'\a'}, {u'b', u'\b'}, {u'e', u'\x1b'}, {u'f', u'\f'},
                                          {u'n', u'\n'}, {u'r', u'\r'}, {u't', u'\t'},   {u'v', u'\v'}};

char16_t LetterEscape(QChar c) {
  for (const auto& [letter, character] : kLetterEscapes) {
    if (c == letter) return character;
  }
  return 0;
}

// Reads up to maxDigits digits of the given base that satisfy valueOf (>= 0) into one UTF-16 unit.
template <typename DigitValue>
char16_t ReadNumber(QStringView text, qsizetype& pos, int maxDigits, int base, DigitValue valueOf) {
  unsigned value = 0;
  for (int i = 0; i < maxDigits && pos < text.size() && valueOf(text[pos]) >= 0; ++i, ++pos) {
    value = value * base + valueOf(text[pos]);
  }
  return static_cast<char16_t>(value);
}

// Decodes an escaped string that starts at pos and ends before the first unescaped `end`; pos is left
// after `end`. Escapes: \\ \" \[ \] and any other \c for c itself, C letter escapes, \xH..HHHH (one to
// four hex digits, one UTF-16 unit) and \O..OOO octal. Nothing when `end` never comes.
std::optional<QString> ParseEscaped(QStringView text, qsizetype& pos, QChar end) {
  QString result;
  while (pos < text.size() && text[pos] != end) {
    if (text[pos] != u'\\') {
      const qsizetype start = pos;
      while (pos < text.size() && text[pos] != end && text[pos] != u'\\') ++pos;
      result += text.mid(start, pos - start);
      continue;
    }
    if (++pos >= text.size()) return std::nullopt;
    const QChar c = text[pos];
    if (const char16_t letter = LetterEscape(c)) {
      result += QChar(letter);
      ++pos;
    } else if (c == u'x') {
      ++pos;
      if (pos < text.size() && HexDigitValue(text[pos]) >= 0) {
        result += QChar(ReadNumber(text, pos, 4, 16, HexDigitValue));
      } else {
        result += u'x';
      }
    } else if (IsOctalDigit(c)) {
      result += QChar(
          ReadNumber(text, pos, 3, 8, [](QChar d) { return IsOctalDigit(d) ? d.unicode() - u'0' : -1; }));
    } else {
      result += c;
      ++pos;
    }
  }
  if (pos >= text.size()) return std::nullopt;
  ++pos;
  return result;
}

void SkipSpaces(QStringView text, qsizetype& pos) {
  while (pos < text.size() && text[pos].isSpace()) ++pos;
}

QByteArray StringData(const QString& text) {
  QByteArray data(static_cast<qsizetype>((text.size() + 1) * 2), '\0');
  for (qsizetype i = 0; i < text.size(); ++i)
    qToLittleEndian<quint16>(text[i].unicode(), data.data() + 2 * i);
  return data;
}

}  // namespace

// Walks the lines of one file; hex values may continue on following lines.
class TRegFileParser {
 public:
  TRegFileParser(TRegistryHive& hive, const QString& text)
      : FHive(hive), FLines(QStringView(text).split(u'\n')) {}

  void Run() {
    qsizetype sections = 0;
    for (const QStringView line : FLines) sections += line.startsWith(u'[') ? 1 : 0;
    FHive.FKeys.reserve(sections * 2);  // room for the sections and about as many ancestors
    for (FLine = 0; FLine < FLines.size(); ++FLine) {
      const QStringView line = FLines[FLine].trimmed();  // also drops the CR of a CRLF line end
      if (line.isEmpty()) continue;
      switch (line.front().unicode()) {
        case u'[':
          ReadSection(line.mid(1));
          break;
        case u'"':
        case u'@':
          ReadValue(line);
          break;
        case u'#':
          ReadOption(line);
          break;
        default:
          break;  // ";" comments, the header line and anything unrecognised
      }
    }
  }

 private:
  void ReadSection(QStringView text) {
    qsizetype pos = 0;
    const std::optional<QString> name = ParseEscaped(text, pos, u']');
    FCurrent = name ? &FHive.AddKey(*name) : nullptr;
  }

  void ReadOption(QStringView line) {
    if (line.startsWith(u"#arch=") && FCurrent == nullptr && FHive.FKeys.isEmpty()) {
      FHive.FArch = line.mid(6).trimmed().toString().toLower();
    }
  }

  void ReadValue(QStringView line) {
    if (FCurrent == nullptr) return;
    qsizetype pos = 1;
    std::optional<QString> name = QString();
    if (line.front() == u'"') name = ParseEscaped(line, pos, u'"');
    if (!name) return;
    SkipSpaces(line, pos);
    if (pos >= line.size() || line[pos] != u'=') return;
    ++pos;
    SkipSpaces(line, pos);
    if (std::optional<TRegValue> value = ReadData(line.mid(pos))) {
      FCurrent->Values.append({name->toLower(), std::move(*value)});
    }
  }

  std::optional<TRegValue> ReadData(QStringView data) {
    struct TTag {
      const char16_t* Text;
      quint32 Type;
    };
    static constexpr TTag kStringTags[] = {{u"\"", rdtString},
                                           {u"str:\"", rdtString},
                                           {u"str(2):\"", rdtExpandString},
                                           {u"str(7):\"", rdtMultiString}};
    for (const TTag& tag : kStringTags) {
      const QStringView tagText(tag.Text);
      if (!data.startsWith(tagText)) continue;
      qsizetype pos = tagText.size();
      const std::optional<QString> text = ParseEscaped(data, pos, u'"');
      if (!text) return std::nullopt;
      return TRegValue{tag.Type, StringData(*text)};
    }
    if (data.startsWith(u"dword:")) return ReadDWord(data.mid(6));
    if (data.startsWith(u"hex:")) return ReadHex(rdtBinary, data.mid(4));
    if (data.startsWith(u"hex(")) {
      const qsizetype close = data.indexOf(u"):");
      bool ok = false;
      const quint32 type = close > 4 ? data.mid(4, close - 4).toUInt(&ok, 16) : 0;
      if (!ok) return std::nullopt;
      return ReadHex(type, data.mid(close + 2));
    }
    return std::nullopt;
  }

  static std::optional<TRegValue> ReadDWord(QStringView digits) {
    bool ok = false;
    const quint32 value = digits.trimmed().toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    QByteArray data(4, '\0');
    qToLittleEndian(value, data.data());
    return TRegValue{rdtDWord, data};
  }

  // Comma-separated bytes of two hex digits; a trailing backslash continues the list on the next line.
  std::optional<TRegValue> ReadHex(quint32 type, QStringView text) {
    TRegValue value{type, {}};
    for (;;) {
      qsizetype pos = 0;
      while (pos + 1 < text.size() && HexDigitValue(text[pos]) >= 0 && HexDigitValue(text[pos + 1]) >= 0) {
        value.Data.append(static_cast<char>(HexDigitValue(text[pos]) * 16 + HexDigitValue(text[pos + 1])));
        pos += 2;
        if (pos < text.size() && text[pos] == u',') ++pos;
      }
      const QStringView rest = text.mid(pos).trimmed();
      if (rest.isEmpty()) return value;
      if (rest != u"\\" || FLine + 1 >= FLines.size()) return std::nullopt;
      text = FLines[++FLine].trimmed();
    }
  }

  TRegistryHive& FHive;
  QList<QStringView> FLines;
  qsizetype FLine = 0;
  TRegistryHive::TKey* FCurrent = nullptr;
};

std::optional<QString> TRegValue::AsString() const {
  if (Type != rdtString && Type != rdtExpandString) return std::nullopt;
  QString text;
  for (qsizetype i = 0; i + 1 < Data.size(); i += 2) {
    const char16_t unit = qFromLittleEndian<quint16>(Data.constData() + i);
    if (unit == 0) break;
    text += QChar(unit);
  }
  return text;
}

QString NormaliseRegistryPath(const QString& key) {
  const bool clean = !key.startsWith(u'\\') && !key.endsWith(u'\\') && !key.contains(QStringLiteral("\\\\"));
  if (clean) return key.toLower();
  return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\').toLower();
}

TRegistryHive TRegistryHive::Parse(QByteArrayView text) {
  TRegistryHive hive;
  TRegFileParser(hive, QString::fromUtf8(text)).Run();
  return hive;
}

TRegistryHive TRegistryHive::Load(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return Parse(file.read(kMaxFileSize));
}

TRegistryHive::TKey& TRegistryHive::AddKey(const QString& path) {
  const QString normalised = NormaliseRegistryPath(path);
  // Every ancestor of a section exists too, as it does in the registry; parents usually come first.
  for (qsizetype slash = normalised.lastIndexOf(u'\\'); slash > 0;
       slash = normalised.lastIndexOf(u'\\', slash - 1)) {
    const QString ancestor = normalised.left(slash);
    if (FKeys.contains(ancestor)) break;
    FKeys.insert(ancestor, TKey());
  }
  return FKeys[normalised];
}

const TRegistryHive::TKey* TRegistryHive::FindKey(const QString& key) const {
  const auto found = FKeys.constFind(NormaliseRegistryPath(key));
  return found == FKeys.cend() ? nullptr : &found.value();
}

bool TRegistryHive::HasKey(const QString& key) const { return FindKey(key) != nullptr; }

const TRegValue* TRegistryHive::Value(const QString& key, const QString& name) const {
  const TKey* found = FindKey(key);
  if (found == nullptr) return nullptr;
  const QString lowered = name.toLower();
  for (auto value = found->Values.crbegin(); value != found->Values.crend(); ++value) {
    if (value->Name == lowered) return &value->Value;
  }
  return nullptr;
}
