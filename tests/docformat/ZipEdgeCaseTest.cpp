// Edge cases of the central directory that other writers produce: partial ZIP64 extras, odd NTFS blocks,
// damaged extra fields, disagreeing local headers, lying end records, bounds given by the caller.
#include "docformat/ZipCraft.h"
#include "docformat/ZipTestUtil.h"
#include "docformat/zip/ZipFileSystem.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stored entry with every header value derived from its data; tests then change single fields.
CraftEntry Entry(const char* name, const QByteArray& data) {
  CraftEntry e;
  e.name = name;
  e.data = data;
  return e;
}

// Runs the action and returns either "no error" or the class name and message of the Exception it
// threw. Exceptions not derived from Exception escape and fail the test.
std::string Failure(const std::function<void()>& action) {
  try {
    action();
    return "no error";
  } catch (const Exception& e) {
    return e.ClassNameAndMessage().toStdString();
  }
}

TEST(ZipEdgeCases, Zip64ExtraHoldsOnlyTheFieldsWhoseHeaderValueIsAllOnes) {
  // "hello zip64" is 11 bytes, so the real sizes are 11.
  CraftEntry e = Entry("a.txt", Bytes("hello zip64"));
  e.compressedSize = ZIP_MAX_UINT32;  // only the compressed size moves to the extra
  // One 8-byte value, because only one header field is all ones. The reader must take it as the
  // compressed size while the uncompressed size, 11, stays from the header.
  e.centralExtra = ExtraBlock(ZIP_EXTRA_ZIP64, U64Bytes(11));
  const auto reader = OpenBytes(CraftArchive({e}));
  TZipReaderItem& item = *reader->GetItem(0);
  EXPECT_EQ(item.CompressedSize(), 11);
  EXPECT_EQ(item.UncompressedSize(), 11);
  EXPECT_EQ(item.PresentStreams(), unsigned(ssZIP64));
  EXPECT_EQ(ExtractBytes(item), Bytes("hello zip64"));
}

TEST(ZipEdgeCases, Zip64ExtraWithoutAnyAllOnesFieldChangesNothing) {
  CraftEntry e = Entry("a.txt", Bytes("plain"));
  // Two 8-byte values are offered, but no header field is all ones, so neither 999 may replace the
  // sizes. The block is still reported through PresentStreams.
  e.centralExtra = ExtraBlock(ZIP_EXTRA_ZIP64, U64Bytes(999) + U64Bytes(999));
  const auto reader = OpenBytes(CraftArchive({e}));
  EXPECT_EQ(reader->GetItem(0)->UncompressedSize(), 5);
  EXPECT_EQ(reader->GetItem(0)->PresentStreams(), unsigned(ssZIP64));
  EXPECT_EQ(ExtractBytes(*reader->GetItem(0)), Bytes("plain"));
}

TEST(ZipEdgeCases, AZip64ExtraTooShortForItsFieldsStopsTheWalk) {
  CraftEntry e = Entry("a.txt", Bytes("short"));
  // With both sizes all ones the extra needs 16 bytes, but the block carries only 8.
  e.uncompressedSize = ZIP_MAX_UINT32;
  e.compressedSize = ZIP_MAX_UINT32;
  e.centralExtra = ExtraBlock(ZIP_EXTRA_ZIP64, U64Bytes(5)) + ExtraBlock(0x4832, Bytes("later"));
  int delivered = 0;
  QBuffer buffer;
  const QByteArray archive = CraftArchive({e});
  buffer.setData(archive);
  buffer.open(QIODevice::ReadOnly);
  TZipReader reader;
  // Counts blocks handed to the callback. The later 0x4832 block would raise this count if the
  // walk went on.
  reader.SetOnLoadExData([&](TZipReaderItem&, int, uint16_t, QBuffer&) { ++delivered; });
  reader.LoadFromStream(&buffer);
  EXPECT_EQ(delivered, 0) << "the walk stops at the short ZIP64 block";
  // The single value fills the uncompressed size, which comes first; the compressed size has no
  // data left and keeps its all-ones header value.
  EXPECT_EQ(reader.GetItem(0)->UncompressedSize(), 5);
  EXPECT_EQ(reader.GetItem(0)->CompressedSize(), ZIP_MAX_UINT32);
  TFakeStream sink;
  // Extraction still succeeds, because the stored data is the 5 real bytes.
  EXPECT_EQ(Failure([&] { reader.GetItem(0)->ExtractToStream(&sink, QString(), true); }), "no error");
}

// label names the instantiated test; present says whether the block's three times must be taken.
struct NtfsCase {
  const char* label;
  QByteArray block;
  bool present;
};

class ZipNtfsBlocks : public ::testing::TestWithParam<NtfsCase> {};

TEST_P(ZipNtfsBlocks, OnlyTheStandardTimeAttributeIsTaken) {
  CraftEntry e = Entry("a", Bytes("x"));
  // The trailing 0x4833 block proves the walk continues past the NTFS block whether it is accepted
  // or not.
  e.centralExtra = GetParam().block + ExtraBlock(0x4833, Bytes("after"));
  const QByteArray archive = CraftArchive({e});
  QBuffer buffer;
  buffer.setData(archive);
  buffer.open(QIODevice::ReadOnly);
  TZipReader reader;
  QByteArray after;
  reader.SetOnLoadExData([&](TZipReaderItem&, int, uint16_t tag, QBuffer& data) {
    if (tag == 0x4833) after = data.readAll();
  });
  reader.LoadFromStream(&buffer);
  // PresentStreams equals ssNTFS only when the block is accepted.
  EXPECT_EQ(reader.GetItem(0)->PresentStreams() == unsigned(ssNTFS), GetParam().present);
  if (GetParam().present) {
    EXPECT_EQ(reader.GetItem(0)->Attributes().ftLastWriteTime, 1u);
    EXPECT_EQ(reader.GetItem(0)->Attributes().ftLastAccessTime, 2u);
    EXPECT_EQ(reader.GetItem(0)->Attributes().ftCreationTime, 3u);
  }
  EXPECT_EQ(after, Bytes("after"));
}

// Builds 32 bytes of NTFS data: a zero 4-byte field, then the attribute tag and size. After those
// come the three 8-byte times 1, 2 and 3, which the test expects as last write, last access and
// creation.
QByteArray NtfsData(uint16_t attributeTag, uint16_t attributeSize) {
  ByteWriter out;
  out.U32(0);
  out.U16(attributeTag);
  out.U16(attributeSize);
  out.U64(1);
  out.U64(2);
  out.U64(3);
  return QByteArray(out.Data().data(), qsizetype(out.Size()));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ZipNtfsBlocks,
    ::testing::Values(NtfsCase{"standard", ExtraBlock(ZIP_EXTRA_NTFS, NtfsData(1, 24)), true},
                      NtfsCase{"otherAttribute", ExtraBlock(ZIP_EXTRA_NTFS, NtfsData(2, 24)), false},
                      NtfsCase{"otherAttributeSize", ExtraBlock(ZIP_EXTRA_NTFS, NtfsData(1, 20)), false},
                      NtfsCase{"longerBlock", ExtraBlock(ZIP_EXTRA_NTFS, NtfsData(1, 24) + Bytes("more")),
                               false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ZipEdgeCases, AnExtraBlockRunningPastTheFieldIsNotHandedOn) {
  CraftEntry e = Entry("a", Bytes("x"));
  // The first block is well formed. The second declares a length that runs past the end of the
  // extra field, so only 0x4832 may reach the callback.
  e.centralExtra = ExtraBlock(0x4832, Bytes("ok")) + QByteArray("\x33\x48\xff\x00zz", 6);
  const QByteArray archive = CraftArchive({e});
  QBuffer buffer;
  buffer.setData(archive);
  buffer.open(QIODevice::ReadOnly);
  TZipReader reader;
  QList<uint16_t> tags;
  reader.SetOnLoadExData([&](TZipReaderItem&, int, uint16_t tag, QBuffer&) { tags << tag; });
  reader.LoadFromStream(&buffer);
  EXPECT_EQ(tags, QList<uint16_t>{0x4832});
}

TEST(ZipEdgeCases, TheCentralNameWinsOverADifferentLocalName) {
  CraftEntry e = Entry("safe.txt", Bytes("content"));
  // The central name is harmless and the local name climbs out of the target; extraction must use
  // the central one.
  e.localName = QByteArray("../../evil.txt");
  const auto reader = OpenBytes(CraftArchive({e}));
  QTemporaryDir dir;
  EXPECT_EQ(reader->GetItem(0)->Extract(dir.path(), QString()), erDone);
  EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("safe.txt"))), Bytes("content"));
}

TEST(ZipEdgeCases, DeclaredSizesBeyondTheFreeSpaceStopExtractAllBeforeWriting) {
  CraftEntry e = Entry("huge.bin", Bytes("tiny"));
  e.uncompressedSize = ZIP_MAX_UINT32;
  // The ZIP64 extra claims 2^60 bytes. 2^60 / 2^40 gives the 1048576 terabytes that the message
  // must name.
  e.centralExtra = ExtraBlock(ZIP_EXTRA_ZIP64, U64Bytes(uint64_t(1) << 60));
  const auto reader = OpenBytes(CraftArchive({e}));
  QTemporaryDir dir;
  const std::string error = Failure([&] { reader->ExtractAll(dir.path()); });
  EXPECT_TRUE(
      QString::fromStdString(error).startsWith(QStringLiteral("EZipReader: Недостаточно места на диске \"")))
      << error;
  EXPECT_TRUE(QString::fromStdString(error).endsWith(
      QStringLiteral("\".\r\nНеобходимо освободить 1048576 терабайт.")))
      << error;
  // The space check happens before any file is created, so the folder stays empty.
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  // Check reads the data and fails, because only 4 bytes are stored under the huge declared size.
  EXPECT_EQ(Failure([&] { reader->Check(); }),
            "EZipReaderRead: Ошибка чтения данных элемента №0 \"huge.bin\".");
}

// The free space is asked of the file system itself; Python's os.path.ismount judges the mount point.
TEST(ZipEdgeCases, FreeSpaceNamesTheMountPointAboveTheFolder) {
  QTemporaryDir dir;
  QString reason;
  const std::optional<TFreeSpace> space = QueryFreeSpace(dir.path(), reason);
  ASSERT_TRUE(space) << reason.toStdString();
  EXPECT_GT(space->BytesAvailable, 0);
  // The canonical path resolves symbolic links, so the comparison uses the same path the file
  // system reports for the mount.
  const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
  EXPECT_TRUE(canonical.startsWith(space->MountPoint)) << space->MountPoint.toStdString();
  const ProcessRun mount =
      RunProcess(QStringLiteral("python3"),
                 {"-c", "import os, sys; print(os.path.ismount(sys.argv[1]))", space->MountPoint});
  // Needs python3 on the path; the script prints True or False.
  EXPECT_EQ(mount.out.trimmed(), "True") << space->MountPoint.toStdString();
}

TEST(ZipEdgeCases, FreeSpaceOfAMissingFolderFailsWithTheReason) {
  QTemporaryDir dir;
  QString reason;
  EXPECT_FALSE(QueryFreeSpace(dir.filePath(QStringLiteral("missing")), reason));
  // The reason is the system's text for a missing path.
  EXPECT_EQ(reason, QStringLiteral("No such file or directory"));
}

TEST(ZipEdgeCases, AllOnesEndRecordWithoutZip64RecordsIsRefused) {
  QByteArray archive = CraftArchive({Entry("a", Bytes("x"))});
  // CraftArchive writes no archive comment, so the 22-byte end record ends the archive. Its
  // total-entries field sits at offsets 10 and 11.
  const qsizetype end = archive.size() - 22;
  // All ones there makes the reader look for a ZIP64 locator, which the archive lacks.
  archive[end + 10] = char(0xFF);
  archive[end + 11] = char(0xFF);
  EXPECT_EQ(Failure([&] { OpenBytes(archive); }),
            "EZipReader: Ошибка чтения структуры TZip64EOFCentralDirectoryLocator");
}

// 65,536 tiny entries: the smallest archive our writer gives ZIP64 end records.
const QByteArray& ManyEntries() {
  // 65536 entries is one more than a 16-bit count holds. The archive is built once and shared;
  // each test modifies its own QByteArray copy.
  static const QByteArray archive = [] {
    TZipWriter writer(clNone);
    for (int i = 0; i < 65536; ++i) AddBytes(writer, QStringLiteral("%1").arg(i), Bytes("x"));
    return BuildToBytes(writer);
  }();
  return archive;
}

TEST(ZipEdgeCases, AZip64LocatorPointingAtNoRecordIsRefused) {
  QByteArray archive = ManyEntries();
  // The 20-byte ZIP64 locator sits just before the 22-byte end record, and the 56-byte ZIP64
  // record sits just before the locator.
  const qsizetype locator = archive.size() - 22 - 20;
  archive[locator - 56] = 'X';  // the record's signature
  EXPECT_EQ(Failure([&] { OpenBytes(archive); }),
            "EZipReader: Ошибка чтения структуры TZip64EOFCentralDirectoryRecord");
}

TEST(ZipEdgeCases, DataInFrontOfAZip64ArchiveIsSkipped) {
  // The 17-byte script prefix shifts every offset the archive records, so the reader must find the
  // real start before it reads entries.
  const auto reader = OpenBytes(Bytes("#!/bin/sh\nexit 0\n") + ManyEntries());
  ASSERT_EQ(reader->Count(), 65536);
  // Item 65535 is the last entry, so every entry before it was parsed at shifted positions.
  EXPECT_EQ(ExtractBytes(*reader->GetItem(65535)), Bytes("x"));
}

TEST(ZipEdgeCases, TheZip64RecordWinsWhenTheEndRecordsDisagree) {
  QByteArray archive = ManyEntries();
  const qsizetype end = archive.size() - 22;
  archive[end + 12] = 1;  // the classic directory size now lies; the ZIP64 record holds the truth
  EXPECT_EQ(OpenBytes(archive)->Count(), 65536);
}

TEST(ZipEdgeCases, CallerBoundsSelectAnArchiveInsideALargerStream) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("inner.txt"), Bytes("inside"));
  const QByteArray inner = BuildToBytes(writer);
  TZipWriter other;
  AddBytes(other, QStringLiteral("outer.txt"), Bytes("outside"));
  const QByteArray trailer = BuildToBytes(other);
  const QByteArray stream = Bytes("HEADER") + inner + trailer;
  QBuffer buffer;
  buffer.setData(stream);
  buffer.open(QIODevice::ReadOnly);
  TZipReader reader;
  // "HEADER" is 6 bytes, so the bounds cover exactly the inner archive. Without them the reader
  // finds the trailer's end record, which comes last in the stream.
  reader.LoadFromStream(&buffer, 6, 6 + inner.size());
  ASSERT_EQ(reader.Count(), 1);
  EXPECT_EQ(reader.GetItem(0)->FileName(), QStringLiteral("inner.txt"));
  EXPECT_EQ(ExtractBytes(*reader.GetItem(0)), Bytes("inside"));
  // Reloading without bounds reads the last archive in the stream, which replaces the earlier item
  // list.
  reader.LoadFromStream(&buffer);
  EXPECT_EQ(reader.GetItem(0)->FileName(), QStringLiteral("outer.txt"));
}

TEST(ZipEdgeCases, AnEncryptedEmptyFileRoundTrips) {
  QTemporaryDir dir;
  WriteFile(dir.filePath(QStringLiteral("empty")), QByteArray());
  // The password makes the empty file carry an encryption header even with no content.
  TZipWriter writer(false, clDefault, QStringLiteral("pw"));
  writer.AddFile(dir.filePath(QStringLiteral("empty")));
  const auto reader = OpenBytes(BuildToBytes(writer));
  // 12 for the traditional encryption header, plus the 2-byte deflate stream of empty input.
  EXPECT_EQ(reader->GetItem(0)->CompressedSize(), 12 + 2);
  EXPECT_EQ(ExtractBytes(*reader->GetItem(0), QStringLiteral("pw")), QByteArray());
}

TEST(ZipEdgeCases, UnixArchiversUtf8NamesWithoutTheFlagAreReadAsUtf8OthersAsOem) {
  CraftEntry unixEntry = Entry("", Bytes("1"));
  unixEntry.name = QStringLiteral("Смета.txt").toUtf8();
  // The high byte 3 marks a Unix host; the name bytes are valid UTF-8, so they are read as UTF-8
  // without the flag.
  unixEntry.versionMadeBy = 3 << 8 | 30;
  // Default versionMadeBy 20 marks host 0, so the bytes are read in the OEM code page.
  CraftEntry dosEntry = Entry("", Bytes("2"));
  dosEntry.name = QByteArray("\x91\xac\xa5\xe2\xa0.txt");  // "Смета.txt" in IBM866
  CraftEntry unixLatin = Entry("", Bytes("3"));
  unixLatin.name = QByteArray("\x91\xac\xa5\xe2\xa0.bin");  // not UTF-8: the OEM reading stays
  unixLatin.versionMadeBy = 3 << 8 | 30;
  const auto reader = OpenBytes(CraftArchive({unixEntry, dosEntry, unixLatin}));
  EXPECT_EQ(reader->GetItem(0)->FileName(), QStringLiteral("Смета.txt"));
  EXPECT_EQ(reader->GetItem(1)->FileName(), QStringLiteral("Смета.txt"));
  EXPECT_EQ(reader->GetItem(2)->FileName(), QStringLiteral("Смета.bin"));
}

}  // namespace
