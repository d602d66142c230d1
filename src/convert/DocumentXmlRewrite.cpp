#include "convert/DocumentXmlRewrite.h"

#include "common/CodePage.h"
#include "common/XMLUtils.h"
#include "convert/ItemNames.h"
#include "docformat/TextLines.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct EncodingMark {
  TextEncoding encoding;
  QByteArrayView bom;
  QStringConverter::Encoding qt;
};

const EncodingMark kMarks[] = {
    {TextEncoding::Utf8, "\xEF\xBB\xBF", QStringConverter::Utf8},
    {TextEncoding::Utf16LE, "\xFF\xFE", QStringConverter::Utf16LE},
    {TextEncoding::Utf16BE, "\xFE\xFF", QStringConverter::Utf16BE},
};

const EncodingMark* MarkOf(QByteArrayView bytes) {
  for (const EncodingMark& mark : kMarks) {
    if (bytes.startsWith(mark.bom)) return &mark;
  }
  return nullptr;
}

QString Decode(QByteArrayView bytes, const EncodingMark* mark) {
  if (!mark) return FromAnsi(bytes);
  QStringDecoder decoder(mark->qt, QStringConverter::Flag::Stateless);
  return decoder.decode(bytes.sliced(mark->bom.size()));
}

QByteArray Encode(const QString& text, const EncodingMark* mark) {
  if (!mark) return ToAnsi(text);
  QStringEncoder encoder(mark->qt, QStringConverter::Flag::Stateless);
  return mark->bom.toByteArray() + QByteArray(encoder.encode(text));
}

QString PropertiesLine(const TKvDocCommonPropertiesAttribs& a) {
  const std::pair<const char*, const QString*> fields[] = {
      {"LocNum", &a.LocNum}, {"RegNum", &a.RegNum},   {"Object", &a.ObjName},         {"Constr", &a.ConName},
      {"Stage", &a.StgName}, {"Comment", &a.Comment}, {"Description", &a.Description}};
  QString attributes;
  for (const auto& [name, value] : fields) {
    if (value->isEmpty()) continue;
    attributes += QLatin1String(name) + QStringLiteral("=\"") + XmlEscape(*value) + QStringLiteral("\" ");
  }
  attributes = TrimBlanks(attributes);
  return attributes.isEmpty() ? QString()
                              : QStringLiteral("<Properties ") + attributes + QStringLiteral("/>");
}

// Re-targets or marks one DocLink line; returns it unchanged when nothing applies.
QString RewriteLinkLine(const QString& line, QStringView trimmed, const TLinkTargetLookup& linkTarget) {
  static const QString kLink = QStringLiteral("Link=\"");
  const qsizetype valueStart = trimmed.indexOf(kLink) + kLink.size();
  const qsizetype valueEnd = trimmed.indexOf(u'"', valueStart);
  if (valueEnd < 0) return line;
  const QString target = trimmed.mid(valueStart, valueEnd - valueStart).toString();
  if (!target.isEmpty() && QFileInfo::exists(target)) return line;

  // An empty target would "match" everywhere and splice a path in front of the element.
  const std::optional<QString> newTarget = target.isEmpty() ? std::nullopt : linkTarget(target);
  if (newTarget) {
    QString result = line;
    // The path may hold '&' or quotes; unescaped it would make the whole document unreadable.
    return result.replace(result.indexOf(target), target.size(), XmlEscape(*newTarget));
  }
  if (trimmed.contains(QStringLiteral("LinkState=\"Invalid\""))) return line;
  // Only a line that really ends in "/>" can take the marker without breaking the element.
  QString result = line;
  while (!result.isEmpty() && result.back().unicode() <= u' ') result.chop(1);
  if (!result.endsWith(QStringLiteral("/>"))) return line;
  result.chop(2);
  result += result.endsWith(u' ') ? QStringLiteral("LinkState=\"Invalid\"/>")
                                  : QStringLiteral(" LinkState=\"Invalid\"/>");
  return result;
}

}  // namespace

namespace {

// Text with a byte-order mark: decoded whole, edited line by line, encoded again.
QByteArray RewriteDecoded(const QByteArray& xml, const EncodingMark* mark,
                          const TKvDocCommonPropertiesAttribs& attribs, const TLinkTargetLookup& linkTarget) {
  QStringList lines = SplitLines(Decode(xml, mark));
  bool propertiesDone = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView trimmed = TrimmedView(lines[i]);
    if (!propertiesDone && trimmed.startsWith(QStringLiteral("<Document "))) {
      lines.insert(i + 1, PropertiesLine(attribs));
      propertiesDone = true;
    } else if (trimmed.startsWith(QStringLiteral("<DocLink ")) &&
               trimmed.contains(QStringLiteral("Link=\""))) {
      lines[i] = RewriteLinkLine(lines[i], trimmed, linkTarget);
    }
  }
  QString text;
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  return Encode(text, mark);
}

// The blanks TrimmedView cuts: in the ANSI code page the characters up to the space are the bytes up to it.
QByteArrayView TrimmedBytes(QByteArrayView line) {
  while (!line.isEmpty() && static_cast<uint8_t>(line.front()) <= ' ') line = line.sliced(1);
  while (!line.isEmpty() && static_cast<uint8_t>(line.back()) <= ' ') line.chop(1);
  return line;
}

// ANSI text, edited as bytes: every byte decodes to one character and back, line ends are single bytes,
// and only the lines that change are decoded. The result is RewriteDecoded's, byte for byte.
QByteArray RewriteAnsi(QByteArrayView xml, const TKvDocCommonPropertiesAttribs& attribs,
                       const TLinkTargetLookup& linkTarget) {
  QByteArray result;
  result.reserve(xml.size() + xml.size() / 32 + 512);
  bool propertiesDone = false;
  const auto addLine = [&](QByteArrayView line) {
    const QByteArrayView trimmed = TrimmedBytes(line);
    if (!propertiesDone && trimmed.startsWith("<Document ")) {
      result += line;
      result += "\r\n" + ToAnsi(PropertiesLine(attribs));
      propertiesDone = true;
    } else if (trimmed.startsWith("<DocLink ") && trimmed.contains("Link=\"")) {
      const QString text = FromAnsi(line);
      result += ToAnsi(RewriteLinkLine(text, TrimmedView(text), linkTarget));
    } else {
      result += line;
    }
    result += QByteArrayView("\r\n", 2);
  };
  const char* at = xml.data();
  const char* const end = at + xml.size();
  while (at < end) {
    const char* lineEnd = LineEndOf(at, end);
    addLine(QByteArrayView(at, lineEnd - at));
    if (lineEnd == end) break;
    if (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ++lineEnd;
    at = lineEnd + 1;
  }
  return result;
}

}  // namespace

void RewriteDocumentXml(QByteArray& xml, const TKvDocCommonPropertiesAttribs& attribs,
                        const TLinkTargetLookup& linkTarget) {
  const EncodingMark* mark = MarkOf(xml);
  xml = mark ? RewriteDecoded(xml, mark, attribs, linkTarget) : RewriteAnsi(xml, attribs, linkTarget);
}
