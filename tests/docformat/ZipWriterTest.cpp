// The ZIP writer: entry options round-trip through our reader, the byte layout choices, events and failures.
#include "common/CodePage.h"
#include "docformat/ZipTestUtil.h"
#include "docformat/zip/ZipCrc32.h"
#include "docformat/zip/ZipCrypt.h"
#include "docformat/zip/ZipFileSystem.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct RoundTripCase {
  const char* label;
  TCompressionLevel level;
  const char* password;
  bool descriptor;
  bool utf8;
  uint16_t expectedFlags;
  uint16_t expectedMethod;
};

class ZipRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Builds three entries and reads them back: 200000 bytes of text, 70000 random bytes from seed 7
// and a single byte. That way the large, the random and the tiny case all pass through each option
// set.
TEST_P(ZipRoundTrip, EntriesComeBackByteForByteWithTheirFlags) {
  const RoundTripCase& c = GetParam();
  // The first argument turns on data descriptors. An empty password means no encryption, which is
  // why the unencrypted cases pass "".
  TZipWriter writer(c.descriptor, c.level, QString::fromUtf8(c.password));
  writer.SetUseUTF8String(c.utf8);
  const QByteArray text = TextBytes(200000);
  const QByteArray random = RandomBytes(70000, 7);
  AddBytes(writer, QStringLiteral("Data.xml"), text);
  AddBytes(writer, QStringLiteral("dir\\Смета №1.bin"), random);
  AddBytes(writer, QStringLiteral("one"), Bytes("x"));
  const auto reader = OpenBytes(BuildToBytes(writer));
  ASSERT_EQ(reader->Count(), 3);
  // The backslash in the given name is stored as a forward slash. The Cyrillic name comes back
  // intact both with and without the UTF-8 flag.
  EXPECT_EQ(reader->GetItem(1)->FileName(), QStringLiteral("dir/Смета №1.bin"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reader->GetItem(i)->GeneralPurposeBitFlag(), c.expectedFlags) << i;
    EXPECT_EQ(reader->GetItem(i)->CompressionMethod(), c.expectedMethod) << i;
    // Every option set needs version 2.0 to extract. The made-by word is 63 (MS-DOS host, 6.3), or
    // 0x033F (Unix host in the high byte) when names are UTF-8.
    EXPECT_EQ(reader->GetItem(i)->VersionNeededToExtract(), 20) << i;
    EXPECT_EQ(reader->GetItem(i)->VersionMadeBy(), c.utf8 ? 0x033F : 63) << i;
  }
  const QString password = QString::fromUtf8(c.password);
  EXPECT_EQ(ExtractBytes(*reader->GetItem(0), password), text);
  EXPECT_EQ(ExtractBytes(*reader->GetItem(1), password), random);
  EXPECT_EQ(ExtractBytes(*reader->GetItem(2), password), Bytes("x"));
  // For encrypted archives, extracting with an empty password must report erNeedPassword instead
  // of producing data.
  if (!password.isEmpty()) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(reader->GetItem(0)->ExtractToStream(&out, QString(), true), erNeedPassword);
  }
}

// Bit 0 (0x0001) marks encryption, bit 3 (0x0008) a data descriptor and bit 11 (0x0800) UTF-8
// names. Deflate sets bits 1 and 2 only at the extremes: 0x0006 for clFastest and 0x0002 for
// clMax, while the default and levels 1, 5 and 9 leave them clear. The last case combines bits 0,
// 3 and 11 into 0x0809.
INSTANTIATE_TEST_SUITE_P(
    Options, ZipRoundTrip,
    ::testing::Values(RoundTripCase{"stored", clNone, "", false, false, 0x0000, 0},
                      RoundTripCase{"fastest", clFastest, "", false, false, 0x0006, 8},
                      RoundTripCase{"default", clDefault, "", false, false, 0x0000, 8},
                      RoundTripCase{"max", clMax, "", false, false, 0x0002, 8},
                      RoundTripCase{"level1", clLevel1, "", false, false, 0x0000, 8},
                      RoundTripCase{"level5", clLevel5, "", false, false, 0x0000, 8},
                      RoundTripCase{"level9", clLevel9, "", false, false, 0x0000, 8},
                      RoundTripCase{"descriptor", clDefault, "", true, false, 0x0008, 8},
                      RoundTripCase{"utf8", clDefault, "", false, true, 0x0800, 8},
                      RoundTripCase{"encrypted", clDefault, "пароль", false, false, 0x0001, 8},
                      RoundTripCase{"encryptedDescriptor", clDefault, "secret", true, false, 0x0009, 8},
                      RoundTripCase{"encryptedStored", clNone, "secret", false, false, 0x0001, 0},
                      RoundTripCase{"encryptedStoredDescriptor", clNone, "s", true, true, 0x0809, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Offsets of the first local header fields in an archive built at position 0.
uint16_t U16At(const QByteArray& bytes, qsizetype at) {
  // Reads a little-endian 16-bit value, low byte first, as ZIP stores its integers. The uint8_t
  // casts keep the sign of QByteArray's char out of the result.
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}
uint32_t U32At(const QByteArray& bytes, qsizetype at) {
  // The half at `at` is the low one and the half at at + 2 the high one.
  return uint32_t(U16At(bytes, at) | U16At(bytes, at + 2) << 16);
}

// Decrypts the 12-byte traditional encryption header at the start of the first entry's data and
// returns its last byte, the password check byte.
uint8_t LastHeaderByte(const QByteArray& archive, const QString& password) {
  // Data follows the 30-byte fixed local header, the name (length at offset 26) and the extra
  // field (length at offset 28). For "a.txt" with no extra field that gives 35.
  const qsizetype dataStart = 30 + U16At(archive, 26) + U16At(archive, 28);
  QByteArray header = archive.mid(dataStart, 12);
  // The keys are seeded from the password as converted by ToAnsi.
  TZipCryptKeys keys(ToAnsi(password));
  keys.Decrypt(header.data(), header.size());
  return uint8_t(header[11]);
}

// The whole-buffer CRC (libdeflate) and the running one (zlib, block by block) are the same function.
TEST(ZipCrc32, WholeAndRunningAgreeAndMatchTheCheckValue) {
  // 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits, and empty input gives
  // 0.
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Of("", 0), 0u);
  for (const int size : {1, 15, 16, 17, 4095, 65536, 1000003}) {
    const QByteArray data = RandomBytes(size, unsigned(size));
    TCrc32 running;
    // Feeds 4093-byte blocks with a shorter last one. For example, 4095 bytes go in as 4093 then
    // 2, and any size up to 4093 goes in as a single call.
    for (int at = 0; at < size; at += 4093)
      running.Update(data.constData() + at, size_t(std::min(4093, size - at)));
    EXPECT_EQ(Crc32Of(data.constData(), size_t(size)), running.Value()) << size;
  }
}

TEST(ZipWriter, EncryptionCheckByteIsTheCrcHighByteWithoutDescriptorAndTheTimeHighByteWithOne) {
  for (bool descriptor : {false, true}) {
    TZipWriter writer(descriptor, clDefault, QStringLiteral("pw"));
    AddBytes(writer, QStringLiteral("a.txt"), TextBytes(5000));
    const QByteArray archive = BuildToBytes(writer);
    // The local header holds the real CRC at offset 14 in both modes, as the next check confirms.
    const uint32_t crc = U32At(archive, 14);
    const uint16_t time = U16At(archive, 10);
    EXPECT_EQ(crc, Crc32Of(TextBytes(5000).constData(), 5000));
    // In traditional ZIP encryption the check byte is the high byte of the DOS time when bit 3
    // (descriptor) is set, and the top byte of the CRC otherwise.
    EXPECT_EQ(LastHeaderByte(archive, QStringLiteral("pw")),
              descriptor ? uint8_t(time >> 8) : uint8_t(crc >> 24));
  }
}

// With descriptor mode and no password, the local header still gets the final CRC and sizes. The
// descriptor, with its signature, sits right after the data.
TEST(ZipWriter, LocalHeadersCarryRealValuesNoExtraAndTheDescriptorFollowsTheData) {
  TZipWriter writer(true, clDefault, QString());
  const QByteArray data = TextBytes(10000);
  AddBytes(writer, QStringLiteral("a.txt"), data);
  const QByteArray archive = BuildToBytes(writer);
  EXPECT_EQ(U32At(archive, 0), LOCAL_FILE_HEADER_SIGNATURE);
  EXPECT_EQ(U16At(archive, 28), 0) << "local headers carry no extra field";
  const uint32_t compressed = U32At(archive, 18);
  EXPECT_EQ(U32At(archive, 22), uint32_t(data.size()));
  // The descriptor offset is the 30-byte header, plus the 5 name bytes of "a.txt", plus no extra
  // field, plus the compressed size read from offset 18.
  const qsizetype descriptor = 30 + 5 + compressed;
  EXPECT_EQ(U32At(archive, descriptor), DATA_DESCRIPTOR_SIGNATURE);
  EXPECT_EQ(U32At(archive, descriptor + 4), U32At(archive, 14));
  EXPECT_EQ(U32At(archive, descriptor + 8), compressed);
  EXPECT_EQ(U32At(archive, descriptor + 12), uint32_t(data.size()));
  // The central directory begins right after the descriptor's 16 bytes: signature, CRC and two
  // 32-bit sizes.
  EXPECT_EQ(U32At(archive, descriptor + 16), CENTRAL_FILE_HEADER_SIGNATURE);
}

// UTF-8 names declare the Unix host, so unzip leaves them alone; the Unix mode then joins the MS-DOS
// attributes. Without the flag (the containers' case) the MS-DOS host and the attribute word stay as given.
struct HostCase {
  // attributes is the word set through ChangeAttributes. expectedExternal is the central header's
  // external attributes, with the Unix mode in the high 16 bits and the MS-DOS bits in the low
  // ones.
  const char* label;
  bool utf8;
  uint32_t attributes;
  uint16_t expectedMadeBy;
  uint32_t expectedExternal;
};

class ZipHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ZipHost, Utf8NamesDeclareTheUnixHostWithAMode) {
  TZipWriter writer;
  writer.SetUseUTF8String(GetParam().utf8);
  const int index = AddBytes(writer, QStringLiteral("Смета"), Bytes("x"));
  // Only dwFileAttributes is changed before the structure is handed back.
  TFileAttributeData attributes = writer.GetItem(index)->Attributes();
  attributes.dwFileAttributes = GetParam().attributes;
  writer.GetItem(index)->ChangeAttributes(attributes);
  const auto reader = OpenBytes(BuildToBytes(writer));
  EXPECT_EQ(reader->GetItem(0)->VersionMadeBy(), GetParam().expectedMadeBy);
  EXPECT_EQ(reader->GetItem(0)->FileHeader().Header.ExternalFileAttributes, GetParam().expectedExternal);
}

// Unix modes are derived from the MS-DOS bits. None or archive (0x20) gives a regular file
// 0100644, read-only (0x01) gives 0100444 and directory (0x10) gives 0040755. A mode already in
// the high word, such as 0100600, is kept as given.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ZipHost,
    ::testing::Values(HostCase{"dosPlain", false, 0x20, 63, 0x20},
                      HostCase{"dosReadOnly", false, 0x01, 63, 0x01},
                      HostCase{"unixNone", true, 0x00, 0x033F, 0100644u << 16},
                      HostCase{"unixArchive", true, 0x20, 0x033F, (0100644u << 16) | 0x20},
                      HostCase{"unixReadOnly", true, 0x01, 0x033F, (0100444u << 16) | 0x01},
                      HostCase{"unixFolder", true, 0x10, 0x033F, (0040755u << 16) | 0x10},
                      HostCase{"unixModeKept", true, (0100600u << 16) | 0x20, 0x033F,
                               (0100600u << 16) | 0x20}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ZipWriter, StreamEntriesGetTheNtfsTimeBlockAndNowAsTheirTime) {
  TZipWriter writer;
  const uint64_t before = CurrentFileTime();
  AddBytes(writer, QStringLiteral("a"), Bytes("abc"));
  const auto reader = OpenBytes(BuildToBytes(writer));
  const TZipReaderItem& item = *reader->GetItem(0);
  EXPECT_EQ(item.PresentStreams(), unsigned(ssNTFS));
  // 36 bytes is one NTFS block: a 4-byte tag and size, 4 reserved bytes, a 4-byte attribute header
  // and three 8-byte FILETIMEs.
  EXPECT_EQ(item.FileHeader().Header.ExtraFieldLength, 36);
  // The entry time is at least the clock value read before AddBytes, and the creation and
  // last-write times are equal.
  EXPECT_GE(item.Attributes().ftCreationTime, before);
  EXPECT_EQ(item.Attributes().ftCreationTime, item.Attributes().ftLastWriteTime);
  // A stream entry without the UTF-8 flag keeps external attributes 0.
  EXPECT_EQ(item.FileHeader().Header.ExternalFileAttributes, 0u);
}

TEST(ZipWriter, EmptyStreamEntryFailsAloneAndTheBuildIsPartial) {
  TZipWriter writer;
  QBuffer empty;
  empty.open(QIODevice::ReadOnly);
  // The buffer is open but holds no bytes, which the writer reports as missing data for entry 0.
  writer.AddStream(QStringLiteral("empty.txt"), &empty);
  AddBytes(writer, QStringLiteral("full.txt"), Bytes("data"));
  QStringList messages;
  writer.SetOnException(
      [&](TZipWriter&, const Exception& e, int index, TExceptionAction& action, QString&, QBuffer&) {
        messages << e.ClassName() + QString::number(index) + e.Message();
        EXPECT_EQ(action, eaSkip);
      });
  const auto reader = OpenBytes(BuildToBytes(writer, brPartialBuild));
  EXPECT_EQ(messages, QStringList{QStringLiteral("EZipWriter0Данные элемента №0 \"empty.txt\" отсутствуют")});
  ASSERT_EQ(reader->Count(), 1);
  EXPECT_EQ(ExtractBytes(*reader->GetItem(0)), Bytes("data"));
}

TEST(ZipWriter, WhenEveryEntryFailsNothingIsWrittenAndTheStreamIsCut) {
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  // The stream already holds 19 bytes and is positioned at 6. The build starts there, so a build
  // that writes nothing must cut the old tail and leave only "prefix".
  out.write("prefix-and-old-tail");
  out.seek(6);
  // The file entry loses its file before the build, so it fails as well.
  QTemporaryDir dir;
  WriteFile(dir.filePath(QStringLiteral("f")), Bytes("1"));
  TZipWriter fileWriter;
  fileWriter.AddFile(dir.filePath(QStringLiteral("f")));
  // Removing the file after AddFile makes the open fail during the build. The writer's message
  // then carries the EFOpenError.
  QFile::remove(dir.filePath(QStringLiteral("f")));
  QStringList messages;
  fileWriter.SetOnException([&](TZipWriter&, const Exception& e, int, TExceptionAction&, QString&, QBuffer&) {
    messages << e.ClassName();
    EXPECT_TRUE(
        e.Message().startsWith(QStringLiteral("Ошибка доступа к данным элемента №0 \"f\".\r\nEFOpenError: ")))
        << e.Message().toStdString();
  });
  EXPECT_EQ(fileWriter.BuildZip(&out), brFailed);
  // The only entry fails with a single EZipWriterWrite. With nothing written, the result is
  // brFailed.
  EXPECT_EQ(messages, QStringList{QStringLiteral("EZipWriterWrite")});
  EXPECT_EQ(out.data(), Bytes("prefix"));
}

// With no entries, building to a path fails without the file ever appearing.
TEST(ZipWriter, BuildToFileWithoutEntriesCreatesNothing) {
  QTemporaryDir dir;
  TZipWriter writer;
  const QString path = dir.filePath(QStringLiteral("a.zip"));
  EXPECT_EQ(writer.BuildZip(path), brFailed);
  EXPECT_FALSE(QFile::exists(path));
}

TEST(ZipWriter, FailedFileBuildIsDeleted) {
  QTemporaryDir dir;
  TZipWriter writer;
  QBuffer empty;
  // This buffer is never opened, so reading entry 0 fails, and the output file does not survive
  // the failed build.
  writer.AddStream(QStringLiteral("a"), &empty);
  const QString path = dir.filePath(QStringLiteral("a.zip"));
  EXPECT_EQ(writer.BuildZip(path), brFailed);
  EXPECT_FALSE(QFile::exists(path));
}

// Names of 260 characters are refused and 259 still pass. The refusal throws EZipWriterItem from
// AddBytes and adds nothing, so the next accepted entry gets index 0.
TEST(ZipWriter, NamesOf260CharactersAreRefused) {
  TZipWriter writer;
  try {
    AddBytes(writer, QString(260, u'a'), Bytes("x"));
    FAIL() << "no exception";
  } catch (const EZipWriterItem& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Слишком длинный путь."));
  }
  EXPECT_EQ(writer.Count(), 0);
  EXPECT_EQ(AddBytes(writer, QString(259, u'a'), Bytes("x")), 0);
}

TEST(ZipWriter, NamesWithoutUtf8FlagAreStoredInTheOemCodePage) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("Смета€.txt"), Bytes("x"));  // € exists in windows-1251 but not in IBM866
  const QByteArray archive = BuildToBytes(writer);
  // The name is read raw from offset 30 with the length at offset 26. It must equal the OEM
  // encoding of the name, with '?' in place of the missing character.
  EXPECT_EQ(archive.mid(30, U16At(archive, 26)), ToOem(QStringLiteral("Смета?.txt")));
  EXPECT_EQ(OpenBytes(archive)->GetItem(0)->FileName(), QStringLiteral("Смета?.txt"));
}

// tag is the extra block header ID the handler sets, and accepted says whether BuildZip takes it
// or throws.
struct ExtraTagCase {
  uint16_t tag;
  bool accepted;
};

class ZipExtraTags : public ::testing::TestWithParam<ExtraTagCase> {};

TEST_P(ZipExtraTags, ReservedTagsAreRefusedOthersTravelInTheCentralDirectoryOnly) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("a"), Bytes("abc"));
  // Only block 0 gets a payload; later calls write nothing, so the entry carries one custom block.
  writer.SetOnSaveExData([&](TZipWriter&, int, int block, uint16_t& tag, QBuffer& data) {
    if (block > 0) return;
    tag = GetParam().tag;
    data.write("payload");
  });
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  // Tags 0, 1 and 10 are refused. In the ZIP format, 1 and 10 are the Zip64 and NTFS block IDs.
  if (!GetParam().accepted) {
    try {
      writer.BuildZip(&out);
      FAIL() << "no exception";
    } catch (const EZipWriter& e) {
      EXPECT_EQ(e.Message(),
                QStringLiteral("Нельзя использовать зарезервированные тэги блока расширенных данных."));
    }
    // After the throw, BuildState is false again, so the writer is not left mid-build.
    EXPECT_FALSE(writer.BuildState());
    return;
  }
  EXPECT_EQ(writer.BuildZip(&out), brDone);
  // The local header's extra length stays 0, because custom blocks travel only in the central
  // directory.
  EXPECT_EQ(U16At(out.data(), 28), 0);
  QBuffer copy;
  copy.setData(out.data());
  copy.open(QIODevice::ReadOnly);
  TZipReader reader;
  QByteArray seen;
  // Every reported block must carry the custom tag, and each callback's index must match its item.
  // The concatenated payloads must equal exactly "payload".
  reader.SetOnLoadExData([&](TZipReaderItem& sender, int index, uint16_t tag, QBuffer& data) {
    EXPECT_EQ(sender.ItemIndex(), index);
    EXPECT_EQ(tag, GetParam().tag);
    seen += data.readAll();
  });
  reader.LoadFromStream(&copy);
  EXPECT_EQ(seen, Bytes("payload"));
}

INSTANTIATE_TEST_SUITE_P(Tags, ZipExtraTags,
                         ::testing::Values(ExtraTagCase{0, false}, ExtraTagCase{1, false},
                                           ExtraTagCase{10, false}, ExtraTagCase{2, true},
                                           ExtraTagCase{0x4832, true}));

// A single block of 65536 bytes cannot fit the 16-bit block size, so the build throws EZipWriter.
TEST(ZipWriter, ExtraBlocksOver65535BytesAreRefused) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("a"), Bytes("abc"));
  writer.SetOnSaveExData([](TZipWriter&, int, int block, uint16_t& tag, QBuffer& data) {
    tag = 0x4832;
    if (block == 0) data.write(QByteArray(65536, 'x'));
  });
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  EXPECT_THROW(writer.BuildZip(&out), EZipWriter);
}

// The handler adds 1000 bytes on every call whatever the block index. The blocks would therefore
// pass the 65535-byte extra field, and the build must throw instead of calling without end.
TEST(ZipWriter, AnEndlessExtraDataHandlerStopsAtTheFieldLimit) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("a"), Bytes("abc"));
  writer.SetOnSaveExData([](TZipWriter&, int, int, uint16_t& tag, QBuffer& data) {
    tag = 0x4832;
    data.write(QByteArray(1000, 'x'));
  });
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  EXPECT_THROW(writer.BuildZip(&out), EZipWriter);
}

TEST(ZipWriter, FailureActionsRetryReplaceDataOrAbort) {
  for (TExceptionAction action : {eaRetry, eaUseNewFileData, eaAbort}) {
    TZipWriter writer;
    QBuffer empty;
    writer.AddStream(QStringLiteral("a"), &empty);
    int calls = 0;
    writer.SetOnException([&](TZipWriter& sender, const Exception&, int index, TExceptionAction& chosen,
                              QString&, QBuffer& newData) {
      ++calls;
      chosen = action;
      // With eaRetry, the handler runs during the build (BuildState is true). It asks to retry
      // twice and skips on the third call. The empty stream never yields data, so the only entry
      // is dropped and the build fails.
      if (action == eaRetry) {
        EXPECT_TRUE(sender.BuildState());
        chosen = calls < 3 ? eaRetry : eaSkip;
      }
      // With eaUseNewFileData, the bytes written to newData become the entry's content.
      if (action == eaUseNewFileData) newData.write("replacement");
      EXPECT_EQ(index, 0);
    });
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    const TBuildZipResult result = writer.BuildZip(&out);
    if (action == eaRetry) {
      EXPECT_EQ(calls, 3);
      EXPECT_EQ(result, brFailed);
    } else if (action == eaAbort) {
      EXPECT_EQ(result, brAborted);
    } else {
      EXPECT_EQ(result, brDone);
      EXPECT_EQ(ExtractBytes(*OpenBytes(out.data())->GetItem(0)), Bytes("replacement"));
    }
  }
}

TEST(ZipWriter, NewFilePathIsUsedOnceAndDeletedWithAndDel) {
  QTemporaryDir dir;
  const QString original = dir.filePath(QStringLiteral("original"));
  const QString substitute = dir.filePath(QStringLiteral("substitute"));
  WriteFile(original, Bytes("old"));
  TZipWriter writer;
  writer.AddFile(original, QStringLiteral("entry"));
  QFile::remove(original);
  WriteFile(substitute, Bytes("new data"));
  writer.SetOnException(
      [&](TZipWriter&, const Exception&, int, TExceptionAction& action, QString& path, QBuffer&) {
        // The data is read once from the returned path, which is then deleted. The item itself
        // still points to the original path.
        action = eaUseNewFilePathAndDel;
        path = substitute;
      });
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  EXPECT_EQ(writer.BuildZip(&out), brDone);
  EXPECT_EQ(ExtractBytes(*OpenBytes(out.data())->GetItem(0)), Bytes("new data"));
  EXPECT_FALSE(QFile::exists(substitute));
  EXPECT_EQ(writer.GetItem(0)->FilePath(), original);
}

TEST(ZipWriter, ProgressReportsStatesAndCancelSkipsTheEntry) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("a"), TextBytes(200000));
  AddBytes(writer, QStringLiteral("b"), Bytes("bb"));
  std::vector<TProgressState> states;
  int lastTotal = -1;
  // Cancelling at psStart of "b" drops only that entry. psEnd reports 100 percent, and by the last
  // call total is at least 99.
  writer.SetOnProgress([&](const QString& name, int percent, int total, bool& cancel, TProgressState state) {
    states.push_back(state);
    if (state == psEnd) {
      EXPECT_EQ(percent, 100);
    }
    if (name == QStringLiteral("b") && state == psStart) cancel = true;
    lastTotal = total;
  });
  const auto reader = OpenBytes(BuildToBytes(writer, brPartialBuild));
  ASSERT_EQ(reader->Count(), 1);
  EXPECT_EQ(states.front(), psStart);
  EXPECT_NE(std::find(states.begin(), states.end(), psInProgress), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), psEnd), states.end());
  EXPECT_GE(lastTotal, 99);
}

TEST(ZipWriter, SixtyFiveThousandFiveHundredThirtySixEntriesGetTheZip64EndRecords) {
  TZipWriter writer(clNone);
  // 65536 stored entries are one more than the 16-bit count of the classic end record can hold.
  for (int i = 0; i < 65536; ++i) AddBytes(writer, QStringLiteral("f%1").arg(i), QByteArray::number(i));
  const QByteArray archive = BuildToBytes(writer);
  // The classic end record is the last 22 bytes, with no comment. Its total count at offset 10 is
  // 0xFFFF, which points to the Zip64 records.
  const qsizetype end = archive.size() - 22;
  EXPECT_EQ(U32At(archive, end), END_OF_CENTRAL_DIR_SIGNATURE);
  EXPECT_EQ(U16At(archive, end + 10), 0xFFFF);
  // The 20-byte Zip64 locator sits right before it, and the 56-byte Zip64 end record before that.
  EXPECT_EQ(U32At(archive, end - 20), ZIP64_END_OF_CENTRAL_DIR_LOCATOR_SIGNATURE);
  EXPECT_EQ(U32At(archive, end - 20 - 56), ZIP64_END_OF_CENTRAL_DIR_SIGNATURE);
  const auto reader = OpenBytes(archive);
  ASSERT_EQ(reader->Count(), 65536);
  // The real count is taken from the Zip64 record, and the last entry still extracts.
  EXPECT_EQ(reader->Zip64EOFCentralDirectoryRecord().TotalNumber2, 65536u);
  EXPECT_EQ(ExtractBytes(*reader->GetItem(65535)), Bytes("65535"));
}

TEST(ZipWriter, BuildsFromTheStreamPositionWithAbsoluteOffsets) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("a"), Bytes("hello"));
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  // An 8-byte stub comes first. Building from position 8 must store offsets counted from the start
  // of the stream.
  out.write("SFX-STUB");
  ASSERT_EQ(writer.BuildZip(&out), brDone);
  QBuffer in;
  in.setData(out.data());
  in.open(QIODevice::ReadOnly);
  TZipReader reader;
  reader.LoadFromStream(&in);
  EXPECT_EQ(reader.GetItem(0)->RelativeOffsetOfLocalHeader(), 8);
  EXPECT_EQ(ExtractBytes(*reader.GetItem(0)), Bytes("hello"));
}

TEST(ZipWriter, FoldersAndFilesFromDisk) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("tree/sub/empty"));
  WriteFile(dir.filePath(QStringLiteral("tree/a.txt")), Bytes("A"));
  WriteFile(dir.filePath(QStringLiteral("tree/sub/b")), Bytes("B"));
  TZipWriter writer;
  // With this option the empty subfolder gets its own entry, "tree/sub/empty/".
  writer.SetAlwaysAddEmptyFolder(true);
  EXPECT_EQ(writer.AddFolder(QStringLiteral("tree"), dir.filePath(QStringLiteral("tree")),
                             QStringLiteral("*.*"), true),
            2);
  // An empty folder name and a missing file are both refused with index -1.
  EXPECT_EQ(writer.AddEmptyFolder(QString()), -1);
  EXPECT_EQ(writer.AddFile(dir.filePath(QStringLiteral("missing"))), -1);
  const auto reader = OpenBytes(BuildToBytes(writer));
  QStringList names;
  for (int i = 0; i < reader->Count(); ++i) names << reader->GetItem(i)->FileName();
  // Folder entries end with a slash and come before their contents.
  EXPECT_EQ(names, (QStringList{"tree/", "tree/a.txt", "tree/sub/", "tree/sub/b", "tree/sub/empty/"}));
  EXPECT_TRUE(reader->GetItem(0)->IsFolder());
  EXPECT_EQ(ExtractBytes(*reader->GetItem(3)), Bytes("B"));
}

}  // namespace
