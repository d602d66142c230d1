/*
 * Turns the JSON description into a tree of TItemDescription values and checks every field before
 * anything is built. ParseDatabaseDescription hands the "items" array to ParseChildren.
 * ParseChildren calls ParseItem for each element, and ParseItem recurses through "children",
 * passing its own kind as the parent kind. Each helper receives the JSON path of the value it
 * reads and extends it, as in items[0].children[2].kind. Fault puts that path at the front of
 * every EItemDescription message. Parsing stops at the first fault: an unknown key, a wrong type,
 * an out-of-range number or text windows-1251 cannot hold.
 */
#include "ItemDescription.h"

#include "bodywriter/BodyWriter.h"
#include "common/CodePage.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

// The position in this list is the kind number. Entry 0 is empty, so no name gives kind 0, and the
// empty string is refused because its index is 0. Names cover kinds 1 to 11, while the numeric
// form also accepts 0 and 12.
const QStringList kKindNames = {QString(),
                                QStringLiteral("folder"),
                                QStringLiteral("construction"),
                                QStringLiteral("stage"),
                                QStringLiteral("substage"),
                                QStringLiteral("object"),
                                QStringLiteral("lorva"),
                                QStringLiteral("objlorva"),
                                QStringLiteral("conscalc"),
                                QStringLiteral("cennik"),
                                QStringLiteral("indexes"),
                                QStringLiteral("ressummary")};

// Because this never returns, ParseDamage and ParseBody can end on a call to it without a return
// statement.
[[noreturn]] void Fault(const QString& path, const QString& what) {
  throw EItemDescription(path + QStringLiteral(": ") + what);
}

// An empty parent path gives the bare key, so ("", "items") is "items" and ("items[0]", "id") is
// "items[0].id". Element gives ("items", 2) as "items[2]".
QString Member(const QString& path, const QString& key) { return path.isEmpty() ? key : path + u'.' + key; }
QString Element(const QString& path, qsizetype index) { return path + u'[' + QString::number(index) + u']'; }

// Stops at the first key not in the known list and names that key's full path in the message.
void CheckKnownKeys(const QJsonObject& object, const QString& path, const QStringList& known) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!known.contains(it.key())) Fault(Member(path, it.key()), QStringLiteral("unknown field"));
}

QJsonObject ObjectAt(const QJsonValue& value, const QString& path) {
  if (!value.isObject()) Fault(path, QStringLiteral("must be an object"));
  return value.toObject();
}

// A text that windows-1251 cannot hold would be stored with '?' in its place: refuse it instead.
QString Text(const QJsonObject& object, const QString& key, const QString& path) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) return {};
  if (!value.isString()) Fault(Member(path, key), QStringLiteral("must be a string"));
  const QString text = value.toString();
  if (FromAnsi(ToAnsi(text)) != text)
    Fault(Member(path, key), QStringLiteral("has characters windows-1251 cannot hold"));
  if (text.size() > 32767) Fault(Member(path, key), QStringLiteral("is longer than 32767 characters"));
  return text;
}

// An absent key gives 0 even when min is above 0. The NaN default makes every non-number fail the
// whole-number test, so 3.5, "7" and 256 (with max 255) are all refused.
int64_t Integer(const QJsonObject& object, const QString& key, const QString& path, int64_t min,
                int64_t max) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) return 0;
  const double number = value.toDouble(std::nan(""));
  if (!value.isDouble() || number != std::floor(number) || number < double(min) || number > double(max))
    Fault(Member(path, key), QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
  return int64_t(number);
}

// The local-time test refuses any zone: "2019-03-01T10:00:00Z" parses as UTC and "...+03:00"
// parses with an offset, so both fail. A non-string value turns into an empty string, which does
// not parse.
std::optional<TDateTime> Date(const QJsonObject& object, const QString& key, const QString& path) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) return std::nullopt;
  const QDateTime moment = QDateTime::fromString(value.toString(), Qt::ISODate);
  if (!value.isString() || !moment.isValid() || moment.timeSpec() != Qt::LocalTime)
    Fault(Member(path, key), QStringLiteral("must be a local date-time like 2019-03-01T10:00:00"));
  return ToDateTime(moment);
}

// A kind given by name is later checked against its parent. A kind given as a number skips that
// check, and 0 can only be given this way.
void ParseKind(const QJsonValue& value, const QString& path, TItemDescription& item) {
  if (value.isString()) {
    const qsizetype kind = kKindNames.indexOf(value.toString());
    if (kind <= 0) Fault(path, QStringLiteral("unknown kind \"%1\"").arg(value.toString()));
    item.Kind = TLorvaStorageItemType(kind);
    item.KindByName = true;
    return;
  }
  const double number = value.toDouble(-1);
  if (!value.isDouble() || number != std::floor(number) || number < 0 || number > 12)
    Fault(path, QStringLiteral("must be a kind name or a number from 0 to 12"));
  item.Kind = TLorvaStorageItemType(number);
  item.KindByName = false;
}

// Any missing field keeps its zero or empty default. K is stored in ten-thousandths and rounded to
// the nearest count, so 1.25 becomes 12500.
TItemRegion ParseRegion(const QJsonObject& object, const QString& path) {
  CheckKnownKeys(
      object, path,
      {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("zone1"), QStringLiteral("zone1name"),
       QStringLiteral("zone2"), QStringLiteral("zone2name"), QStringLiteral("k")});
  TItemRegion region;
  region.Id = int32_t(Integer(object, QStringLiteral("id"), path, INT32_MIN, INT32_MAX));
  region.Name = Text(object, QStringLiteral("name"), path);
  region.Zone1 = uint8_t(Integer(object, QStringLiteral("zone1"), path, 0, 255));
  region.Zone1Name = Text(object, QStringLiteral("zone1name"), path);
  region.Zone2 = uint8_t(Integer(object, QStringLiteral("zone2"), path, 0, 255));
  region.Zone2Name = Text(object, QStringLiteral("zone2name"), path);
  const QJsonValue k = object.value(QStringLiteral("k"));
  if (!k.isUndefined()) {
    // "RegionInfo" keeps the coefficient as an unsigned 32-bit count of ten-thousandths.
    if (!k.isDouble() || k.toDouble() < 0 || k.toDouble() * 10000 > 4294967295.0)
      Fault(Member(path, QStringLiteral("k")), QStringLiteral("must be a number from 0 to 429496.7295"));
    region.K = std::llround(k.toDouble() * 10000);
  }
  return region;
}

// The returned value is the index cast to TPropertyLayout, so this list must stay in the enum's
// order. For example, "old+ex4" is index 4, which is OldEx4.
TPropertyLayout ParseLayout(const QJsonValue& value, const QString& path) {
  static const QStringList names = {QStringLiteral("ex4"), QStringLiteral("ex3"),     QStringLiteral("ex1"),
                                    QStringLiteral("old"), QStringLiteral("old+ex4"), QStringLiteral("none"),
                                    QStringLiteral("ex5")};
  const qsizetype index = names.indexOf(value.toString());
  if (!value.isString() || index < 0) Fault(path, QStringLiteral("must be one of ") + names.join(u", "));
  return TPropertyLayout(index);
}

// Only the two exact strings are accepted. An item with no "damage" key keeps the struct default
// None.
TItemDamage ParseDamage(const QJsonValue& value, const QString& path) {
  if (value == QJsonValue(QStringLiteral("truncate-properties"))) return TItemDamage::TruncateProperties;
  if (value == QJsonValue(QStringLiteral("truncate-data"))) return TItemDamage::TruncateData;
  Fault(path, QStringLiteral("must be \"truncate-properties\" or \"truncate-data\""));
}

// Exactly one key is allowed. "base64" uses strict decoding. "file" is resolved against the
// description's folder and read whole. "empty": true gives a present but zero-length body, which
// is not the same as having no body. For "document", errors from BuildLegacyBody get this path in
// front: a message that starts with ':' is joined directly, and any other message is joined with
// '.', as in items[0].body.document.paragraphs[1]: ...
QByteArray ParseBody(const QJsonObject& body, const QString& path, const QDir& baseDir) {
  if (body.size() != 1) Fault(path, QStringLiteral("must have exactly one of base64, file, empty, document"));
  const QString key = body.begin().key();
  const QJsonValue value = body.begin().value();
  const QString at = Member(path, key);
  if (key == u"base64") {
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!value.isString() || !decoded) Fault(at, QStringLiteral("must be base64 text"));
    return *decoded;
  }
  if (key == u"file") {
    QFile file(baseDir.filePath(value.toString()));
    if (!value.isString() || value.toString().isEmpty()) Fault(at, QStringLiteral("must be a file name"));
    if (!file.open(QIODevice::ReadOnly))
      Fault(at, file.fileName() + QStringLiteral(": ") + file.errorString());
    return file.readAll();
  }
  if (key == u"empty") {
    if (value != QJsonValue(true)) Fault(at, QStringLiteral("must be true"));
    return QByteArray();
  }
  if (key == u"document") {
    try {
      return BuildLegacyBody(ObjectAt(value, at));
    } catch (const EBodyDescription& e) {
      const QString& message = e.Message();
      throw EItemDescription(message.startsWith(u':') ? at + message : at + u'.' + message);
    }
  }
  Fault(at, QStringLiteral("unknown field"));
}

TItemDescription ParseItem(const QJsonObject& object, const QString& path, TLorvaStorageItemType parentKind,
                           const QDir& baseDir);

// Ids are compared only among siblings, and an item without an id is never compared. A repeated id
// is reported after that child has been parsed, under the child's own path.
void ParseChildren(const QJsonValue& value, const QString& path, TLorvaStorageItemType parentKind,
                   const QDir& baseDir, std::vector<TItemDescription>& children) {
  if (!value.isArray()) Fault(path, QStringLiteral("must be an array"));
  const QJsonArray array = value.toArray();
  QSet<QString> ids;
  for (qsizetype i = 0; i < array.size(); ++i) {
    const QString at = Element(path, i);
    children.push_back(ParseItem(ObjectAt(array[i], at), at, parentKind, baseDir));
    const QString& id = children.back().Id;
    if (!id.isEmpty() && ids.contains(id))
      Fault(Member(at, QStringLiteral("id")), QStringLiteral("repeats a sibling's id"));
    ids.insert(id);
  }
}

// Fields are read in a fixed order. Kind comes first, because the parent check and the body check
// both depend on it. Layout is read after region so the range of the region id can be checked
// against it. When "layout" is absent, the struct default Ex4 applies.
TItemDescription ParseItem(const QJsonObject& object, const QString& path, TLorvaStorageItemType parentKind,
                           const QDir& baseDir) {
  CheckKnownKeys(object, path,
                 {QStringLiteral("kind"), QStringLiteral("id"), QStringLiteral("description"),
                  QStringLiteral("locnum"), QStringLiteral("regnum"), QStringLiteral("comment"),
                  QStringLiteral("created"), QStringLiteral("changed"), QStringLiteral("region"),
                  QStringLiteral("layout"), QStringLiteral("damage"), QStringLiteral("deleted"),
                  QStringLiteral("body"), QStringLiteral("children")});
  TItemDescription item;
  item.Path = path;
  if (!object.contains(QStringLiteral("kind")))
    Fault(Member(path, QStringLiteral("kind")), QStringLiteral("is missing"));
  ParseKind(object.value(QStringLiteral("kind")), Member(path, QStringLiteral("kind")), item);
  // This check only applies when the kind was given by name. A numeric kind lets the description
  // place any kind under any parent.
  if (item.KindByName && !IsAllowedChildKind(parentKind, item.Kind))
    Fault(Member(path, QStringLiteral("kind")),
          QStringLiteral(
              "\"%1\" may not stand inside an item of kind %2 (give the kind as a number to force it)")
              .arg(kKindNames[item.Kind])
              .arg(parentKind));
  // A non-string id becomes an empty string, which does not match the pattern, so non-strings are
  // refused here too.
  if (object.contains(QStringLiteral("id"))) {
    static const QRegularExpression idPattern(QStringLiteral("^[0-9A-F]{30}$"));
    item.Id = object.value(QStringLiteral("id")).toString();
    if (!idPattern.match(item.Id).hasMatch())
      Fault(Member(path, QStringLiteral("id")), QStringLiteral("must be 30 upper-case hex digits"));
  }
  item.Description = Text(object, QStringLiteral("description"), path);
  item.LocNum = Text(object, QStringLiteral("locnum"), path);
  item.RegNum = Text(object, QStringLiteral("regnum"), path);
  item.Comment = Text(object, QStringLiteral("comment"), path);
  item.Created = Date(object, QStringLiteral("created"), path);
  item.Changed = Date(object, QStringLiteral("changed"), path);
  if (object.contains(QStringLiteral("region")))
    item.Region =
        ParseRegion(ObjectAt(object.value(QStringLiteral("region")), Member(path, QStringLiteral("region"))),
                    Member(path, QStringLiteral("region")));
  if (object.contains(QStringLiteral("layout")))
    item.Layout = ParseLayout(object.value(QStringLiteral("layout")), Member(path, QStringLiteral("layout")));
  // Ex3 accepts region ids 0 to 255 only, and the Old and OldEx4 layouts accept 0 to 65535. Any
  // other layout takes the full int32 range.
  if (item.Region && item.Layout == TPropertyLayout::Ex3 && (item.Region->Id < 0 || item.Region->Id > 255))
    Fault(Member(path, QStringLiteral("region.id")),
          QStringLiteral("layout ex3 holds a region from 0 to 255 only"));
  if (item.Region && (item.Layout == TPropertyLayout::Old || item.Layout == TPropertyLayout::OldEx4) &&
      (item.Region->Id < 0 || item.Region->Id > 65535))
    Fault(Member(path, QStringLiteral("region.id")),
          QStringLiteral("layout old holds a region from 0 to 65535 only"));
  if (object.contains(QStringLiteral("damage")))
    item.Damage = ParseDamage(object.value(QStringLiteral("damage")), Member(path, QStringLiteral("damage")));
  const QJsonValue deleted = object.value(QStringLiteral("deleted"));
  if (!deleted.isUndefined() && !deleted.isBool())
    Fault(Member(path, QStringLiteral("deleted")), QStringLiteral("must be true or false"));
  // An absent "deleted" key means false.
  item.Deleted = deleted.toBool(false);
  if (object.contains(QStringLiteral("body"))) {
    const QString at = Member(path, QStringLiteral("body"));
    // A container kind given by name may not have a body. The same kind given as a number may
    // still take one.
    if (item.KindByName && IsContainerKind(item.Kind))
      Fault(at, QStringLiteral("a %1 has no body").arg(kKindNames[item.Kind]));
    item.Body = ParseBody(ObjectAt(object.value(QStringLiteral("body")), at), at, baseDir);
  }
  // "empty": true counts as a body here, so it satisfies truncate-data.
  if (item.Damage == TItemDamage::TruncateData && !item.Body)
    Fault(Member(path, QStringLiteral("damage")), QStringLiteral("truncate-data needs a body"));
  // Children are checked against this item's kind even when that kind was given as a number.
  if (object.contains(QStringLiteral("children")))
    ParseChildren(object.value(QStringLiteral("children")), Member(path, QStringLiteral("children")),
                  item.Kind, baseDir, item.Children);
  return item;
}

}  // namespace

// Only "items" is allowed at the root. Top-level items are checked as children of sitRoot.
std::vector<TItemDescription> ParseDatabaseDescription(const QJsonObject& root, const QDir& baseDir) {
  CheckKnownKeys(root, QString(), {QStringLiteral("items")});
  std::vector<TItemDescription> items;
  if (!root.contains(QStringLiteral("items"))) Fault(QStringLiteral("items"), QStringLiteral("is missing"));
  ParseChildren(root.value(QStringLiteral("items")), QStringLiteral("items"), sitRoot, baseDir, items);
  return items;
}
