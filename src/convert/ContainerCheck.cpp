#include "convert/ContainerCheck.h"

#include "common/Error.h"
#include "docformat/XMLSign.h"

#include <QFileInfo>

namespace {

TItemCheck Different(const QString& reason) { return {TItemCheck::icDifferent, reason}; }

// The body as serialised, without the signature attribute.
QByteArray UnsignedBytes(XmlDocument& document) {
  if (XmlElement root = document.Root()) root.RemoveAttribute(TXmlSign::kSignAttribute);
  return document.ToBytes();
}

}  // namespace

QString ConversionOriginator() { return QStringLiteral("kvd_converter"); }

TItemCheck TExpectedContainer::Check(const QString& path) {
  if (!QFileInfo(path).isFile()) return {};
  TKVFX actual;
  try {
    actual.LoadForComparison(path);  // verifies the signature
  } catch (...) {
    return Different(DescribeCurrentException());
  }
  // What saving this container would write, read back as loading reads it.
  TKvDocCommonProperties properties;
  LoadDocPropertiesFromStream(properties, GetPropertiesStream());
  if (properties != actual.Properties()) return Different(QStringLiteral("Свойства документа отличаются."));
  bool compressed = true;
  const QByteArray expectedBytes = GetDataStream(compressed);
  // What this conversion wrote compares byte for byte; anything else, by the serialisation of its tree.
  if (!actual.LoadedBytes().isEmpty() &&
      TXmlSign::UnsignedSerialised(expectedBytes) == TXmlSign::UnsignedSerialised(actual.LoadedBytes()))
    return {TItemCheck::icMatches, {}};
  ::XmlDocument expected = ::XmlDocument::FromBytes(expectedBytes);
  QByteArray actualBytes;
  try {
    actualBytes = UnsignedBytes(actual.XmlDocument());  // kept bytes are parsed only here
  } catch (...) {
    return Different(DescribeCurrentException());
  }
  if (UnsignedBytes(expected) != actualBytes)
    return Different(QStringLiteral("Содержимое документа отличается."));
  return {TItemCheck::icMatches, {}};
}

TItemCheck CheckFolderDescriptor(const QString& directory, const TFolderProperties& expected) {
  if (!QFileInfo(FolderPropertiesPath(directory)).isFile()) return {};
  TFolderProperties actual;
  try {
    ReadFolderProperties(directory, actual);
  } catch (...) {
    return Different(DescribeCurrentException());
  }
  if (actual != expected) return Different(QStringLiteral("Свойства папки отличаются."));
  return {TItemCheck::icMatches, {}};
}
