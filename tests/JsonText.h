// JSON written inline in tests.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Records a non-fatal failure showing the JSON when it does not parse or is not an object, and
// then returns an empty object.
inline QJsonObject JsonObjectOf(const char* json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  EXPECT_TRUE(document.isObject()) << json;
  return document.object();
}
