// The JSON description of a legacy database, checked whole before anything is written.
#pragma once

#include "common/Error.h"
#include "legacydb/KvLorvaStorageTypes.h"

#include <QByteArray>
#include <QDir>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// A fault of the description; the message starts with the JSON path of the fault.
KV_DECLARE_EXCEPTION(EItemDescription, Exception);

enum class TPropertyLayout { Ex4, Ex3, Ex1, Old, OldEx4, None, Ex5 };
enum class TItemDamage { None, TruncateProperties, TruncateData };

struct TItemRegion {
  int32_t Id = 0;
  QString Name;
  uint8_t Zone1 = 0;
  QString Zone1Name;
  uint8_t Zone2 = 0;
  QString Zone2Name;
  TCurrency K = 0;
};

struct TItemDescription {
  QString Path;  // JSON path, for messages
  TLorvaStorageItemType Kind = 0;
  bool KindByName = true;
  QString Id;  // empty: derived from the seed
  QString Description, LocNum, RegNum, Comment;
  std::optional<TDateTime> Created, Changed;
  std::optional<TItemRegion> Region;
  TPropertyLayout Layout = TPropertyLayout::Ex4;
  TItemDamage Damage = TItemDamage::None;
  bool Deleted = false;
  std::optional<QByteArray> Body;
  std::vector<TItemDescription> Children;
};

// Parses and checks the "items" of the description; relative body files are read from baseDir.
std::vector<TItemDescription> ParseDatabaseDescription(const QJsonObject& root, const QDir& baseDir);
