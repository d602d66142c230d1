// Text-level editing of decoded document XML: the Properties line after the Document start tag, and
// DocLink targets re-pointed at the new containers or marked invalid.
#pragma once

#include "docformat/KvDocProperties.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Given a legacy element name, the new container path of the first item stored under it.
using TLinkTargetLookup = std::function<std::optional<QString>(const QString& elementName)>;

// Rewrites xml in place. The encoding follows the byte-order mark (UTF-8, UTF-16 LE/BE) or, without one,
// is the ANSI code page; the result is written back in the same encoding, every line ended by CR LF.
void RewriteDocumentXml(QByteArray& xml, const TKvDocCommonPropertiesAttribs& attribs,
                        const TLinkTargetLookup& linkTarget);
