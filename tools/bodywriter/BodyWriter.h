// Builds a legacy document body (docs/legacy-body-format.md) from a JSON document description.
#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QJsonObject>

// The description is not a valid document; the message starts with the JSON path of the fault.
KV_DECLARE_EXCEPTION(EBodyDescription, Exception);

// {"title": "…", "kind": 6, "chapters": [{"name": "…", "positions": [{"code": "…", "name": "…",
//  "unit": "…", "qty": 2.5, "price": 1200.0}]}], "links": ["30 upper-case hex digits", …]}
// "kind" (legacy document kind 6 to 11, default 6), "links", "positions", "code" and "unit" are optional.
QByteArray BuildLegacyBody(const QJsonObject& document);
