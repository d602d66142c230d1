/*
 * Wraps libxml2: XmlDocument owns a document through a unique_ptr whose deleter calls xmlFreeDoc,
 * and XmlElement is a bare node pointer into it, valid only while the document still holds that
 * node. Constructing or parsing calls InitialiseParserOnce first, so the global setup and the
 * external-entity refusal happen before any parse. Parsing turns every failure into EDOMParseError
 * with the parser's last message. ToBytes writes through libxml2's encoder when an encoding is
 * declared, and otherwise through SerialiseUtf8 behind a hand-written declaration.
 */
#include "common/XmlDom.h"

#include "common/AtomicFile.h"
#include "common/ExceptionEx.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <mutex>

namespace {

// The pointer lives inside the byte array, so the array must outlive its use; the callers pass
// temporaries that last to the end of the call.
const xmlChar* X(const QByteArray& utf8) { return reinterpret_cast<const xmlChar*>(utf8.constData()); }

QString FromX(const xmlChar* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

// Untrusted input never makes the parser open a file or a URL.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void InitialiseParserOnce() {
  static std::once_flag once;
  // call_once runs the setup once even when several threads create documents at the same time.
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  });
}

QString ParserMessage(xmlParserCtxtPtr context) {
  const xmlError* error = xmlCtxtGetLastError(context);
  // Used when the parser recorded no error or no message text.
  if (!error || !error->message) return QStringLiteral("The document is not well-formed XML.");
  return QStringLiteral("Line %1: %2").arg(error->line).arg(QString::fromUtf8(error->message).trimmed());
}

// A document or a single element as UTF-8 text.
QByteArray SerialiseUtf8(xmlNodePtr node, int options) {
  // The buffer is freed by the unique_ptr on every return path.
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  if (!buffer) return {};
  xmlSaveCtxtPtr context = xmlSaveToBuffer(buffer.get(), "UTF-8", options);
  if (!context) return {};
  // libxml2 writes non-ASCII attribute text as character references in a document without a declared
  // encoding; for the length of the call it is declared UTF-8.
  xmlDocPtr doc = node->doc ? node->doc : reinterpret_cast<xmlDocPtr>(node);
  // The borrowed encoding is put back at the end, so the document still has none afterwards and
  // ToBytes keeps taking its UTF-8 path.
  const bool borrowEncoding = doc->encoding == nullptr;
  // Static storage keeps the pointer valid during the call; it must be reset before SetEncoding
  // could pass it to xmlFree.
  static const xmlChar kUtf8[] = "UTF-8";
  if (borrowEncoding) doc->encoding = kUtf8;
  const long written = node->type == XML_DOCUMENT_NODE
                           ? xmlSaveDoc(context, reinterpret_cast<xmlDocPtr>(node))
                           : xmlSaveTree(context, node);
  // Closing flushes the save context into the buffer before its content is read.
  xmlSaveClose(context);
  if (borrowEncoding) doc->encoding = nullptr;
  // A failed save gives empty bytes, not an exception.
  if (written < 0) return {};
  return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                    xmlBufferLength(buffer.get()));
}

}  // namespace

// The deleter is defined here so that the header needs no libxml2 include.
void XmlDocument::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

XmlDocument::XmlDocument(const QString& version) {
  InitialiseParserOnce();
  FDoc.reset(xmlNewDoc(X(version.toUtf8())));
  if (!FDoc) {
    throw EWrongMSXML(
        QStringLiteral("Для работы требуется установленный Microsoft XML 3.0 или выше.\r\n"
                       "Детальное описание ошибки можно прочитать по данной ссылке "
                       "https://gitlab.gnome.org/GNOME/libxml2/-/wikis/home"));
  }
}

// Takes ownership of a document returned by the parser.
XmlDocument::XmlDocument(_xmlDoc* doc) : FDoc(doc) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlDocument XmlDocument::FromBytes(const QByteArray& bytes) {
  InitialiseParserOnce();
  // The parser context is freed on every path, the throwing ones included.
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!context) throw EDOMParseError(QStringLiteral("Cannot create the XML parser."));
  // No XML_PARSE_NOENT / DTDLOAD / HUGE: entities stay unexpanded and size limits stay on.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // Null URL and encoding let libxml2 find the encoding from the byte-order mark or the
  // declaration.
  xmlDocPtr doc = xmlCtxtReadMemory(context.get(), bytes.constData(), static_cast<int>(bytes.size()), nullptr,
                                    nullptr, options);
  // A document is accepted only when one was returned and the context also marks it well-formed;
  // otherwise the partial document is freed and the last error becomes the message.
  if (!doc || !context->wellFormed) {
    xmlFreeDoc(doc);
    throw EDOMParseError(ParserMessage(context.get()));
  }
  return XmlDocument(doc);
}

XmlDocument XmlDocument::FromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EXMLDocError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
  }
  return FromBytes(file.readAll());
}

QByteArray XmlDocument::ToBytes() const {
  if (!FDoc->encoding) {
    // Without a declared encoding the text is UTF-8 and the declaration names none; libxml2 alone would
    // write every non-ASCII character as a character reference.
    return "<?xml version=\"" + QByteArray(reinterpret_cast<const char*>(FDoc->version)) + "\"?>\n" +
           SerialiseUtf8(reinterpret_cast<xmlNodePtr>(FDoc.get()), XML_SAVE_NO_DECL);
  }
  xmlChar* memory = nullptr;
  int size = 0;
  // Format 0 adds no indentation, so the whitespace written is the whitespace in the tree. The
  // buffer is allocated by libxml2 and released with xmlFree below.
  xmlDocDumpFormatMemoryEnc(FDoc.get(), &memory, &size, reinterpret_cast<const char*>(FDoc->encoding), 0);
  // No buffer means libxml2 could not write the document in its declared encoding.
  if (!memory)
    throw EXMLDocError(QStringLiteral("The document cannot be saved in encoding \"%1\".").arg(Encoding()));
  QByteArray result(reinterpret_cast<const char*>(memory), size);
  xmlFree(memory);
  return result;
}

void XmlDocument::SaveToFile(const QString& path) const {
  // The document is serialised before the file is opened, so a serialisation error throws before
  // the file is touched.
  const QByteArray bytes = ToBytes();
  TAtomicFile file(path);
  if (!file.Open() || file.Device().write(bytes) != bytes.size() || !file.Commit()) {
    EXMLDocError error(QStringLiteral("Cannot save \"%1\": %2").arg(path, file.ErrorString()));
    error.SetSystemError(file.SystemError());
    throw error;
  }
}

XmlElement XmlDocument::Root() const { return XmlElement(xmlDocGetRootElement(FDoc.get())); }

XmlElement XmlDocument::SetRoot(const QString& name) {
  // The old root returned by xmlDocSetRootElement is unlinked and freed, so every XmlElement still
  // pointing at it is left dangling.
  xmlNodePtr node = xmlNewDocNode(FDoc.get(), nullptr, X(name.toUtf8()), nullptr);
  xmlNodePtr old = xmlDocSetRootElement(FDoc.get(), node);
  if (old) {
    xmlUnlinkNode(old);
    xmlFreeNode(old);
  }
  return XmlElement(node);
}

bool XmlDocument::RootStandsAlone() const {
  const xmlNodePtr root = xmlDocGetRootElement(FDoc.get());
  // children and last both being the root means it has no sibling nodes; the DTD checks exclude
  // any internal or external subset.
  return root && FDoc->children == root && FDoc->last == root && !FDoc->intSubset && !FDoc->extSubset;
}

QString XmlDocument::Encoding() const { return FDoc->encoding ? FromX(FDoc->encoding) : QString(); }

void XmlDocument::SetEncoding(const QString& encoding) {
  // Clearing with an empty string sends ToBytes down its UTF-8 path.
  if (FDoc->encoding) xmlFree(const_cast<xmlChar*>(FDoc->encoding));
  FDoc->encoding = encoding.isEmpty() ? nullptr : xmlStrdup(X(encoding.toUtf8()));
}

QString XmlElement::Name() const { return FromX(FNode->name); }

bool XmlElement::HasAttribute(const QString& name) const {
  return xmlHasProp(FNode, X(name.toUtf8())) != nullptr;
}

QString XmlElement::Attribute(const QString& name) const {
  // xmlGetProp returns a fresh copy, freed once it has been converted.
  xmlChar* value = xmlGetProp(FNode, X(name.toUtf8()));
  if (!value) return {};
  QString result = FromX(value);
  xmlFree(value);
  return result;
}

void XmlElement::SetAttribute(const QString& name, const QString& value) {
  xmlSetProp(FNode, X(name.toUtf8()), X(value.toUtf8()));
}

void XmlElement::RemoveAttribute(const QString& name) {
  if (xmlAttrPtr attr = xmlHasProp(FNode, X(name.toUtf8()))) xmlRemoveProp(attr);
}

std::vector<XmlElement> XmlElement::ChildElements() const {
  std::vector<XmlElement> result;
  // Only element nodes count; text, comments and other nodes are skipped.
  for (xmlNodePtr child = FNode->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) result.emplace_back(child);
  }
  return result;
}

XmlElement XmlElement::FirstChildElement(const QString& name) const {
  const QByteArray wanted = name.toUtf8();
  for (xmlNodePtr child = FNode->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    // An empty name matches the first child element.
    if (wanted.isEmpty() || xmlStrEqual(child->name, X(wanted))) return XmlElement(child);
  }
  return {};
}

XmlElement XmlElement::AppendChild(const QString& name) {
  return XmlElement(xmlNewChild(FNode, nullptr, X(name.toUtf8()), nullptr));
}

QString XmlElement::Text() const {
  // xmlNodeGetContent joins the text of all descendants, not only of direct text children.
  xmlChar* content = xmlNodeGetContent(FNode);
  QString result = content ? FromX(content) : QString();
  xmlFree(content);
  return result;
}

void XmlElement::SetText(const QString& text) {
  // xmlNodeSetContent would read entity references in its input, so special characters are encoded
  // first; "a&b" is then stored as the text "a&b".
  xmlChar* escaped = xmlEncodeSpecialChars(FNode->doc, X(text.toUtf8()));
  xmlNodeSetContent(FNode, escaped);
  xmlFree(escaped);
}

// No declaration is written, and SerialiseUtf8 keeps non-ASCII characters as they are instead of
// writing references.
QString XmlElement::XmlText() const { return QString::fromUtf8(SerialiseUtf8(FNode, XML_SAVE_NO_DECL)); }
