/*
 * Exercises the legacy database layer on real compound files in a temporary folder: creating and
 * reopening a base, listing it with ScanData, walking it, opening elements by raw path, reading
 * bodies, the recycle bin, decoding and failure reporting of property streams, and the names made
 * for the file system and for display. The fixture points settings entry 1 at the database file,
 * and every base it makes reads that entry to find the file. Content comes from BuildSample
 * through the database layer or from WriteRaw through storage cursors, and some tests then edit
 * the file through cfb to plant damage. Writers live in inner scopes so later checks read what
 * reached the file, and lock counts and elements in memory show that walks give back what they
 * load.
 */
#include "legacydb/KVStorage.h"
#include "legacydb/KvDBase.h"
#include "legacydb/KvSettings.h"
#include "legacydb/StorageIO.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <algorithm>

namespace {

// Element names are thirty copies of one digit, e.g. Id('5') is thirty '5' characters, so sibling
// order by identifier follows the digit.
QString Id(char digit) { return QString(30, QChar::fromLatin1(digit)); }

// An empty result on a failed open makes a hash comparison fail rather than stop the test.
QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class DBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    FSettings = std::make_unique<TKVSettings>(FDir.filePath(QStringLiteral("settings")));
    // Entry 1 holds the database path that bases made by NewBase open; one test rewrites it to
    // check a blank path.
    FSettings->SetByIndex(1, DbPath());
  }

  QString DbPath() const { return FDir.filePath(QStringLiteral("UserDB.kvd")); }

  std::unique_ptr<TKVDBase> NewBase() {
    // The base is not open yet; callers choose CreateNewDBase, OpenFile or OpenPath.
    auto base = std::make_unique<TKVDBase>(true, kClientLocal);
    base->SetAccessSettings(FSettings.get());
    return base;
  }

  std::unique_ptr<TKVDBase> OpenBase() {
    auto base = NewBase();
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function returning a
    // value; on failure the unopened base still comes back.
    EXPECT_EQ(base->OpenFile(false), 0);
    return base;
  }

  // Writes a database straight through the storage cursors, for layouts the database layer never makes.
  void WriteRaw(const std::function<void(TKVStorageCursor* root)>& fill) {
    TKVStorage storage;
    TKVStorageCursor* root = nullptr;
    // Fatal assertions here and in AddItem only leave the current function or lambda, so a failed
    // step stops filling but the test goes on to its own checks.
    ASSERT_EQ(storage.OpenFile(DbPath(), true, root), 0);
    fill(root);
    // Without the flush the cursors' writes are not in the file the base opens next.
    ASSERT_EQ(root->FlushBuffer(), 0);
  }

  static void AddItem(TKVStorageCursor* parent, const QString& id,
                      const std::vector<std::pair<QString, QByteArray>>& streams) {
    TKVStorageCursor* cursor = nullptr;
    // With an empty stream list the item is a storage holding no streams at all.
    ASSERT_EQ(parent->CreateStorage(id, cursor), 0);
    for (const auto& [name, bytes] : streams) ASSERT_EQ(cursor->WriteStream(name, bytes), 0);
  }

  static TKVDBaseDocument* Create(TKVDBaseDocument* parent, TLorvaStorageItemType kind,
                                  const QString& description, const QString& id) {
    TKVDBaseDocument* doc = nullptr;
    // Gives null when creation fails, so a later use shows which step broke.
    EXPECT_EQ(parent->CreateDocument(kind, description, doc, id), 0);
    return doc;
  }

  // F "Папка" (2) > C "Стройка: 1" (5) > { O "Объект" (6) > L "Смета" (7, body), K "Расчёт" (9, calc) };
  // G "Вторая" (1).
  void BuildSample() {
    auto base = NewBase();
    ASSERT_EQ(base->CreateNewDBase(false), 0);
    TKVDBaseDocument* f = Create(base->Root(), sitFolder, QStringLiteral("Папка"), Id('2'));
    TKVDBaseDocument* c = Create(f, sitConstruction, QStringLiteral("Стройка: 1"), Id('5'));
    Create(c, sitConsCalc, QStringLiteral("Расчёт"), Id('9'));
    TKVDBaseDocument* o = Create(c, sitObject, QStringLiteral("Объект"), Id('6'));
    Create(o, sitLorva, QStringLiteral("Смета"), Id('7'));
    ASSERT_EQ(o->WriteDocument(Id('7'), QByteArray("BODY\0bytes", 10)), 0);
    Create(base->Root(), sitFolder, QStringLiteral("Вторая"), Id('1'));
    ASSERT_EQ(base->FlushBuffers(), 0);
  }

  QString Path(std::initializer_list<char> ids) const {
    QString path;
    // Each id adds a backslash and its thirty characters, e.g. {'2','5'} gives a backslash, thirty
    // '2', a backslash, thirty '5'; an empty list gives the empty path ScanData uses for the root.
    for (char id : ids) path += u'\\' + Id(id);
    return path;
  }

  QTemporaryDir FDir;
  std::unique_ptr<TKVSettings> FSettings;
};

TEST_F(DBaseTest, EmptyDatabaseListsOnlyTheRoot) {
  {
    auto base = NewBase();
    ASSERT_EQ(base->CreateNewDBase(false), 0);
    ASSERT_EQ(base->FlushBuffers(), 0);
  }
  auto base = OpenBase();
  QStringList scan;
  // The root is listed as the empty path even in an empty base.
  EXPECT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  EXPECT_EQ(scan, QStringList{QString()});
  EXPECT_TRUE(base->IsDBaseEmpty());
  // Without output lists ScanData on an empty base returns 1 instead of 0.
  EXPECT_EQ(base->ScanData(QString(), nullptr, nullptr), 1);
}

TEST_F(DBaseTest, ScanIsDepthFirstWithSiblingsInIdentifierOrder) {
  BuildSample();
  auto base = OpenBase();
  QStringList scan, alternative;
  ASSERT_EQ(base->ScanData(QString(), &scan, &alternative), 0);
  // Depth first, siblings by identifier: 6 comes before 9 although 9 was created first.
  const QStringList expected = {QString(),
                                Path({'1'}),
                                Path({'2'}),
                                Path({'2', '5'}),
                                Path({'2', '5', '6'}),
                                Path({'2', '5', '6', '7'}),
                                Path({'2', '5', '9'})};
  EXPECT_EQ(scan, expected);
  ASSERT_EQ(alternative.size(), expected.size());
  for (qsizetype i = 0; i < expected.size(); ++i)
    EXPECT_EQ(alternative[i].count(u'\\'), expected[i].count(u'\\') + 1) << i;
  EXPECT_TRUE(alternative[4].startsWith(alternative[3] + u'\\'));
  // A listing from an inner starting point needs that point loaded and names paths below it.
  QStringList inner;
  // The result is relative to the starting point, which itself appears as the empty entry.
  EXPECT_EQ(base->ScanData(Path({'2'}), &inner, nullptr), 0);
  EXPECT_EQ(inner,
            (QStringList{QString(), Path({'5'}), Path({'5', '6'}), Path({'5', '6', '7'}), Path({'5', '9'})}));
  QStringList missing;
  // A starting point that does not exist returns 1.
  EXPECT_EQ(base->ScanData(Path({'3'}), &missing, nullptr), 1);
}

TEST_F(DBaseTest, OpenElementFollowsRawPaths) {
  BuildSample();
  auto base = OpenBase();
  bool readOnly = false;
  // Without forced loading an item below an unloaded level is not found.
  EXPECT_EQ(base->OpenElement(kLocalRootName + Path({'2', '5'}), 0, readOnly, false, false), nullptr);
  TKVDBaseDocument* l =
      base->OpenElement(kLocalRootName + Path({'2', '5', '6', '7'}), 0, readOnly, false, true);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Kind(), sitLorva);
  EXPECT_EQ(l->Property().FDescription, QStringLiteral("Смета"));
  EXPECT_EQ(l->GetFullPath(), kLocalRootName + Path({'2', '5', '6', '7'}));
  // A trailing backslash names the same element, and the same object comes back rather than a new
  // one.
  EXPECT_EQ(base->OpenElement(kLocalRootName + Path({'2', '5', '6', '7'}) + u'\\', 0, readOnly, false, true),
            l);
  EXPECT_EQ(base->OpenElement(kLocalRootName + Path({'2', '5', '6', '8'}), 0, readOnly, false, true),
            nullptr);
  EXPECT_EQ(base->OpenElement(kLocalRootName + u'\\' + Id('3'), 0, readOnly, false, true), nullptr);
  // The root name alone, with or without a trailing backslash, gives the root, and nothing here
  // marks the base read-only.
  EXPECT_EQ(base->OpenElement(kLocalRootName, 0, readOnly, false, true), base->Root());
  EXPECT_EQ(base->OpenElement(kLocalRootName + u'\\', 0, readOnly, true, true), base->Root());
  EXPECT_FALSE(readOnly);
}

TEST_F(DBaseTest, ReadDocumentGivesTheBodyAndNothingForAContainer) {
  BuildSample();
  auto base = OpenBase();
  bool readOnly = false;
  TKVDBaseDocument* o = base->OpenElement(kLocalRootName + Path({'2', '5', '6'}), 0, readOnly, false, true);
  ASSERT_NE(o, nullptr);
  // The object's own level must be loaded before it can read its children's bodies.
  ASSERT_EQ(o->LoadContent(), 0);
  std::optional<QByteArray> body;
  EXPECT_EQ(o->ReadDocument(Id('7'), 0, body, readOnly), 0);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, QByteArray("BODY\0bytes", 10));
  TKVDBaseDocument* c = o->Parent();
  std::optional<QByteArray> none = QByteArray("stale");
  // Asking for a container's body succeeds but resets the optional to empty, whatever it held.
  EXPECT_EQ(c->ReadDocument(Id('6'), 0, none, readOnly), 0);
  EXPECT_FALSE(none.has_value());
  std::optional<QByteArray> untouched = QByteArray("kept");
  // A missing child returns 1 and leaves the optional as it was.
  EXPECT_EQ(c->ReadDocument(Id('8'), 0, untouched, readOnly), 1);
  EXPECT_EQ(untouched, QByteArray("kept"));
}

TEST_F(DBaseTest, RecycledSubtreeIsLeftOutOfTheScanButFoundByName) {
  BuildSample();
  {
    auto base = OpenBase();
    bool readOnly = false;
    TKVDBaseDocument* c = base->OpenElement(kLocalRootName + Path({'2', '5'}), 0, readOnly, false, true);
    ASSERT_NE(c, nullptr);
    // A second move to the bin returns kAlreadyInBin.
    EXPECT_EQ(c->DeleteToBin(kLocalUserID), 0);
    EXPECT_EQ(c->DeleteToBin(kLocalUserID), kvdb::kAlreadyInBin);
  }
  auto base = OpenBase();
  QStringList scan;
  ASSERT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  // After reopening, the recycled subtree is missing from the listing while its parent stays.
  EXPECT_EQ(scan, (QStringList{QString(), Path({'1'}), Path({'2'})}));
  bool readOnly = false;
  TKVDBaseDocument* f = base->OpenElement(kLocalRootName + Path({'2'}), 0, readOnly, false, true);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->LoadContent(), 0);
  // A lookup by name still finds the recycled item, marked deleted, and every item below it is
  // marked the same.
  TKVDBaseDocument* c = f->DocByName(Id('5'));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->Deleted());
  TKVDBaseDocument* l =
      base->OpenElement(kLocalRootName + Path({'2', '5', '6', '7'}), 0, readOnly, false, true);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->Deleted());
  QStringList below;
  // A listing that starts inside the recycled subtree returns 1.
  EXPECT_EQ(base->ScanData(Path({'2', '5'}), &below, nullptr), 1);

  TKVRecycleBinInspector* bin = base->GetRecycleBin();
  // One bin entry stands for the whole subtree moved at once.
  ASSERT_EQ(bin->Count(), 1);
  const TRecyclerItem entry = bin->GetElement(0);
  EXPECT_EQ(entry.AType, sitConstruction);
  EXPECT_EQ(entry.Description, QStringLiteral("Стройка: 1"));
  EXPECT_EQ(entry.Path, kLocalRootName + Path({'2', '5'}));
  // The subfolders are the child descriptions, each followed by "; ", in identifier order.
  EXPECT_EQ(entry.SubFolders, QStringLiteral("Объект; Расчёт; "));
  EXPECT_EQ(entry.DelOwner, SmallString(kLocalUserID));
  // An index past the last entry throws rather than giving an empty entry.
  EXPECT_THROW(bin->GetElement(1), KVRecycleBinException);
}

TEST_F(DBaseTest, RootHoldingARecyclebinStreamListsNothing) {
  WriteRaw([](TKVStorageCursor* root) {
    // A recycle-bin stream at the root makes the whole base list as nothing, not even the root.
    ASSERT_EQ(root->WriteStream(kRecyclebinStream, QByteArray(30, 'A')), 0);
    AddItem(root, Id('1'), {});
  });
  auto base = OpenBase();
  QStringList scan;
  EXPECT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  EXPECT_TRUE(scan.isEmpty());
}

TEST_F(DBaseTest, ItemWithoutPropertyStreamsIsListedWithKindZero) {
  // The item has a data stream but no property streams.
  WriteRaw([](TKVStorageCursor* root) { AddItem(root, Id('1'), {{kDataStream, "x"}}); });
  auto base = OpenBase();
  QStringList scan;
  ASSERT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  EXPECT_EQ(scan, (QStringList{QString(), Path({'1'})}));
  bool readOnly = false;
  TKVDBaseDocument* doc = base->OpenElement(kLocalRootName + Path({'1'}), 0, readOnly, false, true);
  ASSERT_NE(doc, nullptr);
  // It still loads, with a default record and the fallback file system name.
  EXPECT_EQ(doc->Property(), TLorvaStorageItemProperty());
  EXPECT_EQ(doc->GetFileSystemDescription(), QStringLiteral("Имя не задано"));
}

TEST_F(DBaseTest, PropertiesExVersionFiveLeavesTheRecordZero) {
  TLorvaStorageItemProperty p;
  p.DocType = sitFolder;
  p.FDescription = QStringLiteral("Новая версия");
  WriteRaw([&](TKVStorageCursor* root) {
    // Version 5 is not decoded, so item 1 keeps a default record, while version 4 on item 2 is
    // read.
    AddItem(root, Id('1'), {{kPropertiesExStream, EncodeItemPropertiesEx(p, 5)}});
    AddItem(root, Id('2'), {{kPropertiesExStream, EncodeItemPropertiesEx(p, 4)}});
  });
  auto base = OpenBase();
  QStringList scan;
  ASSERT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  EXPECT_EQ(scan.size(), 3);
  EXPECT_EQ(base->Root()->DocByName(Id('1'))->Property(), TLorvaStorageItemProperty());
  EXPECT_EQ(base->Root()->DocByName(Id('2'))->Property().FDescription, QStringLiteral("Новая версия"));
}

TEST_F(DBaseTest, OldPropertiesWithRegionAndAnEmptyStreamThatStopsLoading) {
  TLorvaStorageItemProperty p;
  p.DocType = sitFolder;
  p.FDescription = QStringLiteral("Старый формат");
  p.RegionID = 662;
  p.RegK = 12500;
  TLorvaStorageItemProperty ex = p;
  ex.FDescription = QStringLiteral("Новый формат");
  WriteRaw([&](TKVStorageCursor* root) {
    TLorvaStorageItemProperty copy = p;
    // Item 1 has only the old pair of streams, item 2 the old pair plus PropertiesEx, item 3 an
    // empty old stream plus PropertiesEx.
    AddItem(root, Id('1'),
            {{kPropertiesStream, WriteItemProperties(copy, false)}, {kRegionInfoStream, WriteRegionInfo(p)}});
    AddItem(root, Id('2'),
            {{kPropertiesStream, WriteItemProperties(copy, false)},
             {kRegionInfoStream, WriteRegionInfo(p)},
             {kPropertiesExStream, EncodeItemPropertiesEx(ex, 4)}});
    AddItem(root, Id('3'),
            {{kPropertiesStream, QByteArray()}, {kPropertiesExStream, EncodeItemPropertiesEx(ex, 4)}});
  });
  auto base = OpenBase();
  const TLorvaStorageItemProperty& old = base->Root()->DocByName(Id('1'))->Property();
  // The old pair gives the description and the region fields.
  EXPECT_EQ(old.FDescription, QStringLiteral("Старый формат"));
  EXPECT_EQ(old.RegionID, 662);
  EXPECT_EQ(old.RegK, 12500);
  // When PropertiesEx is present its description wins over the old one.
  EXPECT_EQ(base->Root()->DocByName(Id('2'))->Property().FDescription, QStringLiteral("Новый формат"));
  // An empty old stream stops loading before PropertiesEx is read, so item 3 keeps a default
  // record.
  EXPECT_EQ(base->Root()->DocByName(Id('3'))->Property(), TLorvaStorageItemProperty());
}

// Property streams that cannot be read whole or decoded: loading goes on and the record keeps what was
// decoded, the item keeps the failure, and a walk raises it for that item after the items before it.
// Walks the whole base, noting the element names met, and gives the exception of type E that ended the walk
// (none when it completed).
template <class E>
std::optional<E> WalkFailure(TKVDBase& base, QStringList& visited) {
  // Only exceptions of type E are caught; any other one leaves the test.
  try {
    base.Walk([&](const TKVDBaseDocument& item, int) {
      // The root comes first, under its element name.
      visited.append(item.ElemPath());
      return true;
    });
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}

// One way to damage F's property streams and what loading must make of it.
struct TPropertyDamage {
  const char* name;
  QString stream;              // the stream the failure names
  int code;                    // kStorageResult: whatever failure the compound file reports
  TLorvaStorageItemType kind;  // what the record keeps
};
// Zero marks cases where the exact failure comes from the compound file and is checked only as a
// failed cfb result.
constexpr int kStorageResult = 0;

class PropertyFailureTest : public DBaseTest, public testing::WithParamInterface<TPropertyDamage> {
 protected:
  // G (1) is sound and comes first; F (2) carries the damage.
  void BuildDamaged() {
    // The damaged item is declared a construction, so a record that decoded its first fields keeps
    // that kind.
    TLorvaStorageItemProperty p;
    p.DocType = sitConstruction;
    p.FDescription = QStringLiteral("Повреждённый");
    const QByteArray ex = EncodeItemPropertiesEx(p, 4);
    const QByteArray old = WriteItemProperties(p, false);
    const std::string name = GetParam().name;
    std::vector<std::pair<QString, QByteArray>> streams;
    // truncated-ex keeps the first 30 bytes of PropertiesEx; unreadable-ex ends up with the whole
    // stream, and the file is changed afterwards so the stream cannot be read at all.
    if (name == "truncated-ex" || name == "unreadable-ex") streams = {{kPropertiesExStream, ex.left(30)}};
    if (name == "unreadable-ex") streams = {{kPropertiesExStream, ex}};
    // newer-ex carries version 5, which the reader does not decode.
    if (name == "newer-ex") streams = {{kPropertiesExStream, EncodeItemPropertiesEx(p, 5)}};
    // truncated-old keeps half of the old Properties stream.
    if (name == "truncated-old") streams = {{kPropertiesStream, old.left(old.size() / 2)}};
    TLorvaStorageItemProperty sound;
    sound.DocType = sitFolder;
    WriteRaw([&](TKVStorageCursor* root) {
      // G (1) has a sound old stream and sorts before F, so a walk must reach it before the
      // failure.
      AddItem(root, Id('1'), {{kPropertiesStream, WriteItemProperties(sound, false)}});
      AddItem(root, Id('2'), streams);
    });
    // This edit works on the file bytes, so it comes after WriteRaw has flushed its storage and
    // let it go.
    if (name == "unreadable-ex") PointStreamPastTheEnd(kPropertiesExStream);
  }

  // The stream's first sector moves far past the end of the file: the file still opens, the stream cannot
  // be read. The name must occur once in the file.
  void PointStreamPastTheEnd(const QString& stream) {
    QFile file(DbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // In a compound file the element name opens its 128-byte directory entry, so the match found
    // below is the entry's start.
    const QByteArray utf16(reinterpret_cast<const char*>(stream.utf16()), stream.size() * 2);
    const qsizetype entry = bytes.indexOf(utf16);
    ASSERT_GE(entry, 0);
    // A second match would make the edited entry ambiguous.
    ASSERT_EQ(bytes.indexOf(utf16, entry + 1), -1);
    const uint32_t farAway = 0x00FFFF00;
    bytes.replace(entry + 116, 4, reinterpret_cast<const char*>(&farAway), 4);  // the entry's start sector
    // The file is written back from the start with the same size.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
};

TEST_P(PropertyFailureTest, LoadingGoesOnAndTheWalkRaisesForTheItem) {
  BuildDamaged();
  auto base = OpenBase();
  const TKVDBaseDocument* damaged = base->Root()->DocByName(Id('2'));
  ASSERT_NE(damaged, nullptr);
  // The record keeps what was decoded before the damage: the kind for the truncated streams,
  // nothing for a newer or unreadable one.
  EXPECT_EQ(damaged->Property().DocType, GetParam().kind);
  ASSERT_TRUE(damaged->PropertyFailure().has_value());
  // The reason begins with the stream name and ": ".
  EXPECT_TRUE(damaged->PropertyFailure()->Reason.startsWith(GetParam().stream + QStringLiteral(": ")))
      << damaged->PropertyFailure()->Reason.toStdString();
  // The sound item carries no failure.
  EXPECT_FALSE(base->Root()->DocByName(Id('1'))->PropertyFailure().has_value());

  QStringList visited;
  const std::optional<KVDBaseException> e = WalkFailure<KVDBaseException>(*base, visited);
  ASSERT_TRUE(e.has_value()) << "the walk passed the damaged item";
  // The walk meets the root and G, then raises for F instead of passing it.
  EXPECT_EQ(visited, (QStringList{kLocalRootName, Id('1')}));
  EXPECT_EQ(e->Context().Operation, kOperationReadingProperties);
  // The object is F's raw path below the root.
  EXPECT_EQ(e->Context().Object, Path({'2'}));
  EXPECT_EQ(e->Context().Reason, damaged->PropertyFailure()->Reason);
  if (GetParam().code == kStorageResult) {
    EXPECT_TRUE(cfb::Failed(e->Context().Code)) << e->Context().Code;
  } else {
    EXPECT_EQ(e->Context().Code, GetParam().code);
  }
  // The message names both the item and the reason.
  EXPECT_TRUE(e->Message().contains(Id('2'))) << e->Message().toStdString();
  EXPECT_TRUE(e->Message().contains(e->Context().Reason)) << e->Message().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyFailureTest,
    testing::Values(
        TPropertyDamage{"truncated-ex", kPropertiesExStream, kvdb::kDamagedStream, sitConstruction},
        TPropertyDamage{"newer-ex", kPropertiesExStream, kvdb::kNewerVersion, 0},
        TPropertyDamage{"truncated-old", kPropertiesStream, kvdb::kDamagedStream, sitConstruction},
        TPropertyDamage{"unreadable-ex", kPropertiesExStream, kStorageResult, 0}),
    [](const testing::TestParamInfo<TPropertyDamage>& info) {
      // googletest parameter names allow only letters, digits and underscores, so the dashes
      // become underscores.
      return QString::fromLatin1(info.param.name).replace(u'-', u'_').toStdString();
    });

// A level whose child storage cannot be opened (a name outside the code page the layer opens names in)
// cannot be listed: the walk raises the storage's exception naming that level, after the items before it,
// and frees what it loaded.
TEST_F(DBaseTest, ALevelThatCannotBeListedRaisesWithItsRawPath) {
  BuildSample();
  {
    std::unique_ptr<cfb::Storage> root, folder, odd;
    ASSERT_EQ(cfb::OpenStorageFile(DbPath(), cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, root),
              cfb::S_OK);
    ASSERT_EQ(root->OpenStorage(Id('2'), 0, folder), cfb::S_OK);
    // A snowman character as a storage name gives a child the layer cannot open.
    ASSERT_EQ(folder->CreateStorage(QStringLiteral("\u2603"), 0, odd), cfb::S_OK);
    ASSERT_EQ(root->Commit(), cfb::S_OK);
  }
  auto base = OpenBase();
  // The top level's lock count before the walk; it must be the same after the failure.
  const int topLevelLocks = base->Root()->StorageCursor()->TotalLockCount();
  QStringList visited;
  const std::optional<EStorageException> e = WalkFailure<EStorageException>(*base, visited);
  ASSERT_TRUE(e.has_value()) << "the walk passed the level";
  EXPECT_EQ(e->Context().Operation, kOperationListing);
  EXPECT_EQ(e->Context().Object, Path({'2'}));
  // Root and G are met before F's level fails to list.
  EXPECT_EQ(visited, (QStringList{kLocalRootName, Id('1')}));
  EXPECT_EQ(base->Root()->StorageCursor()->TotalLockCount(), topLevelLocks);
}

// With a failure handler the walk tells what it cannot read below the top level, with the index its
// parent had, leaves that item and everything below it out and goes on with the rest: a level that cannot
// be listed (Объект, 6) and a stream named as an item (3 in Папка, 2).
TEST_F(DBaseTest, AWalkWithAFailureHandlerReportsWhatItCannotReadAndGoesOn) {
  BuildSample();
  {
    std::unique_ptr<cfb::Storage> root, folder, construction, object, odd;
    std::unique_ptr<cfb::Stream> misfit;
    ASSERT_EQ(cfb::OpenStorageFile(DbPath(), cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, root),
              cfb::S_OK);
    ASSERT_EQ(root->OpenStorage(Id('2'), 0, folder), cfb::S_OK);
    // A stream named like an item under F, and further down an unopenable storage under Объект
    // (6).
    ASSERT_EQ(folder->CreateStream(Id('3'), 0, misfit), cfb::S_OK);
    ASSERT_EQ(folder->OpenStorage(Id('5'), 0, construction), cfb::S_OK);
    ASSERT_EQ(construction->OpenStorage(Id('6'), 0, object), cfb::S_OK);
    ASSERT_EQ(object->CreateStorage(QStringLiteral("\u2603"), 0, odd), cfb::S_OK);
    ASSERT_EQ(root->Commit(), cfb::S_OK);
  }
  auto base = OpenBase();
  const int topLevelLocks = base->Root()->StorageCursor()->TotalLockCount();
  QStringList paths, failures;
  base->Walk(
      [&](const TKVDBaseDocument& item, int parent) {
        // Each item's path is its parent's entry plus its own name; the parent index points into
        // the list built so far, -1 for the root.
        paths.append(parent < 0 ? QString() : paths.at(parent) + u'\\' + item.ElemPath());
        return true;
      },
      [&](const Exception& e, const TKVDBaseDocument* item, int parent) {
        // The parent index given with a failure points into the same list, so each failure can
        // name the level above it.
        failures.append(QStringLiteral("%1 %2 under %3 %4")
                            .arg(e.Context().Operation, e.Context().Object, paths.at(parent),
                                 item ? item->ElemPath() : QStringLiteral("-")));
      });
  // Объект (6) and Смета (7) below it are left out, but Расчёт (9) after it is still met.
  EXPECT_EQ(paths,
            (QStringList{QString(), Path({'1'}), Path({'2'}), Path({'2', '5'}), Path({'2', '5', '9'})}));
  // The misfit stream under F comes with no item, shown as "-"; the failed level of Объект comes
  // with item 6 itself, under 5.
  EXPECT_EQ(failures, (QStringList{kOperationListing + u' ' + Path({'2', '3'}) + QStringLiteral(" under ") +
                                       Path({'2'}) + QStringLiteral(" -"),
                                   kOperationListing + u' ' + Path({'2', '5', '6'}) +
                                       QStringLiteral(" under ") + Path({'2', '5'}) + u' ' + Id('6')}));
  EXPECT_EQ(base->Root()->StorageCursor()->TotalLockCount(), topLevelLocks);
}

TEST_F(DBaseTest, AWalkOfABaseThatIsNotOpenRaises) {
  // A base that was never opened.
  TKVDBase base(true, kClientLocal);
  QStringList visited;
  const std::optional<KVDBaseException> e = WalkFailure<KVDBaseException>(base, visited);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(visited.isEmpty());
  // The walk raises for the root level with an empty object and the generic failure code, before a
  // single callback.
  EXPECT_EQ(e->Context().Operation, kOperationListing);
  EXPECT_EQ(e->Context().Object, QString());
  EXPECT_EQ(e->Context().Code, kvdb::kFailure);
}

TEST_F(DBaseTest, DamagedRecyclerMakesOpenFileRaiseTheReadError) {
  WriteRaw([](TKVStorageCursor* root) {
    // A recycler stream that is not a valid list.
    ASSERT_EQ(root->WriteStream(kRecyclerStream, QByteArray("not a recycle bin list")), 0);
    AddItem(root, Id('1'), {});
  });
  auto base = NewBase();
  // This failure leaves OpenFile as an exception instead of a result code.
  EXPECT_THROW(base->OpenFile(false), EReadError);
}

TEST_F(DBaseTest, OpenResultsForBadFiles) {
  auto base = NewBase();
  // 2 for a file that does not exist.
  EXPECT_EQ(base->OpenFile(false), 2);  // missing
  {
    QFile garbage(DbPath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'g'));
  }
  // 1 for a file that is not a compound file, and the base stays inactive.
  EXPECT_EQ(base->OpenFile(false), 1);
  EXPECT_FALSE(base->Active());
  // A path of blanks also gives 1.
  FSettings->SetByIndex(1, QStringLiteral("  "));
  EXPECT_EQ(base->OpenFile(false), 1);
}

TEST_F(DBaseTest, TruncatedFileGivesAResultNotACrash) {
  BuildSample();
  QStringList full;
  {
    auto base = OpenBase();
    ASSERT_EQ(base->ScanData(QString(), &full, nullptr), 0);
  }
  QFile file(DbPath());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const qint64 size = file.size();
  for (qint64 cut : {qint64(100), qint64(512), qint64(1024), size / 2, size - 1}) {
    ASSERT_TRUE(file.resize(cut));
    auto base = NewBase();
    QStringList scan;
    int result = 0;
    try {
      result = base->OpenFile(false);
      if (result == 0) result = base->ScanData(QString(), &scan, nullptr);
    } catch (const Exception&) {
      result = -1;  // a storage that cannot be opened while loading raises; that is a clear failure too
    }
    // At most 512 bytes no database can be read, so opening or listing must fail.
    if (cut <= 512) {
      EXPECT_NE(result, 0) << cut;
    }
    // Whatever still reads must be true to the file: never an item that is not there.
    for (const QString& path : scan) EXPECT_TRUE(full.contains(path)) << cut << path.toStdString();
  }
}

TEST_F(DBaseTest, DatabaseHeldByAnotherOpenGivesTheSharingResult) {
  BuildSample();
  auto holder = OpenBase();
  auto second = NewBase();
  // A second base cannot open the file while the first holds it, and OpenFile reports that as this
  // result instead of 0.
  EXPECT_EQ(second->OpenFile(false), int(0x80030020));
}

TEST_F(DBaseTest, TheReadingPathChangesNoByteOfTheFile) {
  BuildSample();
  // The hash and modification time are taken before any read, to show the whole reading path
  // writes nothing.
  const QByteArray before = FileHash(DbPath());
  const QDateTime modified = QFileInfo(DbPath()).lastModified();
  {
    auto base = OpenBase();
    QStringList scan;
    ASSERT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
    for (const QString& path : scan) {
      bool readOnly = false;
      TKVDBaseDocument* doc = base->OpenElement(kLocalRootName + path, 0, readOnly, false, true);
      ASSERT_NE(doc, nullptr);
      std::optional<QByteArray> body;
      // Each item's body is read through its parent, as the layer reads bodies; the root has no
      // parent and is skipped.
      if (doc->Parent()) doc->Parent()->ReadDocument(doc->ElemPath(), 0, body, readOnly);
    }
    // Closing inside the scope puts anything written on close before the checks below.
    base->CloseFile();
  }
  EXPECT_EQ(FileHash(DbPath()), before);
  EXPECT_EQ(QFileInfo(DbPath()).lastModified(), modified);
}

TEST_F(DBaseTest, AFileTheUserMayOnlyReadStillOpens) {
  // The superuser can write regardless of permissions, so the check would not hold.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  BuildSample();
  ASSERT_TRUE(QFile::setPermissions(DbPath(), QFileDevice::ReadOwner));
  auto base = OpenBase();
  // Asked to open writable, the base falls back to read-only and still lists all seven entries.
  EXPECT_TRUE(base->ReadOnlyOpen());
  QStringList scan;
  EXPECT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  EXPECT_EQ(scan.size(), 7);
}

TEST_F(DBaseTest, ReopeningAfterCloseLoadsTheTreeAfresh) {
  BuildSample();
  auto base = OpenBase();
  EXPECT_EQ(base->Root()->DocCount(), 2);
  base->CloseFile();
  // Closing drops the loaded tree.
  EXPECT_EQ(base->Root()->DocCount(), 0);
  {
    // A second base adds Третья (3) while the first is closed.
    auto writer = OpenBase();
    Create(writer->Root(), sitFolder, QStringLiteral("Третья"), Id('3'));
    ASSERT_EQ(writer->FlushBuffers(), 0);
  }
  // Reopening reads the file again, so the new item shows.
  ASSERT_EQ(base->OpenFile(false), 0);
  EXPECT_EQ(base->Root()->DocCount(), 3);
  EXPECT_NE(base->Root()->DocByName(Id('3')), nullptr);
}

TEST_F(DBaseTest, OpenStateIsStoredAndRestored) {
  BuildSample();
  auto base = OpenBase();
  bool readOnly = false;
  ASSERT_NE(base->OpenElement(kLocalRootName + Path({'2', '5', '6', '7'}), 0, readOnly, false, true),
            nullptr);
  QStringList state;
  // The state names the opened element and the top-level items, but not the folder 2 loaded on the
  // way.
  base->StoreOpenState(state);
  EXPECT_TRUE(state.contains(kLocalRootName + Path({'2', '5', '6', '7'})));
  EXPECT_TRUE(state.contains(kLocalRootName + Path({'1'})));
  EXPECT_FALSE(state.contains(kLocalRootName + Path({'2'})));
  base->CloseFile();
  ASSERT_EQ(base->OpenFile(false), 0);
  // Restoring loads the levels again, so the element is found without forced loading.
  base->RestoreOpenState(state);
  EXPECT_NE(base->OpenElement(kLocalRootName + Path({'2', '5', '6', '7'}), 0, readOnly, false, false),
            nullptr);
  try {
    // A path that does not exist raises, with a zero code in the message.
    base->RestoreOpenState({kLocalRootName + Path({'8'})});
    FAIL() << "no exception";
  } catch (const KVDBaseException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Ошибка открытия документа, код ошибки: 0x00000000"));
  }
}

TEST_F(DBaseTest, CreateDocumentChecksTheKindAndCopiesTheRegion) {
  auto base = NewBase();
  // This base keeps old versions, which the stream checks below depend on.
  ASSERT_EQ(base->CreateNewDBase(true), 0);
  TKVDBaseDocument* doc = nullptr;
  // An estimate directly under the root is refused with an exception.
  EXPECT_THROW(base->Root()->CreateDocument(sitLorva, QStringLiteral("x"), doc), KVDBaseException);
  TKVDBaseDocument* c = Create(base->Root(), sitConstruction, QStringLiteral("Стройка"), Id('1'));
  TLorvaStorageItemProperty p = c->ToItemProperty();
  p.RegionID = 77;
  p.RegionIDStr = QStringLiteral("Регион");
  p.RegK = 15000;
  // The region is set on the construction and saved before the stage is made.
  ASSERT_EQ(c->UpdatePropertyDataEx(p), 0);
  // An empty id makes the layer pick a thirty-character name, and the stage copies its parent's
  // region fields.
  TKVDBaseDocument* s = Create(c, sitStage, QStringLiteral("Этап"), QString());
  EXPECT_EQ(s->ElemPath().size(), 30);
  EXPECT_EQ(s->Property().RegionID, 77);
  EXPECT_EQ(s->Property().RegK, 15000);
  // Creating again with the name that now exists returns kAlreadyExists.
  EXPECT_EQ(c->CreateDocument(sitStage, QStringLiteral("Этап"), doc, s->ElemPath()), kAlreadyExists);
  // The old pair is written besides "PropertiesEx" when the database keeps old versions.
  EXPECT_TRUE(s->StorageCursor()->StreamExists(kPropertiesStream));
  EXPECT_TRUE(s->StorageCursor()->StreamExists(kRegionInfoStream));
  // UpdatePropertyData on the root returns 1.
  EXPECT_EQ(base->Root()->UpdatePropertyData(), 1);
  EXPECT_TRUE(c->HasSubItems());
  // The stage is its parent's first child, index 0; the root has no parent and gives -1.
  EXPECT_EQ(s->SafeGetIndex(), 0);
  EXPECT_TRUE(s->TestIndex(0));
  EXPECT_EQ(base->Root()->SafeGetIndex(), -1);
}

TEST_F(DBaseTest, RealDeleteRemovesTheStorage) {
  BuildSample();
  auto base = OpenBase();
  // The last argument asks for a real delete instead of the bin.
  ASSERT_EQ(base->Root()->DeleteDocument(Id('1'), true), 0);
  EXPECT_EQ(base->Root()->DocByName(Id('1')), nullptr);
  ASSERT_EQ(base->FlushBuffers(), 0);
  base->CloseFile();
  ASSERT_EQ(base->OpenFile(false), 0);
  // After flushing and reopening only Папка (2) is left on the top level.
  EXPECT_EQ(base->Root()->DocCount(), 1);
}

TEST_F(DBaseTest, NamesForTheFileSystemAndForDisplay) {
  BuildSample();
  auto base = OpenBase();
  bool readOnly = false;
  TKVDBaseDocument* l =
      base->OpenElement(kLocalRootName + Path({'2', '5', '6', '7'}), 0, readOnly, false, true);
  ASSERT_NE(l, nullptr);
  // The file system path uses file system names, so the colon in "Стройка: 1" goes; false stops at
  // the parent and ends with a backslash.
  EXPECT_EQ(l->GetFileSystemFullPath(true), QStringLiteral("\\Папка\\Стройка 1\\Объект\\Смета"));
  EXPECT_EQ(l->GetFileSystemFullPath(false), QStringLiteral("\\Папка\\Стройка 1\\Объект\\"));
  // The display path keeps descriptions as typed.
  EXPECT_EQ(l->GetUserModeFullPath(true), QStringLiteral("\\Папка\\Стройка: 1\\Объект\\Смета"));
  TKVDBaseDocument* f = base->Root()->DocByName(Id('2'));
  // For a top-level item the path without itself is a single backslash, and the root's own path is
  // empty.
  EXPECT_EQ(f->GetFileSystemFullPath(false), QStringLiteral("\\"));
  EXPECT_EQ(base->Root()->GetFileSystemFullPath(true), QString());
  const TLorvaStorageItemHeader header = f->ToDocHeader();
  // The header's short path is the element name.
  EXPECT_EQ(header.ShortPath, Id('2'));
  EXPECT_TRUE(header.HasSubItems);
  EXPECT_EQ(header.Description, QStringLiteral("Папка"));
}

class FileSystemDescriptionTest : public testing::TestWithParam<std::pair<QString, QString>> {};

TEST_P(FileSystemDescriptionTest, MakesTheName) {
  TKVDBase base(true, kClientLocal);
  // Naming needs no open base: the document is made under the root of one that was never opened.
  TKVDBaseDocument doc(&base, base.Root());
  TLorvaStorageItemProperty p;
  p.FDescription = GetParam().first;
  doc.SetItemProperty(p);
  EXPECT_EQ(doc.GetFileSystemDescription(), GetParam().second);
}

// Colons and characters not allowed in file names become spaces, runs of spaces fold into one,
// spaces and dots at either end go, and a comma gets one space after it and none before. An empty
// description or one of dots gives the fallback name, but one of only blanks or only colons gives
// an empty string; a dot inside the name stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSystemDescriptionTest,
    testing::Values(std::pair{QString(), QStringLiteral("Имя не задано")},
                    std::pair{QStringLiteral("  Смета:ремонт..  "), QStringLiteral("Смета ремонт")},
                    std::pair{QStringLiteral("Смета :  ремонт"), QStringLiteral("Смета ремонт")},
                    std::pair{QStringLiteral("a , b,c"), QStringLiteral("a, b, c")},
                    std::pair{QStringLiteral("..."), QStringLiteral("Имя не задано")},
                    std::pair{QStringLiteral("   "), QString()}, std::pair{QStringLiteral(":::"), QString()},
                    std::pair{QStringLiteral("a|b\\c/d<e>f?g*h\"i"), QStringLiteral("a b c d e f g h i")},
                    std::pair{QStringLiteral("x. ."), QStringLiteral("x")},
                    std::pair{QStringLiteral("\tтаб\r\n"), QStringLiteral("таб")},
                    std::pair{QStringLiteral("Дом №1.2"), QStringLiteral("Дом №1.2")}));

}  // namespace

namespace {

// A walk in scan order finds every item as OpenElement does, and once it has left a subtree the levels
// loaded below it are freed with their cursors: only the current path's levels stay open.
TEST_F(DBaseTest, WalkInScanOrderFreesTheSubtreesItLeaves) {
  BuildSample();
  TKVDBase walked(true, kClientLocal);
  // The true flag opens the file read-only, as the next check confirms.
  walked.OpenPath(DbPath(), true);
  EXPECT_TRUE(walked.ReadOnlyOpen());
  QStringList scan;
  ASSERT_EQ(walked.ScanData(QString(), &scan, nullptr), 0);
  const int topLevelLocks = walked.Root()->StorageCursor()->TotalLockCount();
  int deepest = 0;
  // The root entry is skipped; each later path is opened in the order a walk would meet it.
  for (const QString& path : scan.mid(1)) {
    TKVDBaseDocument* doc = walked.OpenInWalk(path);
    ASSERT_NE(doc, nullptr) << path.toStdString();
    EXPECT_EQ(doc->GetFullPath(), kLocalRootName + path);
    // The highest lock count seen inside the tree must exceed the top level's.
    deepest = std::max(deepest, walked.Root()->StorageCursor()->TotalLockCount());
  }
  EXPECT_GT(deepest, topLevelLocks);
  // After the last path, which lies under F, F is still loaded.
  EXPECT_TRUE(walked.Root()->DocByName(Id('2'))->Loaded());
  // G is on the top level: everything loaded below F is freed on the way to it.
  ASSERT_NE(walked.OpenInWalk(Path({'1'})), nullptr);
  // Moving to a top-level item frees F's loaded levels and their locks.
  EXPECT_FALSE(walked.Root()->DocByName(Id('2'))->Loaded());
  EXPECT_EQ(walked.Root()->StorageCursor()->TotalLockCount(), topLevelLocks);
  // Coming back is allowed: the levels load again.
  TKVDBaseDocument* estimate = walked.OpenInWalk(Path({'2', '5', '6', '7'}));
  ASSERT_NE(estimate, nullptr);
  EXPECT_EQ(estimate->Property().FDescription, QStringLiteral("Смета"));
  try {
    // A missing path raises with that path as the object, instead of returning null.
    walked.OpenInWalk(Path({'2', '8'}));
    FAIL() << "an item that is not there was found";
  } catch (const KVDBaseException& e) {
    EXPECT_EQ(e.Context().Object, Path({'2', '8'}));
  }
}

// The raw paths a walk gives, each made of the parent's and the element name.
QStringList WalkedPaths(TKVDBase& base, int stopAfter = -1) {
  QStringList paths;
  base.Walk([&](const TKVDBaseDocument& item, int parent) {
    paths.append(parent < 0 ? QString() : paths.at(parent) + u'\\' + item.ElemPath());
    // A stopAfter of -1 never equals a size, so the walk runs to the end; 3 ends it after the
    // third item.
    return paths.size() != stopAfter;
  });
  return paths;
}

// The walk meets the items ScanData lists, in its order, each with its parent's index and its properties
// read, and leaves nothing loaded below the top level.
TEST_F(DBaseTest, WalkMeetsTheScannedItemsWithTheirParents) {
  BuildSample();
  auto base = OpenBase();
  QStringList scan;
  ASSERT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  const int topLevelLocks = base->Root()->StorageCursor()->TotalLockCount();
  // The walk gives the same paths in the same order as the listing.
  EXPECT_EQ(WalkedPaths(*base), scan);
  EXPECT_EQ(base->Root()->StorageCursor()->TotalLockCount(), topLevelLocks);
  // F was loaded during the walk and is not loaded after it.
  EXPECT_FALSE(base->Root()->DocByName(Id('2'))->Loaded());

  QStringList descriptions;
  base->Walk([&](const TKVDBaseDocument& item, int) {
    descriptions.append(item.Property().FDescription);
    return true;
  });
  EXPECT_TRUE(descriptions.contains(QStringLiteral("Смета")));
  // The walk in scan order still finds items afterwards.
  ASSERT_NE(base->OpenInWalk(Path({'2', '5', '6', '7'})), nullptr);
  EXPECT_EQ(WalkedPaths(*base), scan);
}

// In a base opened for reading, as the converter opens it, the levels the walks left are given back by
// the compound file too, the top level's included: what stays in memory is the root and its own
// children, whatever the walk or the opening of the base had read below.
TEST_F(DBaseTest, WalksGiveTheLevelsTheyLeftBackToTheFile) {
  BuildSample();
  auto base = NewBase();
  base->OpenPath(DbPath(), true);
  ASSERT_TRUE(base->ReadOnlyOpen());
  // The compound file under the root cursor, whose count of elements held in memory shows what the
  // walks give back.
  cfb::Storage* file = base->Root()->StorageCursor()->StorageInterface();
  std::vector<cfb::ElementInfo> topLevel;
  ASSERT_EQ(file->Enumerate(topLevel), cfb::S_OK);
  // The root entry plus one per top-level element.
  const size_t rootLevelOnly = 1 + topLevel.size();
  EXPECT_GT(file->ElementsInMemory(), rootLevelOnly);  // opening reads each top-level item's elements
  const QStringList walked = WalkedPaths(*base);
  // After a walk only the root level stays in memory.
  EXPECT_EQ(file->ElementsInMemory(), rootLevelOnly);

  for (const QString& path : walked.mid(1)) ASSERT_NE(base->OpenInWalk(path), nullptr) << path.toStdString();
  // Stopping inside the tree keeps the levels of that path in memory.
  ASSERT_NE(base->OpenInWalk(Path({'2', '5', '6'})), nullptr);
  EXPECT_GT(file->ElementsInMemory(), rootLevelOnly);  // the levels of the current path
  EXPECT_EQ(WalkedPaths(*base), walked);               // what was given back reads again the same
  // A new walk gives them back again.
  EXPECT_EQ(file->ElementsInMemory(), rootLevelOnly);
}

TEST_F(DBaseTest, WalkStopsAfterTheItemAndFreesWhatItLoaded) {
  BuildSample();
  auto base = OpenBase();
  QStringList scan;
  ASSERT_EQ(base->ScanData(QString(), &scan, nullptr), 0);
  ASSERT_GT(scan.size(), 3);
  const int topLevelLocks = base->Root()->StorageCursor()->TotalLockCount();
  // The walk ends after three items and still gives back its locks.
  EXPECT_EQ(WalkedPaths(*base, 3), scan.mid(0, 3));
  EXPECT_EQ(base->Root()->StorageCursor()->TotalLockCount(), topLevelLocks);
}

TEST_F(DBaseTest, WalkLeavesDeletedSubtreesOut) {
  BuildSample();
  {
    auto base = OpenBase();
    bool readOnly = false;
    TKVDBaseDocument* c = base->OpenElement(kLocalRootName + Path({'2', '5'}), 0, readOnly, false, true);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->DeleteToBin(kLocalUserID), 0);
  }
  auto base = OpenBase();
  // The moved subtree and everything under it are left out, while their parent Папка is still met.
  EXPECT_EQ(WalkedPaths(*base), (QStringList{QString(), Path({'1'}), Path({'2'})}));
}

TEST_F(DBaseTest, WalkOfARootHoldingARecyclebinStreamMeetsNothing) {
  WriteRaw([](TKVStorageCursor* root) {
    ASSERT_EQ(root->WriteStream(kRecyclebinStream, QByteArray(30, 'A')), 0);
    AddItem(root, Id('1'), {});
  });
  auto base = OpenBase();
  // As with ScanData, the walk meets nothing, not even the root.
  EXPECT_TRUE(WalkedPaths(*base).isEmpty());
}

TEST_F(DBaseTest, OpenPathSaysWhatHappenedWithThePath) {
  TKVDBase base(true, kClientLocal);
  try {
    // The file does not exist yet.
    base.OpenPath(DbPath(), false);
    FAIL() << "no error";
  } catch (const KVDBaseOpenException& e) {
    // The message holds the path and the system error text, and the error number is ENOENT.
    EXPECT_EQ(e.Message(), QStringLiteral("Не удается найти %1. (No such file or directory)").arg(DbPath()));
    EXPECT_EQ(e.Context().Operation, kOperationOpening);
    EXPECT_EQ(e.Context().Object, DbPath());
    EXPECT_EQ(e.SystemError(), ENOENT);
  }
  // A failed open leaves the base inactive.
  EXPECT_FALSE(base.Active());
  BuildSample();
  // Once the file exists, the false flag opens it writable.
  base.OpenPath(DbPath(), false);
  EXPECT_TRUE(base.Active());
  EXPECT_FALSE(base.ReadOnlyOpen());
  EXPECT_EQ(base.Root()->DocCount(), 2);
}

}  // namespace
