// A thin owning layer over libxml2 documents and non-owning views of their elements.
#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

KV_DECLARE_EXCEPTION(EDOMParseError, Exception);  // the input is not well-formed XML
KV_DECLARE_EXCEPTION(EXMLDocError, Exception);    // the document cannot be read from or saved to a file

// A view of one element; it lives as long as its document.
class XmlElement {
 public:
  XmlElement() = default;
  explicit XmlElement(_xmlNode* node) : FNode(node) {}

  bool IsNull() const { return FNode == nullptr; }
  explicit operator bool() const { return FNode != nullptr; }
  _xmlNode* Node() const { return FNode; }

  QString Name() const;
  bool HasAttribute(const QString& name) const;
  QString Attribute(const QString& name) const;  // absent: empty
  void SetAttribute(const QString& name, const QString& value);
  void RemoveAttribute(const QString& name);

  std::vector<XmlElement> ChildElements() const;
  XmlElement FirstChildElement(const QString& name = {}) const;  // empty name: any element
  XmlElement AppendChild(const QString& name);
  QString Text() const;
  void SetText(const QString& text);

  // The element with its attributes and content, serialised.
  QString XmlText() const;

 private:
  _xmlNode* FNode = nullptr;
};

class XmlDocument {
 public:
  // A new empty document; raises EWrongMSXML when the parser cannot create one.
  explicit XmlDocument(const QString& version = QStringLiteral("1.0"));
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;

  // Encoding comes from the byte-order mark or the declaration. Never touches the network or external
  // entities; malformed input raises EDOMParseError with the parser's message.
  static XmlDocument FromBytes(const QByteArray& bytes);
  static XmlDocument FromFile(const QString& path);

  // In the declared encoding; UTF-8 and no encoding in the declaration when none is declared.
  QByteArray ToBytes() const;
  void SaveToFile(const QString& path) const;

  XmlElement Root() const;
  // The root element is the only node at the top level (no DTD, comment or processing instruction
  // beside it), so that ToBytes() is the declaration, the root and a line break.
  bool RootStandsAlone() const;
  XmlElement SetRoot(const QString& name);  // replaces any root element
  QString Encoding() const;                 // as declared; empty when none
  void SetEncoding(const QString& encoding);

  _xmlDoc* Doc() const { return FDoc.get(); }

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  explicit XmlDocument(_xmlDoc* doc);
  std::unique_ptr<_xmlDoc, Free> FDoc;
};
