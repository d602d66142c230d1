/*
 * Exercises the cursor layer over compound files. Each test builds a file with the engine's own
 * writer or an external tool, opens it through the fixture's TKVStorage, and checks return codes,
 * cursor sharing and lock counts, the name cache and what an outside reader finds in the file.
 * Cursors come from OpenFile or OpenStorage and the tests never delete them. Moving a cursor down,
 * Backward and Release drop locks, and unlocked cursors disappear from their parent's SubStorages
 * list.
 */
#include "legacydb/KVStorage.h"

#include "ProcessRun.h"
#include "cfb/CfbTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

using cfbtest::Bytes;
using cfbtest::Item;

namespace {

// Each test gets its own temporary directory, so names need only be unique within a test. FStorage
// is declared after FDir, so it is destroyed before the directory goes.
class KVStorageTest : public testing::Test {
 protected:
  QString File(const char* name = "UserDB.kvd") const { return FDir.filePath(QString::fromLatin1(name)); }

  // A database file made by our engine directly.
  void MakeFile(const std::vector<Item>& items, const char* name = "UserDB.kvd") {
    // A failed ASSERT here returns only from this helper, not from the calling test, which then
    // runs on against a missing or partial file.
    std::unique_ptr<cfb::Storage> root;
    // STGM_CREATE replaces any file of that name, so calling MakeFile twice with one name keeps
    // only the second set of items.
    ASSERT_EQ(cfb::CreateStorageFile(
                  File(name), cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_CREATE, root),
              0);
    cfbtest::WriteItems(*root, items);
    // Without Commit the written items would not reach the file that the tests reopen.
    ASSERT_EQ(root->Commit(), 0);
  }
  TKVStorageCursor* OpenRoot(const char* name = "UserDB.kvd") {
    // ASSERT cannot stand in a function that returns a value, so a failed open is only recorded
    // with EXPECT, and the caller gets whatever OpenFile left in this null-initialised cursor.
    TKVStorageCursor* cursor = nullptr;
    EXPECT_EQ(FStorage.OpenFile(File(name), false, cursor), 0);
    return cursor;
  }

  QTemporaryDir FDir;
  TKVStorage FStorage;
};

// A missing file and a file that is not a compound file give different small codes, and neither
// leaves the storage active.
TEST_F(KVStorageTest, MissingFileGivesTwoAndPlainFileGivesOne) {
  TKVStorageCursor* cursor = nullptr;
  EXPECT_EQ(FStorage.OpenFile(File("missing.kvd"), false, cursor), 2);
  QFile plain(File("plain.txt"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("not a compound file at all, just text");
  plain.close();
  EXPECT_EQ(FStorage.OpenFile(File("plain.txt"), false, cursor), 1);
  EXPECT_FALSE(FStorage.GetActive());
}

TEST_F(KVStorageTest, SecondHolderGetsTheSharingViolation) {
  MakeFile({{"a", Bytes(3, 1)}});
  // The fixture's storage keeps the file open, so the second TKVStorage is refused until CloseFile
  // releases it; after that a read-only open succeeds.
  OpenRoot();
  TKVStorage other;
  TKVStorageCursor* cursor = nullptr;
  EXPECT_EQ(other.OpenFile(File(), false, cursor), int(0x80030020));
  EXPECT_FALSE(other.GetActive());
  FStorage.CloseFile();
  EXPECT_EQ(other.OpenFileReadOnly(File(), cursor), 0);
  EXPECT_TRUE(other.GetActive());
}

// The open that raises carries what the failure was with it: the file, the service's result, the system's
// errno and the reason its message gives.
TEST_F(KVStorageTest, OpenExistingRaisesWithTheFileTheResultAndTheSystemsReason) {
  MakeFile({{"a", Bytes(3, 1)}});
  QFile plain(File("plain.txt"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("not a compound file at all, just text");
  plain.close();
  // Each call uses a fresh TKVStorage and returns the context carried by the exception. An open
  // that does not throw is a test failure and yields an empty context.
  auto failure = [&](const char* name, bool readOnly) -> TErrorContext {
    TKVStorage storage;
    try {
      storage.OpenExisting(File(name), readOnly);
    } catch (const EStorageException& e) {
      EXPECT_FALSE(storage.GetActive());
      EXPECT_TRUE(e.Message().contains(File(name))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(e.Context().Reason)) << e.Message().toStdString();
      EXPECT_EQ(e.Context().Operation, kOperationOpening);
      EXPECT_EQ(e.Context().Object, File(name));
      return e.Context();
    }
    ADD_FAILURE() << name << " opened";
    return {};
  };
  const TErrorContext missing = failure("missing.kvd", true);
  EXPECT_EQ(missing.Code, cfb::STG_E_FILENOTFOUND);
  EXPECT_EQ(missing.SystemError, ENOENT);
  const TErrorContext text = failure("plain.txt", true);
  EXPECT_EQ(text.Code, cfb::STG_E_INVALIDHEADER);
  EXPECT_EQ(text.SystemError, 0);
  // The fixture now holds the file, so the read-write open below fails with the sharing code
  // rather than a header or not-found code.
  OpenRoot();
  const TErrorContext held = failure("UserDB.kvd", false);
  EXPECT_EQ(held.Code, cfb::STG_E_SHAREVIOLATION);
  EXPECT_EQ(held.Reason, QStringLiteral("another program holds a lock on it"));
  FStorage.CloseFile();
  TKVStorage reader;
  // Once the fixture has closed the file, OpenExisting returns a cursor instead of throwing.
  EXPECT_NE(reader.OpenExisting(File(), true), nullptr);
  EXPECT_TRUE(reader.GetActive());
}

TEST_F(KVStorageTest, OpeningTheSameChildTwiceSharesOneCursor) {
  MakeFile({{"Child/", {}}});
  TKVStorageCursor* root = OpenRoot();
  TKVStorageCursor* first = nullptr;
  TKVStorageCursor* second = nullptr;
  // Writing into a different out variable keeps the root locked once, while the child is handed
  // out twice and counts both holders.
  ASSERT_EQ(root->OpenStorage("Child", first, true), 0);
  ASSERT_EQ(root->OpenStorage("Child", second, true), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->LockCount(), 2);
  EXPECT_EQ(root->LockCount(), 1);
  EXPECT_TRUE(FStorage.IsBussy());
}

TEST_F(KVStorageTest, MovingDownReleasesTheParentAndBackwardReturnsIt) {
  MakeFile({{"A/", {}}, {"A/B/", {}}});
  TKVStorageCursor* cursor = OpenRoot();
  TKVStorageCursor* root = cursor;
  // Passing the same variable as receiver and out parameter moves the cursor down, so the parent
  // it left drops to a lock count of zero.
  ASSERT_EQ(cursor->OpenStorage("A", cursor, true), 0);
  EXPECT_EQ(root->LockCount(), 0);
  TKVStorageCursor* a = cursor;
  ASSERT_EQ(cursor->OpenStorage("B", cursor, true), 0);
  EXPECT_EQ(a->LockCount(), 0);
  EXPECT_EQ(cursor->GetPath(), QFileInfo(File()).absoluteFilePath() + "\\A\\B");
  ASSERT_TRUE(cursor->Backward(cursor));  // B is freed: nobody holds it
  EXPECT_EQ(cursor, a);
  EXPECT_EQ(a->SubStorages().Count(), 0);
  // Backward frees the unlocked child it leaves, so each parent's SubStorages list empties. At the
  // root it returns false and leaves the cursor unchanged.
  ASSERT_TRUE(cursor->Backward(cursor));
  EXPECT_EQ(cursor, root);
  EXPECT_EQ(root->SubStorages().Count(), 0);
  EXPECT_FALSE(cursor->Backward(cursor));
  EXPECT_EQ(cursor, root);
}

TEST_F(KVStorageTest, ReleaseFreesTheCursorAndEveryOtherUnusedOne) {
  MakeFile({{"A/", {}}, {"A/X/", {}}, {"B/", {}}, {"B/X/", {}}, {"C/", {}}, {"C/X/", {}}});
  TKVStorageCursor* root = OpenRoot();
  std::vector<TKVStorageCursor*> leaves;
  for (const char* name : {"A", "B", "C"}) {
    TKVStorageCursor* cursor = root;
    ASSERT_EQ(root->OpenStorage(name, cursor, true), 0);
    ASSERT_EQ(cursor->OpenStorage("X", cursor, true), 0);  // moving down: A, B, C end up unlocked
    leaves.push_back(cursor);
  }
  // Each of A, B and C stays listed under the root while its X child is held, even though none of
  // them is locked.
  ASSERT_EQ(root->SubStorages().Count(), 3);
  leaves[0]->Release();  // frees A's X, then A itself is unused
  // Releasing A's leaf frees both X and A, and B moves to index 0.
  ASSERT_EQ(root->SubStorages().Count(), 2);
  EXPECT_EQ(root->SubStorages().GetItem(0)->GetName(), "B");
  leaves[2]->Release();
  leaves[1]->Release();
  EXPECT_EQ(root->SubStorages().Count(), 0);
  // Releasing the root cursor does not close the file.
  root->Release();  // the root lives on
  EXPECT_TRUE(FStorage.GetActive());
}

// With a few elements the list is searched in place, with many through an index: both answer alike.
TEST_F(KVStorageTest, StreamLookupIgnoresCaseAndTheFirstMatchDecidesTheType) {
  // Forty extra streams push the root past the size at which lookups use the index, so both lookup
  // paths see the same questions.
  for (const int others : {0, 40}) {
    std::vector<Item> items{{"Properties", Bytes(10, 1)}, {"Child/", {}}};
    for (int i = 0; i < others; ++i) items.push_back({QStringLiteral("Other%1").arg(i), Bytes(3, 1)});
    const char* file = others == 0 ? "Few.kvd" : "Many.kvd";
    MakeFile(items, file);
    TKVStorage storage;
    TKVStorageCursor* root = nullptr;
    ASSERT_EQ(storage.OpenFile(File(file), false, root), 0);
    EXPECT_TRUE(root->StreamExists("properties")) << others;
    // A name answers only for its own element type: the stream is not a storage, and the storage
    // is not a stream.
    EXPECT_FALSE(root->StorageExists("Properties")) << others;
    EXPECT_TRUE(root->StorageExists("CHILD")) << others;
    EXPECT_FALSE(root->StreamExists("Child")) << others;
    EXPECT_FALSE(root->StreamExists("Missing")) << others;
  }
}

TEST_F(KVStorageTest, NamesDifferingOnlyInCaseAnswerForTheFirstEnumerated) {
  // Our engine refuses such twins; gsf writes them from a case-sensitive folder tree.
  const QString tree = FDir.filePath("tree");
  // A folder DATA beside a file Data makes gsf write a storage and a stream whose names differ
  // only in case.
  ASSERT_TRUE(QDir().mkpath(tree + "/DATA"));
  QFile stream(tree + "/Data");
  ASSERT_TRUE(stream.open(QIODevice::WriteOnly));
  stream.write("x");
  stream.close();
  ASSERT_EQ(RunProcess(QStringLiteral(KV_GSF), {"createole", File(), tree}).exitCode, 0);
  TKVStorageCursor* cursor = OpenRoot();
  ASSERT_EQ(cursor->OpenStorage("tree", cursor, true), 0);
  TKVStorageEnum list;
  ASSERT_EQ(cursor->Enumerate(list), 0);
  ASSERT_EQ(list.Count, 2u);
  // Whichever of the two twins is enumerated first decides what the case-insensitive lookup of
  // "data" finds.
  const bool streamFirst = list.ElementEnum[0].dwType == kStgTypeStream;
  EXPECT_EQ(cursor->StreamExists("data"), streamFirst);
  EXPECT_EQ(cursor->StorageExists("data"), !streamFirst);
}

TEST_F(KVStorageTest, CacheKeepsThirtyCharactersOfLongNames) {
  const QString longName = QString(31, u'L');  // the longest name the file format holds
  MakeFile({{longName, Bytes(5, 1)}});
  TKVStorageCursor* root = OpenRoot();
  TKVStorageEnum list;
  ASSERT_EQ(root->Enumerate(list), 0);
  ASSERT_EQ(list.Count, 1u);
  // The file holds the 31-character name, but the enumeration cache gives back only its first 30
  // characters.
  EXPECT_EQ(list.ElementEnum[0].pacsName.ToString(), QString(30, u'L'));
}

TEST_F(KVStorageTest, ReadStreamOfAMissingStream) {
  MakeFile({{"a", Bytes(5, 1)}});
  TKVStorageCursor* root = OpenRoot();
  std::unique_ptr<QBuffer> stream;
  // With true, a missing stream gives code 1 and no buffer. With false it gives a storage error
  // code and an empty buffer.
  EXPECT_EQ(root->ReadStream("missing", stream, true), 1);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(root->ReadStream("missing", stream, false), int(0x80030002));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->size(), 0);
}

TEST_F(KVStorageTest, ReadStreamGivesTheWholeStreamAtPositionZero) {
  MakeFile({{"A/", {}}, {"A/Data", Bytes(70000, 3)}, {"A/Properties", Bytes(300, 4)}});
  TKVStorageCursor* cursor = OpenRoot();
  ASSERT_EQ(cursor->OpenStorage("A", cursor, true), 0);
  std::unique_ptr<QBuffer> stream;
  // The second read reuses the same pointer and replaces the first buffer. The lowercase
  // "properties" still finds "Properties".
  ASSERT_EQ(cursor->ReadStream("Data", stream, true), 0);
  EXPECT_EQ(stream->pos(), 0);
  EXPECT_EQ(stream->data(), Bytes(70000, 3));
  ASSERT_EQ(cursor->ReadStream("properties", stream, true), 0);
  EXPECT_EQ(stream->data(), Bytes(300, 4));
}

TEST_F(KVStorageTest, AStreamThatBreaksHalfWayYieldsItsReadablePrefix) {
  // Large streams are written last, so cutting the file cuts into the last stream's chain.
  MakeFile({{"Data", Bytes(20000, 5)}});
  const qint64 size = QFileInfo(File()).size();
  // Cutting 10 sectors of 512 bytes off the end of the file removes the tail of the Data chain.
  ASSERT_EQ(::truncate(QFile::encodeName(File()).constData(), size - 10 * 512), 0);
  TKVStorageCursor* root = OpenRoot();
  std::unique_ptr<QBuffer> stream;
  const int result = root->ReadStream("Data", stream, true);
  EXPECT_EQ(result, int(0x80030109));
  ASSERT_NE(stream, nullptr);
  // 20000 bytes need 40 sectors, so 30 whole sectors, 15360 bytes, stay readable, and the buffer's
  // position is left at their end.
  const QByteArray expected = Bytes(20000, 5).left(30 * 512);  // 40 sectors, 10 of them cut off
  EXPECT_EQ(stream->data(), expected);
  EXPECT_EQ(stream->pos(), expected.size());
}

TEST_F(KVStorageTest, WrittenStreamsReachTheFileOnFlushAndOlefileReadsThem) {
  TKVStorageCursor* cursor = nullptr;
  ASSERT_EQ(FStorage.OpenFile(File(), true, cursor), 0);
  TKVStorageCursor* item = nullptr;
  // The storage name is exactly 30 characters, the length the name cache keeps.
  ASSERT_EQ(cursor->CreateStorage("0123456789ABCDEF0123456789ABCD", item), 0);
  ASSERT_EQ(item->WriteStream("Properties", Bytes(120, 1)), 0);
  ASSERT_EQ(item->WriteStream("Data", Bytes(9000, 2)), 0);
  ASSERT_EQ(item->CreateStream("Recyclebin"), 0);
  TKVStorageEnum list;
  ASSERT_EQ(item->Enumerate(list), 0);
  // Enumerate already lists the three new streams before anything is flushed to the file.
  EXPECT_EQ(list.Count, 3u);
  ASSERT_EQ(item->FlushBuffer(), 0);
  FStorage.CloseFile();
  const std::vector<Item> expected{{"0123456789ABCDEF0123456789ABCD/", {}},
                                   {"0123456789ABCDEF0123456789ABCD/Properties", Bytes(120, 1)},
                                   {"0123456789ABCDEF0123456789ABCD/Data", Bytes(9000, 2)},
                                   {"0123456789ABCDEF0123456789ABCD/Recyclebin", {}}};
  // Only after FlushBuffer and CloseFile is the file compared against the dump an outside reader
  // produces.
  EXPECT_EQ(cfbtest::DumpWithOlefile(File()), cfbtest::ExpectedDump(expected));
}

TEST_F(KVStorageTest, CreateStorageOfAnExistingOneOpensIt) {
  MakeFile({{"A/", {}}, {"A/x", Bytes(1, 1)}});
  TKVStorageCursor* root = OpenRoot();
  TKVStorageCursor* a = nullptr;
  EXPECT_EQ(root->CreateStorage("A", a), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->StreamExists("x"));
  TKVStorageCursor* again = nullptr;
  // Creating an existing storage a second time gives a distinct nonzero code, hands back the
  // cursor already open and adds a second lock.
  EXPECT_EQ(root->CreateStorage("A", again), 183);
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->LockCount(), 2);
}

TEST_F(KVStorageTest, CacheFollowsDeleteRenameAndMove) {
  MakeFile({{"A/", {}}, {"B/", {}}, {"s", Bytes(1, 1)}, {"t", Bytes(1, 2)}});
  TKVStorageCursor* root = OpenRoot();
  TKVStorageCursor* a = nullptr;
  ASSERT_EQ(root->OpenStorage("A", a, true), 0);
  TKVStorageEnum list;
  // A's contents are enumerated first, so moving "t" into A has to update a cache that is already
  // filled.
  ASSERT_EQ(a->Enumerate(list), 0);
  ASSERT_EQ(root->DeleteStorage("B"), 0);
  EXPECT_FALSE(root->StorageExists("B"));
  ASSERT_EQ(root->Rename("s", "u"), 0);
  EXPECT_FALSE(root->StreamExists("s"));
  EXPECT_TRUE(root->StreamExists("u"));
  EXPECT_NE(root->Rename("missing", "v"), 0);
  ASSERT_EQ(root->MoveTo("t", a), 0);
  EXPECT_FALSE(root->StreamExists("t"));
  EXPECT_TRUE(a->StreamExists("t"));
  // Copy leaves "t" in A and puts another "t" back into the root.
  ASSERT_EQ(a->Copy("t", root), 0);
  EXPECT_TRUE(root->StreamExists("t"));
  EXPECT_EQ(root->MoveTo("A", a), int(0x80070005));  // a cursor stands on A
  EXPECT_THROW(root->MoveTo("t", nullptr), EStorageException);
}

TEST_F(KVStorageTest, StoragePathsStartWithTheFileName) {
  MakeFile({{"A/", {}}, {"A/B/", {}}});
  OpenRoot();
  const QString prefix = QFileInfo(File()).absoluteFilePath();
  TKVStorageCursor* cursor = nullptr;
  // Full paths are the file's absolute path followed by backslash-separated storage names.
  EXPECT_EQ(FStorage.OpenStorage(prefix + "\\A\\B", cursor), 0);
  EXPECT_EQ(cursor->GetName(), "B");
  // A path outside this file gives 3, while a missing element inside the file or an empty path
  // throws.
  EXPECT_EQ(FStorage.OpenStorage("elsewhere\\A", cursor), 3);
  EXPECT_THROW(FStorage.OpenStorage(prefix + "\\A\\Missing", cursor), EStorageException);
  EXPECT_THROW(FStorage.OpenStorage("", cursor), EStorageException);
  // ForceStorage creates each missing level along the path. A path that ends right after the file
  // name gives 1.
  EXPECT_EQ(FStorage.ForceStorage(prefix + "\\A\\New\\Deeper", cursor), 0);
  EXPECT_EQ(cursor->GetPath(), prefix + "\\A\\New\\Deeper");
  EXPECT_EQ(FStorage.ForceStorage(prefix + "\\", cursor), 1);
}

TEST_F(KVStorageTest, ExceptionMessagesAreTheSystemTexts) {
  MakeFile({{"a", Bytes(1, 1)}});
  TKVStorageCursor* root = OpenRoot();
  TKVStorageCursor* child = nullptr;
  try {
    root->OpenStorage("Missing", child, true);
    FAIL() << "no exception";
  } catch (const EStorageException& e) {
    // The expected text is the class name followed by the system's own message in Russian, so the
    // test depends on that message table.
    EXPECT_EQ(e.ClassNameAndMessage(),
              QStringLiteral("EStorageException: Системе не удается найти указанный путь."));
  }
}

TEST_F(KVStorageTest, CompressRewritesTheFileAndValidityCheckLeavesNoCopy) {
  MakeFile({{"A/", {}}, {"A/Data", Bytes(10000, 1)}, {"gone", Bytes(50000, 2)}});
  {
    std::unique_ptr<cfb::Storage> root;
    ASSERT_EQ(cfb::OpenStorageFile(File(), cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, root), 0);
    // Destroying a large stream leaves its space unused inside the file, which gives Compress
    // something to reclaim.
    ASSERT_EQ(root->DestroyElement("gone"), 0);
    ASSERT_EQ(root->Commit(), 0);
  }
  EXPECT_EQ(TKVStorage::IsStgValidBinaryFmt(File()), 0);
  // Neither the validity check nor Compress leaves a "~" copy of the file beside it.
  EXPECT_FALSE(QFileInfo::exists(File() + "~"));
  EXPECT_EQ(TKVStorage::Compress(File()), 0);
  EXPECT_FALSE(QFileInfo::exists(File() + "~"));
  EXPECT_EQ(cfbtest::DumpWithOlefile(File()),
            cfbtest::ExpectedDump({{"A/", {}}, {"A/Data", Bytes(10000, 1)}}));
  // Compress reports 1 for a file that does not exist.
  EXPECT_EQ(TKVStorage::Compress(File("missing")), 1);
}

}  // namespace
