// Damaged files: each case breaks one thing in an otherwise sound file. The engine must answer with the
// right result in bounded time, never hang, crash or allocate by a declared size.
#include "cfb/CfbTestUtil.h"
#include "cfb/CompoundFile.h"
#include "cfb/RawCfb.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace cfb;
using cfbtest::RawCfb;
using cfbtest::RawEntry;

namespace {

// 9 × 512 = 4608 bytes fill sectors 3 to 11 exactly, with no partial last sector.
const QByteArray kBig = cfbtest::Bytes(9 * 512, 1);  // sectors 3 to 11
// 100 bytes take two 64-byte mini sectors, and the second holds 36 bytes.
const QByteArray kSmall = cfbtest::Bytes(100, 2);    // mini sectors 0, 1 in the mini stream (sector 12)

// Sector 0 FAT, 1 directory, 2 mini FAT, 3-11 "big", 12 mini stream, 13 unused.
RawCfb SoundFile() {
  RawCfb f;
  f.sectorCount = 14;
  f.miniFatStart = 2;
  f.miniFatCount = 1;
  // The entries for sectors 0 to 2: sector 0 is marked as a FAT sector, and the directory and the
  // mini FAT each end within their single sector.
  f.fat = {kFatSect, kEndOfChain, kEndOfChain};
  // Links 3→4→…→11, the nine-sector chain of "big".
  for (uint32_t s = 3; s < 11; ++s) f.fat.push_back(s + 1);
  f.fat.push_back(kEndOfChain);  // 11
  f.fat.push_back(kEndOfChain);  // 12: the mini stream
  // Mini sector 0 links to 1, which ends the chain of "small".
  f.miniFat = {1, kEndOfChain};
  // The fields are name, type, left, right, child, start and size; type 5 is the root and 2 a
  // stream, as in the compound file format. The root's start and size give the mini stream, one
  // 512-byte sector at 12, and "small" is the right sibling of "big".
  f.entries = {RawEntry{"Root Entry", 5, kNoStream, kNoStream, 1, 12, 512},
               RawEntry{"big", 2, kNoStream, 2, kNoStream, 3, uint64_t(kBig.size())},
               RawEntry{"small", 2, kNoStream, kNoStream, kNoStream, 0, uint64_t(kSmall.size())}};
  for (int i = 0; i < 9; ++i) f.data[uint32_t(3 + i)] = kBig.mid(i * 512, 512).toStdString();
  f.data[12] = kSmall.toStdString();
  return f;
}

// A file of 260 sectors whose FAT is said to need more than the header's 109 entries: sectors 13-120 are
// extra (all-zero) FAT sectors, sector 121 the first DIFAT sector with the given entries.
RawCfb WithDifat(const std::vector<uint32_t>& difatSector, uint32_t fatCount = 110) {
  RawCfb f = SoundFile();
  f.sectorCount = 260;
  f.fatCount = fatCount;
  // Sectors 13 to 120 join the header's DIFAT list, so any FAT sector beyond them must be named by
  // the DIFAT sector at 121.
  for (uint32_t s = 13; s < 121; ++s) f.headerDifat.push_back(s);
  f.difatStart = 121;
  f.difatCount = 1;
  ByteWriter w;
  // A 512-byte DIFAT sector holds 128 entries; entries not given are kFreeSect, and the last one
  // links the next DIFAT sector.
  for (size_t i = 0; i < 128; ++i) w.U32(i < difatSector.size() ? difatSector[i] : kFreeSect);
  f.data[121] = w.Take();
  // The FAT grows to cover all 260 sectors, free unless set otherwise, and 121 is marked as a
  // DIFAT sector.
  f.fat.resize(260, kFreeSect);
  f.fat[121] = kDifSect;
  return f;
}

struct StreamResult {
  qsizetype bytes;  // how many bytes a full read yields (the prefix of the sound content)
  HResult result;
};

struct DamageCase {
  const char* name;
  std::function<std::string()> file;
  HResult open;
  // By default both streams are expected to read whole with S_OK, so a case that states only its
  // open result also claims that nothing was lost.
  StreamResult big{9 * 512, S_OK};
  StreamResult small{100, S_OK};
};

std::string Damaged(const std::function<void(RawCfb&)>& change) {
  RawCfb f = SoundFile();
  change(f);
  return f.Build();
}

// Sound: the mini stream's declared size is not a multiple of 64 and ends where "small" ends.
RawCfb MiniStreamEndingWithSmall() {
  RawCfb f = SoundFile();
  // 100 is not a multiple of 64, so the declared mini stream ends inside its second mini sector.
  f.entries[0].size = uint64_t(kSmall.size());
  return f;
}

// Byte counts follow each chain up to the damage. In CyclicFatChain, fat[4] = 4, so "big" yields
// sectors 3 and 4 (1024 bytes) before the loop is reported. SizeLargerThanChain claims 8000 bytes
// but the chain ends after 4608. FatLinkPastTheEnd yields only sector 3 (512 bytes).
// StreamOverlapsTheMiniStream and StartSectorPastTheEnd yield nothing. A mini stream size of 90
// cuts "small" at 90 bytes.
const DamageCase kCases[] = {
    {"Sound", [] { return SoundFile().Build(); }, S_OK},
    {"CyclicFatChain",
     [] { return Damaged([](RawCfb& f) { f.fat[4] = 4; }); },
     S_OK,
     {1024, STG_E_DOCFILECORRUPT}},
    {"FatChainLoopsToItsStart",
     [] {
       // The chain returns to sector 3 while 6000 bytes are claimed, so all 4608 sound bytes are
       // read before the loop is noticed.
       return Damaged([](RawCfb& f) {
         f.fat[11] = 3;
         f.entries[1].size = 6000;
       });
     },
     S_OK,
     {9 * 512, STG_E_DOCFILECORRUPT}},
    {"SizeLargerThanChain",
     [] { return Damaged([](RawCfb& f) { f.entries[1].size = 8000; }); },
     S_OK,
     {9 * 512, STG_E_DOCFILECORRUPT}},
    {"CyclicMiniFatChain",
     [] { return Damaged([](RawCfb& f) { f.miniFat[0] = 0; }); },
     S_OK,
     {9 * 512, S_OK},
     {64, STG_E_DOCFILECORRUPT}},
    {"MiniFatChainEndsWithZeroLoop",
     [] {
       // The mini chain 0→1→0 claims 200 bytes; two mini sectors (128 bytes) are read before the
       // loop.
       return Damaged([](RawCfb& f) {
         f.miniFat[1] = 0;
         f.entries[2].size = 200;
       });
     },
     S_OK,
     {9 * 512, S_OK},
     {128, STG_E_DOCFILECORRUPT}},
    {"StartSectorPastTheEnd",
     [] { return Damaged([](RawCfb& f) { f.entries[1].start = 6553868; }); },
     S_OK,
     {0, STG_E_DOCFILECORRUPT}},
    {"FatLinkPastTheEnd",
     [] { return Damaged([](RawCfb& f) { f.fat[3] = 0xFFFFFFF0; }); },
     S_OK,
     {512, STG_E_DOCFILECORRUPT}},
    {"TwoChainsShareASector",
     [] {
       // "big2" starts at sector 4, inside the chain of "big", and is hung into the tree as the
       // left sibling of "small"; this case checks only the open and the original streams.
       return Damaged([](RawCfb& f) {
         f.entries.push_back(RawEntry{"big2", 2, kNoStream, kNoStream, kNoStream, 4, 5000});
         f.entries[2].left = 3;
       });
     },
     S_OK},
    {"StreamOverlapsTheMiniStream",
     [] { return Damaged([](RawCfb& f) { f.entries[1].start = 12; }); },
     S_OK,
     {0, STG_E_DOCFILECORRUPT}},
    {"MiniStreamSizeEndsWithTheLastSmallStream", [] { return MiniStreamEndingWithSmall().Build(); }, S_OK},
    {"MiniStreamSizeCutsTheLastSmallStream",
     [] { return Damaged([](RawCfb& f) { f.entries[0].size = 90; }); },
     S_OK,
     {9 * 512, S_OK},
     {90, STG_E_DOCFILECORRUPT}},
    {"MiniStreamChainMissing",
     [] { return Damaged([](RawCfb& f) { f.entries[0].start = kEndOfChain; }); },
     S_OK,
     {9 * 512, S_OK},
     {0, STG_E_DOCFILECORRUPT}},
    {"AbsurdDifatCount", [] { return Damaged([](RawCfb& f) { f.difatCount = 0xFFFFFE0F; }); }, S_OK},
    {"AbsurdFatCount", [] { return Damaged([](RawCfb& f) { f.fatCount = 0xFFFFFFF0; }); }, S_OK},
    {"FreesectAsDifatStart",
     [] {
       // A DIFAT start of kFreeSect with a count of 1 still opens, and both streams read whole.
       return Damaged([](RawCfb& f) {
         f.difatStart = kFreeSect;
         f.difatCount = 1;
       });
     },
     S_OK},
    {"DifatNamesAFatSectorTwice",
     [] {
       // The DIFAT sector names 122 and then 13, which the header already lists; with 111 FAT
       // sectors claimed, the open is rejected.
       return WithDifat({122, 13}, 111).Build();
     },
     STG_E_DOCFILECORRUPT},
    {"DifatSelfLinked",
     [] {
       // 250 FAT sectors are claimed while the DIFAT chain links back to sector 121.
       std::vector<uint32_t> sector(127, kFreeSect);
       sector[0] = 122;
       sector.push_back(121);  // the next DIFAT sector is this one again
       return WithDifat(sector, 250).Build();
     },
     STG_E_DOCFILECORRUPT},
    {"DifatPaddedWithZeros", [] { return WithDifat(std::vector<uint32_t>(128, 0)).Build(); },
     STG_E_DOCFILECORRUPT},
    {"DifatPaddedWithZerosBeyondTheCount",
     [] {
       // With fatCount 110, only the first entry is needed; the zeros after it lie beyond the
       // count, and the last entry ends the DIFAT chain.
       std::vector<uint32_t> sector(128, 0);
       sector[0] = 122;
       sector[127] = kEndOfChain;
       return WithDifat(sector).Build();
     },
     S_OK},
    {"DifatEndsWithFreesect",
     [] {
       // 250 FAT sectors are claimed, but the DIFAT lists one and then kFreeSect; the open still
       // succeeds.
       std::vector<uint32_t> sector(128, kFreeSect);
       sector[0] = 122;
       return WithDifat(sector, 250).Build();
     },
     S_OK},
    {"DuplicateFatSector",
     [] {
       // The header names sector 0 twice as a FAT sector.
       return Damaged([](RawCfb& f) {
         f.fatCount = 2;
         f.headerDifat = {0, 0};
       });
     },
     STG_E_DOCFILECORRUPT},
    {"SiblingPointsAtItself", [] { return Damaged([](RawCfb& f) { f.entries[1].right = 1; }); },
     STG_E_DOCFILECORRUPT},
    {"SiblingPointsAtTheRoot", [] { return Damaged([](RawCfb& f) { f.entries[1].left = 0; }); },
     STG_E_DOCFILECORRUPT},
    {"SiblingsFormALoop", [] { return Damaged([](RawCfb& f) { f.entries[2].left = 1; }); },
     STG_E_DOCFILECORRUPT},
    {"SiblingOutsideTheDirectory", [] { return Damaged([](RawCfb& f) { f.entries[1].right = 1000; }); },
     STG_E_DOCFILECORRUPT},
    {"SiblingIsAFreeEntry", [] { return Damaged([](RawCfb& f) { f.entries[1].right = 3; }); },
     STG_E_DOCFILECORRUPT},
    {"FreeEntryWithGarbageIsIgnored",
     [] {
       // A free entry (type 0) whose links, start and size lead nowhere; it is outside the tree,
       // and the file opens.
       return Damaged([](RawCfb& f) {
         f.entries.push_back(RawEntry{"garbage", 0, 77, 88, 99, 123456, 0xFFFFFFFFFFull});
       });
     },
     S_OK},
    {"HighSizeBitsIgnoredInVersion3",
     [] { return Damaged([](RawCfb& f) { f.entries[1].size += 0x700000000ull; }); }, S_OK},
    {"RootWithAnotherName", [] { return Damaged([](RawCfb& f) { f.entries[0].name = "R"; }); }, S_OK},
    {"NameWithoutTerminatingNull", [] { return Damaged([](RawCfb& f) { f.entries[1].nameBytes = 0; }); },
     S_OK},
    {"DirectoryStartIsFreesect", [] { return Damaged([](RawCfb& f) { f.dirStart = kFreeSect; }); },
     STG_E_DOCFILECORRUPT},
    {"DirectoryStartPastTheEnd", [] { return Damaged([](RawCfb& f) { f.dirStart = 500; }); },
     STG_E_DOCFILECORRUPT},
    {"FirstEntryIsNoRoot", [] { return Damaged([](RawCfb& f) { f.entries[0].type = 1; }); },
     STG_E_DOCFILECORRUPT},
    {"SectorShiftTen", [] { return Damaged([](RawCfb& f) { f.sectorShift = 10; }); }, STG_E_INVALIDHEADER},
    {"Version4With512ByteSectors", [] { return Damaged([](RawCfb& f) { f.major = 4; }); },
     STG_E_INVALIDHEADER},
    {"MiniSectorShiftFive", [] { return Damaged([](RawCfb& f) { f.miniShift = 5; }); }, STG_E_INVALIDHEADER},
    {"WrongByteOrderMark", [] { return Damaged([](RawCfb& f) { f.byteOrder = 0xFEFF; }); },
     STG_E_INVALIDHEADER},
    {"BrokenSignature", [] { return Damaged([](RawCfb& f) { f.breakSignature = true; }); },
     STG_E_INVALIDHEADER},
    {"TruncatedInsideTheHeader", [] { return SoundFile().Build().substr(0, 300); }, STG_E_INVALIDHEADER},
    {"TruncatedBeforeTheDirectory", [] { return SoundFile().Build().substr(0, 1024); }, STG_E_DOCFILECORRUPT},
    {"TruncatedInsideALargeStream",
     [] {
       // Only sectors 0 to 4 remain, so "big" yields sectors 3 and 4 (1024 bytes) and "small"
       // yields nothing.
       RawCfb f = SoundFile();
       f.sectorCount = 5;  // sectors 5 to 7 are gone: the rest of "big" and the mini stream
       return f.Build();
     },
     S_OK,
     {1024, STG_E_DOCFILECORRUPT},
     {0, STG_E_DOCFILECORRUPT}},
    {"ShortLastSector", [] { return SoundFile().Build().substr(0, RawCfb::Offset(12) + 200); }, S_OK},
    {"UnorderedSiblingsAreSorted",
     [] {
       // The root now points at "small", whose right sibling is "big". The tree is out of order,
       // yet Enumerate is still expected to return "big" first and "small" last.
       return Damaged([](RawCfb& f) {
         f.entries[0].child = 2;
         f.entries[2].right = 1;
         f.entries[1].right = kNoStream;
       });
     },
     S_OK},
};

class Damage : public testing::TestWithParam<DamageCase> {};

// Reads until an error or a zero-byte read, keeping whatever each call returned, so a count such
// as 1024 means that data up to the damage was delivered. When the stream cannot be opened, it
// returns -1 with E_FAIL.
StreamResult ReadWhole(Storage& root, const QString& name, const QByteArray& sound) {
  std::unique_ptr<Stream> stream;
  EXPECT_EQ(root.OpenStream(name, STGM_READ, stream), S_OK);
  if (!stream) return {-1, E_FAIL};
  QByteArray bytes;
  HResult hr = S_OK;
  char buffer[700];  // reads that straddle sector boundaries
  for (;;) {
    size_t got = 0;
    hr = stream->Read(buffer, sizeof buffer, &got);
    bytes.append(buffer, qsizetype(got));
    if (hr != S_OK || got == 0) break;
  }
  // Only the overlap is compared, so a short read passes when it is a prefix of the sound bytes.
  EXPECT_EQ(bytes.left(sound.size()), sound.left(bytes.size())) << "what is read is the sound content";
  return {bytes.size(), hr};
}

TEST_P(Damage, GivesTheExpectedResult) {
  const DamageCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath("damaged.cfb");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  const std::string bytes = c.file();
  out.write(bytes.data(), qint64(bytes.size()));
  out.close();

  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE, root), c.open);
  // When a failing open is the expected result, nothing more is checked.
  if (c.open != S_OK) return;
  std::vector<ElementInfo> elements;
  ASSERT_EQ(root->Enumerate(elements), S_OK);
  // Extra entries, such as "big2", may sit between "big" and "small".
  ASSERT_GE(elements.size(), 2u);
  EXPECT_EQ(elements[0].name, "big");
  EXPECT_EQ(elements.back().name, "small");
  const StreamResult big = ReadWhole(*root, "big", kBig);
  EXPECT_EQ(big.bytes, c.big.bytes);
  EXPECT_EQ(big.result, c.big.result);
  const StreamResult small = ReadWhole(*root, "small", kSmall);
  EXPECT_EQ(small.bytes, c.small.bytes);
  EXPECT_EQ(small.result, c.small.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, Damage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// The root declares 100 bytes; our dump must show "small" as 100 bytes and match olefile's dump
// line for line.
TEST(DamageOracle, AMiniStreamSizeInsideItsLastSectorReadsAsOlefileReadsIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("short-mini-stream.cfb");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  const std::string bytes = MiniStreamEndingWithSmall().Build();
  out.write(bytes.data(), qint64(bytes.size()));
  out.close();
  const QString ours = cfbtest::DumpWithOurs(path);
  EXPECT_TRUE(ours.contains(QStringLiteral("F\t100\t"))) << ours.toStdString();
  EXPECT_EQ(ours, cfbtest::DumpWithOlefile(path));
}

// "big2" claims sector 4, which already belongs to the chain of "big", placed earlier in the tree;
// reading "big2" fails at once.
TEST(DamageShared, TheSecondClaimantOfASectorIsTheDamagedOne) {
  RawCfb f = SoundFile();
  f.entries.push_back(RawEntry{"big2", 2, kNoStream, kNoStream, kNoStream, 4, 5000});
  f.entries[2].left = 3;
  QTemporaryDir dir;
  QFile out(dir.filePath("f.cfb"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromStdString(f.Build()));
  out.close();
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(out.fileName(), STGM_READ, root), S_OK);
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(root->OpenStream("big2", STGM_READ, stream), S_OK);
  char buffer[1000];
  // got starts at 1, so the check proves that Read sets it to 0 when it fails.
  size_t got = 1;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(got, 0u);
}

TEST(DamageDeep, SiblingTreesThousandsDeepAreWalkedWithoutRecursion) {
  // 6000 streams, each the right sibling of the one before: a degenerate tree 6000 levels deep.
  constexpr uint32_t kStreams = 6000;
  // A 512-byte sector holds four 128-byte entries, so 6001 entries (the streams plus the root)
  // need (6001 + 3) / 4 = 1501 directory sectors.
  constexpr uint32_t kDirSectors = (kStreams + 1 + 3) / 4;
  RawCfb f;
  f.sectorCount = 1 + kDirSectors;
  f.fat.assign(f.sectorCount, kFreeSect);
  f.fat[0] = kFatSect;
  // The directory chain runs 1→2→…→1501, and the last sector ends it.
  for (uint32_t s = 1; s < f.sectorCount; ++s) f.fat[s] = s + 1 < f.sectorCount ? s + 1 : kEndOfChain;
  // At this point there are 1502 sectors, which need 1 + 1502 / 128 = 12 FAT sectors, placed at
  // 1502 to 1513; 12 × 128 = 1536 entries cover all 1514 sectors.
  f.fatCount = 1 + f.sectorCount / 128;
  f.headerDifat.clear();
  // The FAT sectors sit at the end of the file, after the directory.
  for (uint32_t i = 0; i < f.fatCount; ++i) f.headerDifat.push_back(f.sectorCount + i);
  f.fat.resize(size_t(f.fatCount) * 128, kFreeSect);
  // Sector 0 is no longer a FAT sector, since the FAT now sits at the end of the file; it is left
  // free.
  f.fat[0] = kFreeSect;
  for (uint32_t i = 0; i < f.fatCount; ++i) f.fat[f.sectorCount + i] = kFatSect;
  f.dirStart = 1;
  f.fat[f.sectorCount - 1] = kEndOfChain;
  // The total counts the unused sector 0, the directory and the 12 FAT sectors: 1514.
  f.sectorCount += f.fatCount;
  f.entries.push_back(RawEntry{"Root Entry", 5, kNoStream, kNoStream, 1, kEndOfChain, 0});
  for (uint32_t i = 1; i <= kStreams; ++i)
    f.entries.push_back(RawEntry{QStringLiteral("s%1").arg(i, 5, 10, QChar(u'0')), 2, kNoStream,
                                 i < kStreams ? i + 1 : kNoStream, kNoStream, kEndOfChain, 0});
  QTemporaryDir dir;
  QFile out(dir.filePath("deep.cfb"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromStdString(f.Build()));
  out.close();
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(out.fileName(), STGM_READ, root), S_OK);
  std::vector<ElementInfo> elements;
  ASSERT_EQ(root->Enumerate(elements), S_OK);
  ASSERT_EQ(elements.size(), kStreams);
  EXPECT_EQ(elements.front().name, "s00001");
  EXPECT_EQ(elements.back().name, "s06000");
}

}  // namespace
