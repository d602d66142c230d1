/*
 * Escapes text for XML and wraps attribute writes and reads with the rules for empty values, BEL
 * characters, required attributes and default numbers.
 */
#include "common/XMLUtils.h"

#include "common/ExceptionEx.h"

QString XmlEscape(QStringView text) {
  QString result;
  // Only a lower bound: each escaped character makes the result longer than the input.
  result.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      // Literal LF and CR in an attribute value read back as spaces, so they are written as
      // references to survive a second parse.
      case 10:
        result += QLatin1String("&#xA;");
        break;
      case 13:
        result += QLatin1String("&#xD;");
        break;
      case '"':
        result += QLatin1String("&quot;");
        break;
      case '&':
        result += QLatin1String("&amp;");
        break;
      case '\'':
        result += QLatin1String("&apos;");
        break;
      case '<':
        result += QLatin1String("&lt;");
        break;
      case '>':
        result += QLatin1String("&gt;");
        break;
      case 160:
        result += QLatin1String("&#160;");
        break;
      default:
        result += c;
    }
  }
  return result;
}

void SetAttributeIfNotEmpty(XmlElement element, const QString& name, const QString& value) {
  if (value.isEmpty()) return;
  QString clean = value;
  // BEL is removed after the empty test, so a value made only of BEL characters still sets an
  // empty attribute.
  clean.remove(QChar(7));
  element.SetAttribute(name, clean);
}

QString ReadAttribute(XmlElement element, const QString& name, bool required) {
  QString value = element.Attribute(name);
  // An absent attribute and one present with an empty value both raise here.
  if (required && value.isEmpty()) {
    throw EInvalidXMLData(
        QStringLiteral("Обязательный параметр \"%1\" отсутствует в узле \"%2\"").arg(name, element.Name()));
  }
  return value;
}

void SetIntAttribute(XmlElement element, const QString& name, int value, int defaultValue) {
  // With defaultValue 0, a value of 0 writes nothing, so the reader must assume the same default.
  if (value != defaultValue) element.SetAttribute(name, QString::number(value));
}
