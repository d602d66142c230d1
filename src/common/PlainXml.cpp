// The rules below are the parser's and the serialiser's own, for this subset: line ends and whitespace in
// attribute values are normalised by the parser, text and values are escaped by the serialiser, an element
// without children is written as an empty-element tag, and whitespace inside tags becomes one space.
#include "common/PlainXml.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Beyond these the parser has limits of its own (text and value lengths, nesting depth); such documents
// take the parser's path.
constexpr qsizetype kMaxInput = 8'000'000;
constexpr size_t kMaxDepth = 128;
constexpr size_t kMaxName = 1000;

// How a byte of text or of an attribute value is handled: copied as it is, looked at, or refused.
enum ByteClass : uint8_t { kCopy, kLook, kRefuse };

// The rules for the characters of text or of an attribute value.
struct CharacterRules {
  std::array<ByteClass, 256> Classes{};
  std::array<std::string_view, 128> Escapes{};  // how a character is written back; empty: as it is
  char Blank = ' ';                             // what a literal line end (or, in values, TAB) reads as
  bool InText = false;
};

// Control characters other than TAB, LF and CR are not XML characters; 0x98 is undefined in windows-1251.
constexpr bool IsRefused(unsigned c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x98;
}

constexpr CharacterRules MakeRules(std::string_view looked, std::string_view refused) {
  CharacterRules rules;
  for (unsigned c = 0; c < 256; ++c) rules.Classes[c] = IsRefused(c) ? kRefuse : kCopy;
  for (unsigned char c : looked) rules.Classes[c] = kLook;
  for (unsigned char c : refused) rules.Classes[c] = kRefuse;
  rules.Escapes['<'] = "&lt;";
  rules.Escapes['>'] = "&gt;";
  rules.Escapes['&'] = "&amp;";
  rules.Escapes['\r'] = "&#13;";
  return rules;
}

// Text: CR LF and a lone CR read as LF; quotes stay as they are.
constexpr CharacterRules MakeTextRules() {
  CharacterRules rules = MakeRules("<>&\r", "");
  rules.Blank = '\n';
  rules.InText = true;
  return rules;
}

// Values: literal whitespace reads as a space (CR LF as one); what would not survive a second parse is
// escaped.
constexpr CharacterRules MakeValueRules() {
  CharacterRules rules = MakeRules(">&\r\n\t\"'", "<");
  rules.Escapes['\n'] = "&#10;";
  rules.Escapes['\t'] = "&#9;";
  rules.Escapes['"'] = "&quot;";
  return rules;
}

constexpr CharacterRules kText = MakeTextRules();
constexpr CharacterRules kValue = MakeValueRules();

struct NameTables {
  std::array<bool, 256> Start{};
  std::array<bool, 256> Rest{};
};

constexpr NameTables MakeNameTables() {
  NameTables t;
  for (unsigned c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    t.Start[c] = letter;
    t.Rest[c] = letter || (c >= '0' && c <= '9') || c == '.' || c == '-';
  }
  return t;
}

constexpr NameTables kNames = MakeNameTables();

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Span {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  bool operator==(const Span& other) const {
    return Size == other.Size && std::memcmp(Data, other.Data, Size) == 0;
  }
};

class Reserialiser {
 public:
  explicit Reserialiser(QByteArrayView xml)
      : FAt(reinterpret_cast<const uint8_t*>(xml.data())), FEnd(FAt + xml.size()) {
    FOut.resize(xml.size() + 64);
    FData = FOut.data();
  }

  std::optional<QByteArray> Run() {
    if (!Declaration()) return std::nullopt;
    SkipSpaces();
    if (Peek(FAt) != '<' || !kNames.Start[Peek(FAt + 1) & 0xFF] || !Elements()) return std::nullopt;
    SkipSpaces();
    if (FAt != FEnd) return std::nullopt;
    Put('\n');
    FOut.resize(FSize);
    return std::move(FOut);
  }

 private:
  int Peek(const uint8_t* at) const { return at < FEnd ? *at : -1; }

  void Reserve(size_t n) {
    if (FSize + qsizetype(n) <= FOut.size()) return;
    FOut.resize(std::max(FOut.size() * 2, FSize + qsizetype(n)));
    FData = FOut.data();
  }
  void Write(const void* data, size_t n) {
    Reserve(n);
    std::memcpy(FData + FSize, data, n);
    FSize += qsizetype(n);
  }
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  void Write(const Span& span) { Write(span.Data, span.Size); }
  void Put(char c) {
    Reserve(1);
    FData[FSize++] = c;
  }

  size_t SkipSpaces() {
    const uint8_t* start = FAt;
    while (FAt < FEnd && IsSpace(*FAt)) ++FAt;
    return size_t(FAt - start);
  }

  bool Literal(std::string_view text) {
    if (size_t(FEnd - FAt) < text.size() || std::memcmp(FAt, text.data(), text.size()) != 0) return false;
    FAt += text.size();
    return true;
  }

  bool Equals() {
    SkipSpaces();
    if (!Literal("=")) return false;
    SkipSpaces();
    return true;
  }

  std::optional<Span> Quoted() {
    const int quote = Peek(FAt);
    if (quote != '"' && quote != '\'') return std::nullopt;
    const uint8_t* start = ++FAt;
    while (FAt < FEnd && *FAt != quote) ++FAt;
    if (FAt == FEnd) return std::nullopt;
    return Span{start, size_t(FAt++ - start)};
  }

  static bool IsWindows1251(const Span& name) {
    constexpr std::string_view kName = "windows-1251";
    if (name.Size != kName.size()) return false;
    for (size_t i = 0; i < name.Size; ++i) {
      const uint8_t c = name.Data[i];
      if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != uint8_t(kName[i])) return false;
    }
    return true;
  }

  // Version 1.0 and the encoding only; the encoding's name is written back as it is spelt.
  bool Declaration() {
    if (!Literal("<?xml") || SkipSpaces() == 0 || !Literal("version") || !Equals()) return false;
    const std::optional<Span> version = Quoted();
    if (!version || !(*version == Span{reinterpret_cast<const uint8_t*>("1.0"), 3})) return false;
    if (SkipSpaces() == 0 || !Literal("encoding") || !Equals()) return false;
    const std::optional<Span> encoding = Quoted();
    if (!encoding || !IsWindows1251(*encoding)) return false;
    SkipSpaces();
    if (!Literal("?>")) return false;
    Write("<?xml version=\"1.0\" encoding=\"");
    Write(*encoding);
    Write("\"?>\n");
    return true;
  }

  std::optional<Span> Name() {
    const uint8_t* start = FAt;
    if (FAt == FEnd || !kNames.Start[*FAt]) return std::nullopt;
    while (++FAt < FEnd && kNames.Rest[*FAt]) {
    }
    const Span name{start, size_t(FAt - start)};
    if (name.Size > kMaxName) return std::nullopt;
    return name;
  }

  // From the root's "<" to its end; the start tag's ">" waits until the element turns out to have content.
  bool Elements() {
    do {
      if (FAt == FEnd) return false;
      const bool ok = *FAt != '<' ? Text() : Peek(FAt + 1) == '/' ? EndTag() : StartTag();
      if (!ok) return false;
    } while (!FOpen.empty());
    return true;
  }

  void CloseStartTag() {
    if (FStartTagOpen) Put('>');
    FStartTagOpen = false;
  }

  bool StartTag() {
    ++FAt;
    const std::optional<Span> name = Name();
    if (!name || FOpen.size() >= kMaxDepth) return false;
    CloseStartTag();
    Put('<');
    Write(*name);
    FAttributes.clear();
    for (;;) {
      const size_t spaces = SkipSpaces();
      if (Literal(">")) {
        FOpen.push_back(*name);
        FStartTagOpen = true;
        return true;
      }
      if (Literal("/>")) {
        Write("/>");
        return true;
      }
      if (spaces == 0 || !Attribute()) return false;
    }
  }

  bool EndTag() {
    FAt += 2;
    const std::optional<Span> name = Name();
    if (!name || !(*name == FOpen.back())) return false;
    SkipSpaces();
    if (!Literal(">")) return false;
    if (FStartTagOpen) {
      Write("/>");
      FStartTagOpen = false;
    } else {
      Write("</");
      Write(*name);
      Put('>');
    }
    FOpen.pop_back();
    return true;
  }

  // Namespace declarations are reordered by the parser and "xml" names are reserved: not plain.
  bool Attribute() {
    const std::optional<Span> name = Name();
    if (!name || (name->Size >= 3 && (name->Data[0] | 0x20) == 'x' && (name->Data[1] | 0x20) == 'm' &&
                  (name->Data[2] | 0x20) == 'l'))
      return false;
    for (const Span& other : FAttributes) {
      if (other == *name) return false;
    }
    FAttributes.push_back(*name);
    if (!Equals()) return false;
    const int quote = Peek(FAt);
    if (quote != '"' && quote != '\'') return false;
    ++FAt;
    Put(' ');
    Write(*name);
    Write("=\"");
    if (!Characters(kValue, uint8_t(quote))) return false;
    ++FAt;
    Put('"');
    return true;
  }

  const uint8_t* CopyRun(const std::array<ByteClass, 256>& classes) {
    const uint8_t* start = FAt;
    while (FAt < FEnd && classes[*FAt] == kCopy) ++FAt;
    Write(start, size_t(FAt - start));
    return FAt;
  }

  // Up to the stop byte, which is left for the caller.
  bool Characters(const CharacterRules& rules, uint8_t stop) {
    for (;;) {
      if (CopyRun(rules.Classes) == FEnd) return false;
      uint8_t c = *FAt;
      if (c == stop) return true;
      if (c == '&') {
        const int referenced = Reference();
        if (referenced < 0) return false;
        Escape(rules, uint8_t(referenced));
        continue;
      }
      if (rules.Classes[c] == kRefuse) return false;
      if (rules.InText && c == '>' && FAt[-1] == ']' && FAt[-2] == ']') return false;  // "]]>"
      ++FAt;
      if (c == '\r' && Peek(FAt) == '\n') ++FAt;
      if (c == '\r' || c == '\n' || c == '\t') c = uint8_t(rules.Blank);
      Escape(rules, c);
    }
  }

  // c is ASCII: bytes above it are copied by the run.
  void Escape(const CharacterRules& rules, uint8_t c) {
    const std::string_view escaped = rules.Escapes[c];
    if (escaped.empty()) {
      Put(char(c));
    } else {
      Write(escaped);
    }
  }

  bool Text() {
    CloseStartTag();
    return Characters(kText, '<');
  }

  // The character of a predefined entity or an ASCII character reference at FAt, or -1.
  int Reference() {
    ++FAt;
    if (Peek(FAt) != '#') {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
      for (const auto& [name, c] : kEntities) {
        if (Literal(name)) return c;
      }
      return -1;
    }
    ++FAt;
    const int base = Peek(FAt) == 'x' ? 16 : 10;
    if (base == 16) ++FAt;
    const uint8_t* digits = FAt;
    int value = 0;
    for (int digit; (digit = CharacterReferenceDigit(Peek(FAt), base)) >= 0; ++FAt) {
      value = value * base + digit;
      if (value >= 0x80) return -1;  // written back as a byte or a reference: not plain
    }
    if (FAt == digits || !Literal(";")) return -1;
    return value >= 0x20 || value == '\t' || value == '\n' || value == '\r' ? value : -1;
  }

  const uint8_t* FAt;
  const uint8_t* const FEnd;
  QByteArray FOut;
  char* FData = nullptr;
  qsizetype FSize = 0;
  std::vector<Span> FOpen;        // names of the open elements
  std::vector<Span> FAttributes;  // names of the start tag's attributes so far
  bool FStartTagOpen = false;     // "<name attributes" written, its ">" not yet
};

}  // namespace

int CharacterReferenceDigit(int c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<QByteArray> ReserialisePlainXml(QByteArrayView xml) {
  if (xml.size() > kMaxInput) return std::nullopt;
  return Reserialiser(xml).Run();
}
