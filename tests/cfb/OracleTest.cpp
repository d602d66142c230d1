// Files we write are read identically by olefile and gsf; files gsf writes are read identically by us.
#include "ProcessRun.h"
#include "cfb/CfbTestUtil.h"
#include "cfb/CompoundFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cfb;
using cfbtest::Bytes;
using cfbtest::Item;

namespace {

// Many streams in nested storages, sizes on both sides of the cutoff, Cyrillic names.
std::vector<Item> ManyItems() {
  // Each of the six storages is pushed before its streams, and its Cyrillic substorage before that
  // substorage's Data stream, so a reader can create folders in list order.
  std::vector<Item> items;
  for (int s = 0; s < 6; ++s) {
    const QString storage = QStringLiteral("Storage%1/").arg(s);
    items.push_back({storage, {}});
    items.push_back({storage + QStringLiteral("\u0414\u0430\u043d\u043d\u044b\u0435/"), {}});
    for (int i = 0; i < 40; ++i) {
      // Sizes fall in 0 to 8999, so some streams sit below the 4096-byte mini-stream cutoff and
      // some above it: s=1, i=3 gives (2931+131)%9000 = 3062, and s=0, i=0 gives an empty stream.
      const int size = (i * 977 + s * 131) % 9000;
      items.push_back({storage + QStringLiteral("Stream %1").arg(i), Bytes(size, uint32_t(s * 100 + i))});
    }
    items.push_back(
        {storage + QStringLiteral("\u0414\u0430\u043d\u043d\u044b\u0435/Data"), Bytes(4096, uint32_t(s))});
  }
  return items;
}

// The parameter is the major version passed to CreateStorageFile, instantiated below with 3 and 4;
// each test gets its own temporary folder.
class WrittenByUs : public testing::TestWithParam<int> {
 protected:
  QTemporaryDir FDir;
};

TEST_P(WrittenByUs, OlefileAndGsfReadTheSameTreeAndBytes) {
  const QString file = FDir.filePath("ours.cfb");
  std::vector<Item> items = ManyItems();
  {
    std::unique_ptr<Storage> root;
    ASSERT_EQ(CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, root, GetParam()),
              S_OK);
    cfbtest::WriteItems(*root, items);
    // The block ends here so root is released before the exclusive reopen below.
    ASSERT_EQ(root->Commit(), S_OK);
  }
  {
    // A second session renames and deletes, then commits again.
    std::unique_ptr<Storage> root, storage;
    ASSERT_EQ(OpenStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root), S_OK);
    ASSERT_EQ(root->OpenStorage("Storage1", STGM_READWRITE, storage), S_OK);
    ASSERT_EQ(storage->RenameElement("Stream 3", "Renamed 3"), S_OK);
    ASSERT_EQ(storage->DestroyElement("Stream 4"), S_OK);
    // Destroying Storage5 removes its substorage and all 41 streams under it as well.
    ASSERT_EQ(root->DestroyElement("Storage5"), S_OK);
    ASSERT_EQ(root->Commit(), S_OK);
  }
  std::vector<Item> expected;
  // Items are copied by value, so renaming the copy leaves the written list untouched.
  for (Item item : items) {
    // The prefix match drops the Storage5 entry itself together with everything below it.
    if (item.path.startsWith("Storage5/") || item.path == "Storage1/Stream 4") continue;
    if (item.path == "Storage1/Stream 3") item.path = "Storage1/Renamed 3";
    expected.push_back(item);
  }
  // A single expected dump is checked against three readers, so any disagreement between them
  // shows as a failure.
  const QString wanted = cfbtest::ExpectedDump(expected);
  EXPECT_EQ(cfbtest::DumpWithOurs(file), wanted);
  EXPECT_EQ(cfbtest::DumpWithOlefile(file), wanted);
  EXPECT_EQ(cfbtest::DumpWithGsf(file), wanted);
}

INSTANTIATE_TEST_SUITE_P(V3AndV4, WrittenByUs, testing::Values(3, 4));

// Paths ending in '/' become folders, with mkpath creating any missing parents; all other items
// become files holding their bytes.
void WriteDirectoryTree(const QString& root, const std::vector<Item>& items) {
  for (const Item& item : items) {
    const QString path = root + u'/' + item.path;
    if (item.path.endsWith(u'/')) {
      ASSERT_TRUE(QDir().mkpath(path));
      continue;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(item.bytes);
  }
}

TEST(WrittenByGsf, CfbToolListsAndPrintsEveryStream) {
  QTemporaryDir dir;
  std::vector<Item> items = ManyItems();
  // An empty stream and a 300000-byte stream at the top level add both size extremes to the
  // gsf-written file.
  items.push_back({"empty", {}});
  items.push_back({"big", Bytes(300000, 9)});
  WriteDirectoryTree(dir.filePath("tree"), items);
  const QString file = dir.filePath("gsf.cfb");
  ASSERT_EQ(RunProcess(QStringLiteral(KV_GSF), {"createole", file, dir.filePath("tree")}).exitCode, 0);
  // gsf stores the folder itself as the top storage.
  std::vector<Item> expected{{"tree/", {}}};
  for (Item item : items) {
    item.path = "tree/" + item.path;
    expected.push_back(item);
  }
  EXPECT_EQ(cfbtest::DumpWithOurs(file), cfbtest::ExpectedDump(expected));

  const ProcessRun listing = RunProcess(cfbtest::CfbToolPath(), {"list", file});
  ASSERT_EQ(listing.exitCode, 0);
  // lines.value returns an empty array past the end, so a short listing fails these comparisons
  // instead of reading out of range.
  const QList<QByteArray> lines = listing.out.trimmed().split('\n');
  EXPECT_EQ(lines.size(), qsizetype(expected.size()));
  EXPECT_EQ(lines.value(0), "D\t0\ttree");
  EXPECT_EQ(lines.value(1), "F\t300000\ttree/big") << "shorter names first: 'big' before 'empty'";
  EXPECT_EQ(lines.value(2), "F\t0\ttree/empty");
  // Every stream through the engine above; here a sample through the tool, whose start-up dominates.
  for (size_t i = 0; i < expected.size(); i += 7) {
    const Item& item = expected[i];
    if (item.path.endsWith(u'/')) continue;
    const ProcessRun cat = RunProcess(cfbtest::CfbToolPath(), {"cat", file, item.path});
    EXPECT_EQ(cat.exitCode, 0) << item.path.toStdString();
    EXPECT_EQ(cat.out, item.bytes) << item.path.toStdString();
  }
}

TEST(CfbTool, ErrorsGoToStandardErrorWithNonZeroExit) {
  QTemporaryDir dir;
  // A file that does not exist must give no listing on standard output.
  const ProcessRun list = RunProcess(cfbtest::CfbToolPath(), {"list", dir.filePath("missing.cfb")});
  EXPECT_NE(list.exitCode, 0);
  EXPECT_TRUE(list.out.isEmpty());
  EXPECT_FALSE(list.err.isEmpty());
}

}  // namespace
