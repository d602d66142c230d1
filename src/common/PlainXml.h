// Re-serialising plain windows-1251 XML in one pass, without building a tree.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The bytes XmlDocument::FromBytes(xml).ToBytes() gives, for a document of the plain kind the decoder
// writes: a windows-1251 declaration, then elements, attributes, text and the predefined entity and ASCII
// character references only (no comment, processing instruction, DTD, CDATA section or namespace). Anything
// else, and anything the parser would reject, gives nullopt; the caller then takes the parser's path, which
// also reports the error.
std::optional<QByteArray> ReserialisePlainXml(QByteArrayView xml);

// The value of c as a digit of a character reference in base 10 or 16, or -1.
int CharacterReferenceDigit(int c, int base);
