/*
 * Tests the compound-file engine end to end through its public entry points. Trees are built with
 * CreateStorageFile and the cfbtest helpers, committed, and then reopened or dumped and compared
 * with the expected items. Commit is tested for atomicity, including a child process killed by a
 * file-size limit and a source file damaged by truncation. Other tests cover exclusive locking,
 * read-only refusal, lazy loading and release of directory levels, name lookup rules, stream
 * resizing across the mini-stream cutoff, element moves and copies, and use of the DIFAT. A final
 * test calls the writer's version selection directly on a hand-built Node tree.
 */
#include "cfb/CfbTestUtil.h"
#include "cfb/CompoundFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace cfb;
using cfbtest::Bytes;
using cfbtest::Item;

namespace {

// Every handle in these tests is opened with exclusive sharing, which is why a second open of the
// same file is refused.
constexpr uint32_t kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

class Engine : public testing::Test {
 protected:
  // Each test gets a fresh QTemporaryDir, so paths never collide between tests and nothing
  // outlives the fixture.
  QString File(const char* name = "test.cfb") const { return FDir.filePath(QString::fromLatin1(name)); }

  // EXPECT rather than ASSERT lets this return a value. If creation fails, the test is marked
  // failed and the returned pointer is empty.
  std::unique_ptr<Storage> Create(const QString& path, int version = 3) {
    std::unique_ptr<Storage> root;
    EXPECT_EQ(CreateStorageFile(path, kReadWrite | STGM_CREATE, root, version), S_OK);
    return root;
  }
  // Three folders of five storages each (below), committed to File().
  void WriteFoldersOfStorages();
  // Defaults to read-write. Tests that must not change the file pass kRead.
  std::unique_ptr<Storage> Open(const QString& path, uint32_t mode = kReadWrite) {
    std::unique_ptr<Storage> root;
    EXPECT_EQ(OpenStorageFile(path, mode, root), S_OK);
    return root;
  }
  // Sizes the buffer from Size() and reads it in one call, so a short read shows up as a mismatch
  // on got. A stream that fails to open yields an empty array.
  static QByteArray ReadAll(Storage& storage, const QString& name) {
    std::unique_ptr<Stream> stream;
    EXPECT_EQ(storage.OpenStream(name, STGM_READ, stream), S_OK);
    if (!stream) return {};
    QByteArray bytes(qsizetype(stream->Size()), '\0');
    size_t got = 0;
    EXPECT_EQ(stream->Read(bytes.data(), size_t(bytes.size()), &got), S_OK);
    EXPECT_EQ(got, size_t(bytes.size()));
    return bytes;
  }
  // Keeps the order Enumerate returns, which the ordering test relies on.
  static QStringList Names(Storage& storage) {
    std::vector<ElementInfo> elements;
    EXPECT_EQ(storage.Enumerate(elements), S_OK);
    QStringList names;
    for (const ElementInfo& e : elements) names << e.name;
    return names;
  }
  // Returns an empty array when the file cannot be opened, so comparing bytes before and after
  // still gives a result.
  static QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The fixture's only state. It is removed with everything in it when the test ends.
  QTemporaryDir FDir;
};

// Paths ending in '/' are storages. Each size appears once at the top level with seed i and once
// two levels deep with seed 100+i, so equal-sized streams still differ in content. The sizes sit
// on both sides of 64, 512 and 4096, and 100000 spans many sectors.
std::vector<Item> SizesOnBothSidesOfTheCutoff() {
  std::vector<Item> items{{"Storage A/", {}}, {"Storage A/Inner/", {}}};
  const int sizes[] = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 100000};
  for (int i = 0; i < int(std::size(sizes)); ++i) {
    items.push_back({QStringLiteral("s%1").arg(sizes[i]), Bytes(sizes[i], uint32_t(i))});
    items.push_back(
        {QStringLiteral("Storage A/Inner/n%1").arg(sizes[i]), Bytes(sizes[i], uint32_t(100 + i))});
  }
  return items;
}

// The parameter is the major version handed to Create and expected back from MajorVersion.
class EngineVersion : public Engine, public testing::WithParamInterface<int> {};

TEST_P(EngineVersion, WrittenTreeReadsBackIdenticallyAfterReopening) {
  const std::vector<Item> items = SizesOnBothSidesOfTheCutoff();
  {
    auto root = Create(File(), GetParam());
    cfbtest::WriteItems(*root, items);
    ASSERT_EQ(root->Commit(), S_OK);
  }
  // Checks the tree straight after the writer's handle is gone, before a reopen through Open.
  EXPECT_EQ(cfbtest::DumpWithOurs(File()), cfbtest::ExpectedDump(items));
  auto root = Open(File(), kRead);
  EXPECT_EQ(root->MajorVersion(), GetParam());
  // Version 4 uses 4096-byte sectors and version 3 uses 512-byte sectors, so the file length must
  // be a whole number of sectors.
  EXPECT_EQ(FileBytes(File()).size() % (GetParam() == 4 ? 4096 : 512), 0);
}

INSTANTIATE_TEST_SUITE_P(V3AndV4, EngineVersion, testing::Values(3, 4));

// Creation order is deliberately scrambled against the expected directory order.
TEST_F(Engine, EnumeratesInDirectoryOrderWhateverTheCreationOrder) {
  auto root = Create(File());
  for (const char* name : {"b", "AA", "a", "_x", "Zz", "Properties", "Data", "x_"}) {
    std::unique_ptr<Stream> s;
    ASSERT_EQ(root->CreateStream(QString::fromLatin1(name), kReadWrite, s), S_OK);
  }
  // Shorter names come first, and equal lengths compare upper-cased. For the two-letter names,
  // "AA", "X_", "ZZ" and "_X" sort by 'A' 0x41 < 'X' 0x58 < 'Z' 0x5A < '_' 0x5F.
  const QStringList expected{"a", "b", "AA", "x_", "Zz", "_x", "Data", "Properties"};
  EXPECT_EQ(Names(*root), expected);
  ASSERT_EQ(root->Commit(), S_OK);
  root.reset();
  auto reopened = Open(File(), kRead);
  EXPECT_EQ(Names(*reopened), expected);
}

TEST_F(Engine, NothingReachesTheFileBeforeCommit) {
  // The file as left by creation without any commit is the baseline for the comparison below.
  Create(File()).reset();
  const QByteArray before = FileBytes(File());
  {
    auto root = Open(File());
    std::unique_ptr<Stream> s;
    ASSERT_EQ(root->CreateStream("lost", kReadWrite, s), S_OK);
    // The root goes out of scope at the closing brace without Commit, so the stream and its bytes
    // must be discarded.
    ASSERT_EQ(s->Write("abc", 3, nullptr), S_OK);
  }
  EXPECT_EQ(FileBytes(File()), before);
  auto root = Open(File(), kRead);
  EXPECT_TRUE(Names(*root).isEmpty());
}

TEST_F(Engine, CommitLeavesNoTemporaryFileBehind) {
  auto root = Create(File());
  cfbtest::WriteItems(*root, {{"a", Bytes(5000, 1)}});
  ASSERT_EQ(root->Commit(), S_OK);
  // QDir::Hidden is included so that a dot-named temporary file would also be caught.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"test.cfb"});
}

TEST_F(Engine, AProcessKilledHalfWayThroughACommitLeavesTheOldFileWhole) {
  // The 200000-byte stream makes the committed file already larger than the 100000-byte limit set
  // in the child.
  const std::vector<Item> items{{"a", Bytes(200000, 1)}, {"b", Bytes(100, 2)}};
  {
    auto root = Create(File());
    cfbtest::WriteItems(*root, items);
    ASSERT_EQ(root->Commit(), S_OK);
  }
  const QByteArray before = FileBytes(File());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child uses _exit so that neither destructors nor the test framework's exit handlers run in
  // the forked copy. Exit code 3 marks a failed open.
  if (child == 0) {
    std::unique_ptr<Storage> root;
    if (OpenStorageFile(File(), kReadWrite, root) != S_OK) ::_exit(3);
    cfbtest::WriteItems(*root, {{"c", Bytes(1 << 20, 3)}});
    // The file-size limit kills the process with SIGXFSZ in the middle of writing the new file.
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // This call is expected never to return. If it does, the child exits with 0 and the
    // WIFSIGNALED check reports that status.
    root->Commit();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // The parent's bytes and the parsed tree must both match what was committed before the fork.
  EXPECT_EQ(FileBytes(File()), before);
  EXPECT_EQ(cfbtest::DumpWithOurs(File()), cfbtest::ExpectedDump(items));
}

TEST_F(Engine, ACommitThatCannotReadADamagedStreamChangesNothing) {
  {
    auto root = Create(File());
    cfbtest::WriteItems(*root, {{"small", Bytes(10, 1)}, {"large", Bytes(20000, 2)}});
    ASSERT_EQ(root->Commit(), S_OK);
  }
  // Large streams come last: cutting the file damages "large".
  ASSERT_EQ(::truncate(QFile::encodeName(File()).constData(), QFileInfo(File()).size() - 4096), 0);
  const QByteArray before = FileBytes(File());
  {
    auto root = Open(File());
    std::unique_ptr<Stream> s;
    ASSERT_EQ(root->OpenStream("small", kReadWrite, s), S_OK);
    ASSERT_EQ(s->Write("changed", 7, nullptr), S_OK);
    // Commit has to read every stream to write the new file. The unreadable "large" aborts it with
    // a corruption error, even though only "small" was changed.
    EXPECT_EQ(root->Commit(), STG_E_DOCFILECORRUPT);
  }
  EXPECT_EQ(FileBytes(File()), before);
  // Besides the unchanged bytes, a failed commit must not leave its partial output in the
  // directory.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"test.cfb"});
}

TEST_F(Engine, SecondOpenOfAHeldFileIsASharingViolation) {
  Create(File()).reset();
  auto first = Open(File(), kRead);
  std::unique_ptr<Storage> second;
  // Even two read-only opens conflict while the first handle exists, and so does creation with
  // STGM_CREATE.
  EXPECT_EQ(OpenStorageFile(File(), kRead, second), STG_E_SHAREVIOLATION);
  EXPECT_EQ(OpenStorageFile(File(), kReadWrite, second), STG_E_SHAREVIOLATION);
  EXPECT_EQ(CreateStorageFile(File(), kReadWrite | STGM_CREATE, second), STG_E_SHAREVIOLATION);
  first.reset();
  // Releasing the first root releases the lock, so a read-write open then succeeds.
  EXPECT_EQ(OpenStorageFile(File(), kReadWrite, second), S_OK);
}

TEST_F(Engine, TheLockFollowsTheFileAcrossCommits) {
  auto root = Create(File());
  cfbtest::WriteItems(*root, {{"a", Bytes(10, 1)}});
  ASSERT_EQ(root->Commit(), S_OK);
  std::unique_ptr<Storage> second;
  // Commit writes a new file, and the lock must still cover the file under this path afterwards.
  EXPECT_EQ(OpenStorageFile(File(), kRead, second), STG_E_SHAREVIOLATION);
}

TEST_F(Engine, IsStorageFileTellsCompoundFilesFromOthers) {
  Create(File()).reset();
  QFile plain(File("plain.txt"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  // The text is long enough that rejecting it must come from content, not from the file being too
  // short to hold a signature.
  plain.write("just some text, long enough to be more than a signature");
  plain.close();
  EXPECT_EQ(IsStorageFile(File()), S_OK);
  EXPECT_EQ(IsStorageFile(File("plain.txt")), S_FALSE);
  // A missing file is reported as not found rather than as "not a compound file".
  EXPECT_EQ(IsStorageFile(File("missing")), STG_E_FILENOTFOUND);
  std::unique_ptr<Storage> root;
  EXPECT_EQ(OpenStorageFile(File("plain.txt"), kRead, root), STG_E_INVALIDHEADER);
  EXPECT_EQ(OpenStorageFile(File("missing"), kRead, root), STG_E_FILENOTFOUND);
}

TEST_F(Engine, CreateWithoutCreateFlagKeepsAnExistingFile) {
  Create(File()).reset();
  std::unique_ptr<Storage> root;
  // Without STGM_CREATE an existing file is neither truncated nor replaced.
  EXPECT_EQ(CreateStorageFile(File(), kReadWrite, root), STG_E_FILEALREADYEXISTS);
}

TEST_F(Engine, ReadOnlyFilesRefuseEveryChange) {
  {
    auto root = Create(File());
    cfbtest::WriteItems(*root, {{"a", Bytes(10, 1)}, {"d/", {}}});
    ASSERT_EQ(root->Commit(), S_OK);
  }
  const QByteArray before = FileBytes(File());
  auto root = Open(File(), kRead);
  std::unique_ptr<Stream> s;
  std::unique_ptr<Storage> d;
  EXPECT_EQ(root->CreateStream("b", kReadWrite, s), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->CreateStorage("e", kReadWrite, d), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->DestroyElement("a"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->RenameElement("a", "c"), STG_E_ACCESSDENIED);
  // Reading still works on a read-only file, which gives a stream handle for the write and resize
  // refusals below.
  ASSERT_EQ(root->OpenStream("a", STGM_READ, s), S_OK);
  EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->SetSize(0), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->Commit(), STG_E_ACCESSDENIED);
  // The root is dropped before the stream, so the byte check below also runs after a stream
  // outlived its root.
  root.reset();
  s.reset();
  EXPECT_EQ(FileBytes(File()), before);
}

// Three folders of five storages, each with a mini stream and a regular one.
std::vector<cfbtest::Item> FoldersOfStorages() {
  // Produces 3 folders, each with 5 storages, each with 2 streams. Sizes are 100+s and 5000+s, and
  // seeds are f*10+s and f*10+s+100. For f1/s2 that gives small = Bytes(102, 12) and big =
  // Bytes(5002, 112).
  std::vector<cfbtest::Item> items;
  for (int f = 0; f < 3; ++f) {
    items.push_back({QStringLiteral("f%1/").arg(f), {}});
    for (int s = 0; s < 5; ++s) {
      const QString storage = QStringLiteral("f%1/s%2/").arg(f).arg(s);
      items.push_back({storage, {}});
      items.push_back({storage + "small", Bytes(100 + s, uint32_t(f * 10 + s))});
      items.push_back({storage + "big", Bytes(5000 + s, uint32_t(f * 10 + s + 100))});
    }
  }
  return items;
}

void Engine::WriteFoldersOfStorages() {
  auto root = Create(File());
  cfbtest::WriteItems(*root, FoldersOfStorages());
  ASSERT_EQ(root->Commit(), S_OK);
}

TEST_F(Engine, AFileOpenedForReadingHoldsOnlyTheLevelsSomebodyHasOpen) {
  WriteFoldersOfStorages();
  auto root = Open(File(), kRead);
  // The count includes the root's own element.
  EXPECT_EQ(root->ElementsInMemory(), 1u);  // nothing below the root until asked for
  std::unique_ptr<Storage> folder, storage, again;
  ASSERT_EQ(root->OpenStorage("f1", kRead, folder), S_OK);
  // Opening f1 loads the root's level, which holds the three folders.
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3);
  ASSERT_EQ(folder->OpenStorage("s2", kRead, storage), S_OK);
  ASSERT_EQ(folder->OpenStorage("s2", kRead, again), S_OK);
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(storage->OpenStream("big", kRead, stream), S_OK);
  // Opening s2 twice does not load anything twice. The count is the root, the 3 folders, f1's 5
  // storages and s2's 2 streams.
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3 + 5 + 2);

  storage.reset();  // a second handle still holds s2, and the stream handle its stream
  again.reset();
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3 + 5 + 2);
  stream.reset();  // the last holder of anything below f1
  // Dropping the stream drops s2's two children. s2 itself stays, as part of f1's level.
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3 + 5);
  folder.reset();
  // f1's five children go. The root's level stays because the root handle is still held.
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3);

  // What was given back reads again exactly as written.
  ASSERT_EQ(root->OpenStorage("f1", kRead, folder), S_OK);
  ASSERT_EQ(folder->OpenStorage("s2", kRead, storage), S_OK);
  EXPECT_EQ(Names(*storage), QStringList({"big", "small"}));
  EXPECT_EQ(ReadAll(*storage, "big"), Bytes(5002, 112));
  EXPECT_EQ(ReadAll(*storage, "small"), Bytes(102, 12));
}

// A reader done with a level while it keeps the storage open gives the children back itself.
TEST_F(Engine, AStorageKeptOpenGivesItsChildrenBackWhenNoneIsHeld) {
  WriteFoldersOfStorages();
  auto root = Open(File(), kRead);
  std::unique_ptr<Storage> folder, storage;
  ASSERT_EQ(root->OpenStorage("f2", kRead, folder), S_OK);
  ASSERT_EQ(folder->OpenStorage("s3", kRead, storage), S_OK);
  EXPECT_EQ(Names(*storage), QStringList({"big", "small"}));
  EXPECT_FALSE(folder->ReleaseChildren());  // s3 is held
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3 + 5 + 2);
  storage.reset();
  // Releasing s3 frees its two streams, but f2's five children stay until the folder lets go of
  // them explicitly.
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3 + 5);  // f2 is held: its level stays until asked
  // It returns true because no child of f2 is held, and the level of 5 is dropped.
  EXPECT_TRUE(folder->ReleaseChildren());
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3);
  ASSERT_EQ(folder->OpenStorage("s3", kRead, storage), S_OK);
  // For f2/s3, big is 5000+3 bytes with seed 20+3+100 = 123, and small is 103 bytes with seed 23.
  EXPECT_EQ(ReadAll(*storage, "big"), Bytes(5003, 123));
  EXPECT_EQ(ReadAll(*storage, "small"), Bytes(103, 23));

  // A file open for writing keeps its levels: its changes live there.
  storage.reset();
  folder.reset();
  root.reset();
  root = Open(File(), kReadWrite);
  ASSERT_EQ(root->OpenStorage("f2", kReadWrite, folder), S_OK);
  ASSERT_EQ(folder->OpenStorage("s3", kReadWrite, storage), S_OK);
  storage.reset();
  // In read-write mode it refuses even with no child held, and the count stays the same.
  EXPECT_FALSE(folder->ReleaseChildren());
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3 + 5);
}

TEST_F(Engine, AFileOpenForWritingKeepsEveryLevelItLoaded) {
  WriteFoldersOfStorages();
  auto root = Open(File(), kReadWrite);
  {
    std::unique_ptr<Storage> folder, storage;
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(root->OpenStorage("f0", kReadWrite, folder), S_OK);
    ASSERT_EQ(folder->OpenStorage("s4", kReadWrite, storage), S_OK);
    ASSERT_EQ(storage->OpenStream("small", kReadWrite, stream), S_OK);
    ASSERT_EQ(stream->Write("changed", 7, nullptr), S_OK);
  }
  EXPECT_EQ(root->ElementsInMemory(), 1u + 3 + 5 + 2);  // the change lives in the tree
  ASSERT_EQ(root->Commit(), S_OK);
  root.reset();
  root = Open(File(), kRead);
  std::unique_ptr<Storage> folder, storage;
  ASSERT_EQ(root->OpenStorage("f0", kRead, folder), S_OK);
  ASSERT_EQ(folder->OpenStorage("s4", kRead, storage), S_OK);
  // The 104-byte stream of f0/s4 (seed 0*10+4) keeps its size. Only its first 7 bytes are
  // overwritten.
  EXPECT_EQ(ReadAll(*storage, "small"), QByteArray("changed") + Bytes(104, 4).mid(7));
  storage.reset();
  folder.reset();
  root.reset();
  // The two dump helpers must agree on the committed file.
  EXPECT_EQ(cfbtest::DumpWithOlefile(File()), cfbtest::DumpWithOurs(File()));
}

TEST_F(Engine, LookupIgnoresCaseAndTypesMustMatch) {
  auto root = Create(File());
  cfbtest::WriteItems(*root, {{"Properties", Bytes(10, 1)}, {"Child/", {}}});
  std::unique_ptr<Stream> s;
  std::unique_ptr<Storage> d;
  EXPECT_EQ(root->OpenStream("PROPERTIES", STGM_READ, s), S_OK);
  EXPECT_EQ(root->OpenStorage("child", STGM_READ, d), S_OK);
  // A name that exists with the other type counts as not found rather than as a type error.
  EXPECT_EQ(root->OpenStorage("Properties", STGM_READ, d), STG_E_FILENOTFOUND);
  EXPECT_EQ(root->OpenStream("Child", STGM_READ, s), STG_E_FILENOTFOUND);
  // The duplicate check ignores case just as lookup does.
  EXPECT_EQ(root->CreateStream("properties", kReadWrite, s), STG_E_FILEALREADYEXISTS);
  // 32 characters is rejected and 31 accepted, the same limit that IsValidName enforces.
  EXPECT_EQ(root->CreateStream(QString(32, u'n'), kReadWrite, s), STG_E_INVALIDNAME);
  EXPECT_EQ(root->CreateStream(QString(31, u'n'), kReadWrite, s), S_OK);
}

TEST_F(Engine, StreamsGrowAndShrinkAcrossTheMiniStreamCutoff) {
  {
    auto root = Create(File());
    // "grows" starts below the cutoff and ends above it, "shrinks" does the opposite, and "exact"
    // sits at exactly 4096 bytes and is never touched.
    cfbtest::WriteItems(*root,
                        {{"grows", Bytes(100, 1)}, {"shrinks", Bytes(9000, 2)}, {"exact", Bytes(4096, 3)}});
    ASSERT_EQ(root->Commit(), S_OK);
  }
  {
    auto root = Open(File());
    std::unique_ptr<Stream> grows, shrinks;
    ASSERT_EQ(root->OpenStream("grows", kReadWrite, grows), S_OK);
    ASSERT_EQ(grows->Seek(0, SeekOrigin::End, nullptr), S_OK);
    const QByteArray tail = Bytes(5000, 4);
    ASSERT_EQ(grows->Write(tail.constData(), size_t(tail.size()), nullptr), S_OK);
    ASSERT_EQ(root->OpenStream("shrinks", kReadWrite, shrinks), S_OK);
    ASSERT_EQ(shrinks->SetSize(10), S_OK);
    ASSERT_EQ(root->Commit(), S_OK);
    // Handles stay usable across a commit.
    EXPECT_EQ(grows->Size(), 5100u);
    uint64_t pos = 0;
    // Bytes 98 and 99 are the last two of the original 100. They must still be readable through
    // the old handle after the stream moved out of the mini stream during commit.
    ASSERT_EQ(grows->Seek(98, SeekOrigin::Begin, &pos), S_OK);
    char two[2];
    size_t got = 0;
    ASSERT_EQ(grows->Read(two, 2, &got), S_OK);
    EXPECT_EQ(QByteArray(two, 2), Bytes(100, 1).right(2));
  }
  const std::vector<Item> expected{{"grows", Bytes(100, 1) + Bytes(5000, 4)},
                                   {"shrinks", Bytes(9000, 2).left(10)},
                                   {"exact", Bytes(4096, 3)}};
  EXPECT_EQ(cfbtest::DumpWithOurs(File()), cfbtest::ExpectedDump(expected));
  EXPECT_EQ(cfbtest::DumpWithOlefile(File()), cfbtest::ExpectedDump(expected));
}

TEST_F(Engine, SeekPastTheEndThenWriteFillsTheGapWithZeros) {
  auto root = Create(File());
  std::unique_ptr<Stream> s;
  ASSERT_EQ(root->CreateStream("s", kReadWrite, s), S_OK);
  // Seeking past the end is allowed. The write at offset 10 makes the stream 11 bytes long.
  ASSERT_EQ(s->Seek(10, SeekOrigin::Begin, nullptr), S_OK);
  ASSERT_EQ(s->Write("x", 1, nullptr), S_OK);
  EXPECT_EQ(ReadAll(*root, "s"), QByteArray(10, '\0') + "x");
  // Minus 12 from the end of an 11-byte stream would give position -1, so the seek fails. Minus 1
  // gives 10, the 'x'.
  EXPECT_EQ(s->Seek(-12, SeekOrigin::End, nullptr), STG_E_INVALIDFUNCTION);
  uint64_t pos = 0;
  ASSERT_EQ(s->Seek(-1, SeekOrigin::End, &pos), S_OK);
  EXPECT_EQ(pos, 10u);
  char c = 0;
  size_t got = 0;
  ASSERT_EQ(s->Read(&c, 1, &got), S_OK);
  EXPECT_EQ(c, 'x');
  // A read at the end succeeds and reports 0 bytes.
  ASSERT_EQ(s->Read(&c, 1, &got), S_OK);
  EXPECT_EQ(got, 0u);
}

TEST_F(Engine, DestroyRenameMoveAndCopyThenCommit) {
  {
    auto root = Create(File());
    cfbtest::WriteItems(*root, {{"A/", {}},
                                {"A/x", Bytes(10, 1)},
                                {"A/Deep/", {}},
                                {"A/Deep/y", Bytes(6000, 2)},
                                {"B/", {}},
                                {"gone", Bytes(7, 3)},
                                {"old", Bytes(8, 4)},
                                {"C/", {}},
                                {"C/z", Bytes(9, 5)}});
    ASSERT_EQ(root->Commit(), S_OK);
  }
  {
    auto root = Open(File());
    std::unique_ptr<Storage> a, b;
    ASSERT_EQ(root->OpenStorage("A", kReadWrite, a), S_OK);
    ASSERT_EQ(root->OpenStorage("B", kReadWrite, b), S_OK);
    EXPECT_EQ(root->DestroyElement("gone"), S_OK);
    EXPECT_EQ(root->DestroyElement("C"), S_OK);
    // A second destroy finds nothing.
    EXPECT_EQ(root->DestroyElement("gone"), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->RenameElement("old", "new"), S_OK);
    EXPECT_EQ(root->RenameElement("new", "A"), STG_E_FILEALREADYEXISTS);
    // Move removes "x" from A, while Copy below leaves "Deep" in A and adds a full copy under B.
    EXPECT_EQ(a->MoveElementTo("x", *b, "x", MoveMode::Move), S_OK);
    EXPECT_EQ(a->MoveElementTo("Deep", *b, "DeepCopy", MoveMode::Copy), S_OK);
    // The target storage is A itself, so moving A into it would put A inside itself.
    EXPECT_EQ(root->MoveElementTo("A", *a, "A", MoveMode::Move), STG_E_ACCESSDENIED);  // into itself
    ASSERT_EQ(root->Commit(), S_OK);
  }
  const std::vector<Item> expected{{"A/", {}},
                                   {"A/Deep/", {}},
                                   {"A/Deep/y", Bytes(6000, 2)},
                                   {"B/", {}},
                                   {"B/x", Bytes(10, 1)},
                                   {"B/DeepCopy/", {}},
                                   {"B/DeepCopy/y", Bytes(6000, 2)},
                                   {"new", Bytes(8, 4)}};
  EXPECT_EQ(cfbtest::DumpWithOurs(File()), cfbtest::ExpectedDump(expected));
  EXPECT_EQ(cfbtest::DumpWithOlefile(File()), cfbtest::ExpectedDump(expected));
}

TEST_F(Engine, HandlesOnDestroyedElementsAreReverted) {
  auto root = Create(File());
  cfbtest::WriteItems(*root, {{"D/", {}}, {"D/s", Bytes(10, 1)}});
  std::unique_ptr<Storage> d;
  std::unique_ptr<Stream> s;
  ASSERT_EQ(root->OpenStorage("D", kReadWrite, d), S_OK);
  ASSERT_EQ(d->OpenStream("s", kReadWrite, s), S_OK);
  // Destroying D reverts every open handle on D and below it, so both the stream and the storage
  // handle fail from then on.
  ASSERT_EQ(root->DestroyElement("D"), S_OK);
  char c;
  EXPECT_EQ(s->Read(&c, 1, nullptr), STG_E_REVERTED);
  std::vector<ElementInfo> elements;
  EXPECT_EQ(d->Enumerate(elements), STG_E_REVERTED);
}

TEST_F(Engine, CopiesAWholeStorageIntoAnotherFileAndChangesStayApart) {
  const std::vector<Item> items = SizesOnBothSidesOfTheCutoff();
  {
    auto source = Create(File("a.cfb"));
    cfbtest::WriteItems(*source, items);
    ASSERT_EQ(source->Commit(), S_OK);
    auto target = Create(File("b.cfb"));
    // The target is a new file. Its expected content is the source as committed, before the write
    // below.
    ASSERT_EQ(source->CopyTo(*target), S_OK);
    // A write to the source after the copy must not show in the copy.
    std::unique_ptr<Stream> s;
    ASSERT_EQ(source->OpenStream("s100000", kReadWrite, s), S_OK);
    // The source is never committed again, so this change is dropped when it goes out of scope.
    ASSERT_EQ(s->Write("changed", 7, nullptr), S_OK);
    ASSERT_EQ(target->Commit(), S_OK);
  }
  EXPECT_EQ(cfbtest::DumpWithOurs(File("b.cfb")), cfbtest::ExpectedDump(items));
}

TEST_F(Engine, ManyFatSectorsNeedTheDifat) {
  // 8 MB in 512-byte sectors needs more FAT sectors than the header's 109 entries cover.
  const std::vector<Item> items{{"big", Bytes(8 << 20, 7)}, {"small", Bytes(100, 8)}};
  {
    auto root = Create(File());
    cfbtest::WriteItems(*root, items);
    ASSERT_EQ(root->Commit(), S_OK);
  }
  const QByteArray bytes = FileBytes(File());
  // Header offset 0x48 holds the little-endian count of DIFAT sectors. Only its low two bytes are
  // read.
  const uint32_t difatCount = uint8_t(bytes[0x48]) | uint8_t(bytes[0x49]) << 8;
  EXPECT_GT(difatCount, 0u);
  EXPECT_EQ(cfbtest::DumpWithOurs(File()), cfbtest::ExpectedDump(items));
  EXPECT_EQ(cfbtest::DumpWithOlefile(File()), cfbtest::ExpectedDump(items));
}

}  // namespace

#include "cfb/Node.h"
#include "cfb/Writer.h"

namespace {

// Calls the writer's version choice directly on a tree built in memory, with no file.
TEST(WriterVersion, StreamsBeyondTwoGigabytesNeedFourKilobyteSectors) {
  Node root;
  root.type = ObjectType::Root;
  auto big = std::make_shared<Node>();
  big->name = QStringLiteral("big");
  // With 0x80000000 bytes, version 3 is kept.
  big->size = 0x80000000;  // the largest stream a 512-byte-sector file may hold
  root.InsertChild(big);
  EXPECT_EQ(RequiredVersion(root, 3), 3);
  // One byte more forces version 4.
  big->size = 0x80000001;
  EXPECT_EQ(RequiredVersion(root, 3), 4);
  // A requested version 4 is kept even when every stream is small.
  big->size = 10;
  EXPECT_EQ(RequiredVersion(root, 4), 4);
}

}  // namespace
