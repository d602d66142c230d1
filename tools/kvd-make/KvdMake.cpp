// kvd-make [--seed N] DESCRIPTION.json OUTPUT.kvd: builds a legacy database from a JSON description through
// the database layer's own operations. Identifiers not given come from the seed, and the clock is fixed, so
// the same input gives the same database.
#include "ItemDescription.h"

#include "common/ProgramVersion.h"
#include "legacydb/KVStorage.h"
#include "legacydb/KvDBase.h"
#include "legacydb/KvSettings.h"
#include "legacydb/StorageIO.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

// Noon of 1 January 2020: the date of everything the description leaves undated.
constexpr TDateTime kFixedNow = 43831.5;

// Raised for failures while building. The message begins with the item's JSON path or a file name.
KV_DECLARE_EXCEPTION(EBuildFailure, Exception);

// Any non-zero result becomes an exception. The result is cast to uint32 so a negative code prints
// as two's complement: -1 prints as 0xFFFFFFFF.
void Check(int result, const QString& path, const QString& what) {
  if (result != 0)
    throw EBuildFailure(QStringLiteral("%1: %2 failed with code 0x%3")
                            .arg(path, what, QString::number(uint32_t(result), 16).toUpper()));
}

// Produces 30-digit upper-case hex ids, taking each digit from the low four bits of one draw. Ids
// already taken are skipped, and each id returned is added to the taken set. With the same seed
// and the same explicit ids, the sequence repeats, because mt19937_64 is fully specified by the
// standard.
class TSeededIDs {
 public:
  TSeededIDs(uint64_t seed, QSet<QString> taken) : FRandom(seed), FTaken(std::move(taken)) {}
  QString Next() {
    for (;;) {
      QString id;
      while (id.size() < 30) id += QString::number(FRandom() & 0xF, 16).toUpper();
      if (!FTaken.contains(id)) {
        FTaken.insert(id);
        return id;
      }
    }
  }

 private:
  std::mt19937_64 FRandom;
  QSet<QString> FTaken;
};

// Gathers the explicit ids of the whole tree before any generation starts. This way a generated id
// cannot match an explicit id that appears later in the tree.
void CollectIDs(const std::vector<TItemDescription>& items, QSet<QString>& ids) {
  for (const TItemDescription& item : items) {
    if (!item.Id.isEmpty()) ids.insert(item.Id);
    CollectIDs(item.Children, ids);
  }
}

// Starts from the document's current properties. Dates and region change only when the description
// gives them. Locnum, regnum and comment are always assigned, so if they are left out they are
// written as empty.
void ApplyProperties(const TItemDescription& item, TKVDBaseDocument* doc) {
  TLorvaStorageItemProperty p = doc->ToItemProperty();
  p.IndNum = item.LocNum;
  p.RegNum = item.RegNum;
  p.Comment = item.Comment;
  if (item.Created) p.DateCreate = *item.Created;
  if (item.Changed) p.DateChange = *item.Changed;
  if (item.Region) {
    p.RegionID = item.Region->Id;
    p.RegionIDStr = item.Region->Name;
    p.ZoneID1 = item.Region->Zone1;
    p.ZoneID1Str = item.Region->Zone1Name;
    p.ZoneID2 = item.Region->Zone2;
    p.ZoneID2Str = item.Region->Zone2Name;
    p.RegK = item.Region->K;
  }
  Check(doc->UpdatePropertyDataEx(p), item.Path, QStringLiteral("writing the properties"));
}

// Keeps the first half, rounded down: 7 bytes keep 3, and 1 byte keeps none.
QByteArray Halved(const QByteArray& bytes) { return bytes.left(std::max<qsizetype>(0, bytes.size() / 2)); }

// Gives the item exactly the property streams its layout names (run after its children, whose creation
// refreshes the parent's "PropertiesEx").
void ApplyLayout(const TItemDescription& item, TKVDBaseDocument* doc) {
  // The three property streams are deleted first so the item ends up with exactly the streams in
  // the list. The None layout leaves it with none. OldEx4 falls through, so it gets the Ex stream
  // plus Properties and RegionInfo.
  TKVStorageCursor* cursor = doc->StorageCursor();
  const TLorvaStorageItemProperty p = doc->ToItemProperty();
  std::vector<std::pair<QString, QByteArray>> streams;
  switch (item.Layout) {
    case TPropertyLayout::Ex4:
      streams = {{kPropertiesExStream, EncodeItemPropertiesEx(p, 4)}};
      break;
    case TPropertyLayout::Ex3:
      streams = {{kPropertiesExStream, EncodeItemPropertiesEx(p, 3)}};
      break;
    case TPropertyLayout::Ex1:
      streams = {{kPropertiesExStream, EncodeItemPropertiesEx(p, 1)}};
      break;
    case TPropertyLayout::Ex5:
      streams = {{kPropertiesExStream, EncodeItemPropertiesEx(p, 5)}};
      break;
    case TPropertyLayout::OldEx4:
      streams = {{kPropertiesExStream, EncodeItemPropertiesEx(p, 4)}};
      [[fallthrough]];
    case TPropertyLayout::Old: {
      // WriteItemProperties is handed a separate copy, so p stays as read for WriteRegionInfo on
      // the next line.
      TLorvaStorageItemProperty copy = p;
      streams.push_back({kPropertiesStream, WriteItemProperties(copy, false)});
      streams.push_back({kRegionInfoStream, WriteRegionInfo(p)});
      break;
    }
    case TPropertyLayout::None:
      break;
  }
  for (const QString& name : {kPropertiesStream, kRegionInfoStream, kPropertiesExStream})
    if (cursor->StreamExists(name))
      Check(cursor->DeleteStream(name), item.Path, QStringLiteral("removing ") + name);
  for (auto& [name, bytes] : streams) {
    // truncate-properties halves every stream the layout writes, and the None layout has nothing
    // to halve.
    if (item.Damage == TItemDamage::TruncateProperties) bytes = Halved(bytes);
    Check(ReplaceStream(cursor, name, bytes), item.Path, QStringLiteral("writing ") + name);
  }
}

// Creates the description tree depth-first, placing each item under the document built for its
// parent.
class TBuilder {
 public:
  TBuilder(TKVDBase& base, TSeededIDs& ids) : FBase(base), FIDs(ids) {}

  void Build(const std::vector<TItemDescription>& items, TKVDBaseDocument* parent) {
    for (const TItemDescription& item : items) {
      TKVDBaseDocument* doc = nullptr;
      // Uses the item's explicit id, or else the next id from the seeded generator shared with the
      // base.
      const QString id = item.Id.isEmpty() ? FIDs.Next() : item.Id;
      try {
        Check(parent->CreateDocument(item.Kind, item.Description, doc, id, item.KindByName), item.Path,
              QStringLiteral("creating the item"));
      } catch (const KVDBaseException& e) {
        throw EBuildFailure(item.Path + QStringLiteral(": ") + e.Message());
      }
      ApplyProperties(item, doc);
      if (item.Body) {
        const QByteArray body = item.Damage == TItemDamage::TruncateData ? Halved(*item.Body) : *item.Body;
        // Straight into the item's stream: WriteDocument commits the whole file each time, and the database
        // is committed once at the end.
        Check(ReplaceStream(doc->StorageCursor(), kDataStream, body), item.Path,
              QStringLiteral("writing the body"));
      }
      // Children are built before ApplyLayout, and moving an item to the recycle bin comes last,
      // after its children and streams are written.
      Build(item.Children, doc);
      ApplyLayout(item, doc);
      if (item.Deleted)
        Check(doc->DeleteToBin(kLocalUserID), item.Path, QStringLiteral("moving to the recycle bin"));
    }
  }

 private:
  TKVDBase& FBase;
  TSeededIDs& FIDs;
};

// Prints one prefixed line to stderr and returns exit code 1, which is used for every build
// failure.
int Fail(const QString& message) {
  std::fprintf(stderr, "kvd-make: %s\n", qPrintable(message));
  return 1;
}

// Exit code 2 marks a wrong command line, as opposed to a failed build.
int Usage() {
  std::fprintf(stderr, "usage: kvd-make [--seed N] DESCRIPTION.json OUTPUT.kvd\n");
  return 2;
}

QJsonObject ReadDescription(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EBuildFailure(fileName + QStringLiteral(": ") + file.errorString());
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
  // A null document means parsing failed. The message gives Qt's error text and the byte offset
  // where it happened.
  if (json.isNull())
    throw EBuildFailure(
        QStringLiteral("%1: %2 at offset %3").arg(fileName, error.errorString()).arg(error.offset));
  if (!json.isObject())
    throw EBuildFailure(fileName + QStringLiteral(": the description must be a JSON object"));
  return json.object();
}

// Builds into a temporary file beside the output and renames it into place, so a failure leaves no output.
void MakeDatabase(const std::vector<TItemDescription>& items, uint64_t seed, const QString& output) {
  // The explicit ids go into the generator's taken set before any id is generated.
  QSet<QString> explicitIDs;
  CollectIDs(items, explicitIDs);
  TSeededIDs ids(seed, explicitIDs);

  // The temporary folder sits beside the output, so the final rename stays inside one folder.
  // QTemporaryDir deletes the folder when it goes out of scope, on success and on an exception
  // alike.
  QTemporaryDir work(QFileInfo(output).absolutePath() + QStringLiteral("/.kvd-make-XXXXXX"));
  if (!work.isValid())
    throw EBuildFailure(output + QStringLiteral(": cannot create a temporary folder beside it"));
  const QString building = work.filePath(QStringLiteral("building.kvd"));
  TKVSettings settings(work.filePath(QStringLiteral("settings")));
  settings.SetByIndex(1, building);
  TKVDBase base(true, kClientLocal);
  base.SetAccessSettings(&settings);
  // Ids and times that the database layer makes itself also come from the seed and the fixed
  // clock. Routing FNewID through the same generator keeps those ids away from the explicit ones.
  base.FNewID = [&ids] { return ids.Next(); };
  base.FNow = [] { return kFixedNow; };
  Check(base.CreateNewDBase(false), output, QStringLiteral("creating the database"));
  TBuilder(base, ids).Build(items, base.Root());
  // The whole database is committed once, here, and the file is closed before it is moved.
  Check(base.FlushBuffers(), output, QStringLiteral("committing the database"));
  base.CloseFile();
  // An existing output is removed first because QFile::rename does not overwrite its destination.
  QFile::remove(output);
  if (!QFile::rename(building, output)) throw EBuildFailure(output + QStringLiteral(": cannot be written"));
}

}  // namespace

// "--seed N" is only recognised as the first two arguments. If N is not an unsigned number, the
// usage text is printed. Without it the seed is 0. Exit codes are 0 on success, 1 when the build
// fails and 2 for bad usage.
int main(int argc, char** argv) {
  if (PrintVersionIfAsked(QStringLiteral("kvd-make"), argc, argv)) return 0;
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  uint64_t seed = 0;
  if (args.size() >= 2 && args[0] == u"--seed") {
    bool ok = false;
    seed = args[1].toULongLong(&ok);
    if (!ok) return Usage();
    args = args.mid(2);
  }
  if (args.size() != 2) return Usage();
  try {
    const QJsonObject description = ReadDescription(args[0]);
    const std::vector<TItemDescription> items =
        ParseDatabaseDescription(description, QFileInfo(args[0]).absoluteDir());
    MakeDatabase(items, seed, args[1]);
  } catch (const Exception& e) {
    return Fail(e.Message());
  }
  return 0;
}
