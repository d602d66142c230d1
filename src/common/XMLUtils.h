// Helpers for XML text and attributes shared by the descriptor, container and document code.
#pragma once

#include "common/XmlDom.h"

#include <QString>

// Escapes LF, CR, the quotation mark, ampersand, apostrophe, angle brackets and no-break space.
QString XmlEscape(QStringView text);

// Sets the attribute, without BEL characters, unless value is empty (then the element stays as it is).
void SetAttributeIfNotEmpty(XmlElement element, const QString& name, const QString& value);

// Absent attributes read as empty; a required one that reads empty raises EInvalidXMLData.
QString ReadAttribute(XmlElement element, const QString& name, bool required = false);

// Sets the attribute only when value differs from defaultValue.
void SetIntAttribute(XmlElement element, const QString& name, int value, int defaultValue);
