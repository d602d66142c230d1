// The byte layout of a build: one entry's local part, the central directory and the end records.
#include "common/CodePage.h"
#include "docformat/zip/ZipCrc32.h"
#include "docformat/zip/ZipCrypt.h"
#include "docformat/zip/ZipFileSystem.h"
#include "docformat/zip/ZipStream.h"
#include "docformat/zip/ZipWholeDeflate.h"
#include "docformat/zip/ZipWriter.h"
#include "docformat/zip/ZipZLib.h"

#include <QFile>

namespace {

// The limit past which a size or offset no longer fits the 32-bit fields of the classic records;
// values at or above it go into ZIP64 fields instead.
constexpr int64_t kFourGiB = int64_t(1) << 32;

// The Unix mode a Unix-host entry declares in the attributes' high word, from its MS-DOS attribute bits;
// a mode the caller already put there is kept.
uint32_t UnixMode(uint32_t attributes) {
  // A nonzero high word counts as a mode the caller already set, so 0 comes back and OR-ing it in
  // changes nothing. Otherwise a folder starts at 0755 and a file at 0644, and read-only masks
  // either with 0555: a read-only folder gives 040555, a writable file 0100644.
  if (attributes >> 16) return 0;
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  const uint32_t permissions =
      (folder ? 0755 : 0644) & ((attributes & FILE_ATTRIBUTE_READONLY) ? 0555 : 0777);
  return (folder ? 0040000 : 0100000) | permissions;
}

// Saturates instead of truncating. 4 GiB minus 1 is kept as is, while 5 GiB becomes ZIP_MAX_UINT32
// and the full value is written in the ZIP64 extra field from CentralExtraField or in the ZIP64
// end record.
uint32_t Clamp32(int64_t value) { return value >= kFourGiB ? ZIP_MAX_UINT32 : uint32_t(value); }

// Gives a readable device for a non-folder item, and in-memory data wins over a file path. A file
// that cannot be opened raises EZipWriterWrite, whose text joins the item's number and name with
// the open error's message.
std::unique_ptr<QIODevice> OpenSource(const TZipWriterItem& item, int index) {
  if (item.HasData()) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(*item.Data());
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }
  auto file = std::make_unique<QFile>(item.FilePath());
  if (!file->open(QIODevice::ReadOnly)) {
    const EFOpenError error(
        QStringLiteral("Cannot open file \"%1\". %2").arg(item.FilePath(), file->errorString()));
    throw EZipWriterWrite(ZipItemMessage(QStringLiteral("Ошибка доступа к данным элемента №%d \"%s\".\r\n"),
                                         index, item.FileName()) +
                          error.ClassNameAndMessage());
  }
  return file;
}

// Reads the whole source once only to learn its CRC, then rewinds to 0 so the entry writer reads
// the same bytes again from the start. Without the seek the entry would come out empty and fail
// the size check in WriteLocalPart.
uint32_t SourceCrc(QIODevice& source) {
  TCrc32 crc;
  QByteArray block(ZIP_COPY_BLOCK_SIZE, Qt::Uninitialized);
  for (int64_t got; (got = ReadFully(source, block.data(), block.size())) > 0;) crc.Update(block.data(), got);
  source.seek(0);
  return crc.Value();
}

// Writes the entry's bytes, encrypted when keys are given.
class TEncryptingOutput {
 public:
  TEncryptingOutput(QIODevice& stream, TZipCryptKeys* keys) : FStream(stream), FKeys(keys) {}
  // Encrypt works in place, so the caller's const bytes are copied into a scratch buffer that is
  // reused across calls. One key object serves every block of the entry, so blocks must arrive in
  // archive order. With null keys the bytes go out unchanged.
  void Write(const char* data, int64_t size) {
    if (FKeys == nullptr) return WriteAll(FStream, data, size);
    FScratch.assign(data, data + size);
    FKeys->Encrypt(FScratch.data(), size);
    WriteAll(FStream, FScratch.data(), size);
  }

 private:
  QIODevice& FStream;
  TZipCryptKeys* FKeys;
  std::vector<char> FScratch;
};

// Goes right after the entry data when the item asks for a descriptor: the signature, the CRC,
// then both sizes saturated to 32 bits.
void WriteDescriptor(QIODevice& stream, const TCentralDirectoryFileHeaderEx& cd) {
  ByteWriter out;
  out.U32(DATA_DESCRIPTOR_SIGNATURE);
  out.U32(cd.Header.Crc32);
  out.U32(Clamp32(cd.CompressedSize));
  out.U32(Clamp32(cd.UncompressedSize));
  WriteAll(stream, out.Data().data(), int64_t(out.Size()));
}

void WriteLocalHeader(QIODevice& stream, const TCentralDirectoryFileHeaderEx& cd) {
  const TCentralDirectoryFileHeader& h = cd.Header;
  TLocalFileHeader local;
  local.LocalFileHeaderSignature = LOCAL_FILE_HEADER_SIGNATURE;
  local.VersionNeededToExtract = h.VersionNeededToExtract;
  local.GeneralPurposeBitFlag = h.GeneralPurposeBitFlag;
  local.CompressionMethod = h.CompressionMethod;
  local.LastModFileTimeTime = h.LastModFileTimeTime;
  local.LastModFileTimeDate = h.LastModFileTimeDate;
  local.Crc32 = h.Crc32;
  local.CompressedSize = h.CompressedSize;
  local.UncompressedSize = h.UncompressedSize;
  local.FilenameLength = h.FilenameLength;
  ByteWriter out;
  local.Write(out);
  const int64_t end = stream.pos();
  // Goes back to the zeroed placeholder, overwrites it, then returns to the old end so later
  // writes append; the stream must therefore be seekable.
  stream.seek(cd.RelativeOffsetOfLocalHeader);
  WriteAll(stream, out.Data().data(), int64_t(out.Size()));
  stream.seek(end);
}

}  // namespace

// Copies or deflates one entry's source into the archive, counting its CRC.
class TZipWriter::TEntryWriter {
 public:
  // FBlock is one ZIP_COPY_BLOCK_SIZE buffer, reused for every read of the source.
  TEntryWriter(TZipWriter& owner, const TZipWriterItem& item, QIODevice& source, TEncryptingOutput& output)
      : FOwner(owner), FItem(item), FSource(source), FOutput(output), FBlock(ZIP_COPY_BLOCK_SIZE, '\0') {}

  // Returns the number of source bytes consumed.
  int64_t Store() {
    FOwner.DoProgress(FItem.FileName(), 0, FItem.Size(), psInitialization);
    // Stored entries pass source blocks straight to the output, so their compressed size exceeds
    // the source size only by an encryption header, if there is one.
    const int64_t copied = Pump([this](const char* data, int64_t size) { FOutput.Write(data, size); });
    FOwner.DoProgress(FItem.FileName(), copied, FItem.Size(), psFinalization);
    return copied;
  }

  // In-memory data goes through DeflateWhole. File data streams through the owner's shared
  // deflater, whose sink writes to FOutput, so encryption applies to the compressed bytes. Finish
  // flushes the last partial buffer. The result counts source bytes, not compressed ones.
  int64_t Deflate() {
    if (FItem.HasData()) return DeflateWhole(*FItem.Data());
    TZCompressionStream& deflater =
        FOwner.Deflater(ZLibLevel(FItem.CompressionLevel()),
                        [this](const char* data, int64_t size) { FOutput.Write(data, size); });
    const int64_t copied = Pump([&deflater](const char* data, int64_t size) { deflater.Write(data, size); });
    deflater.Finish();
    return copied;
  }

  uint32_t Crc() const { return FCrc; }

 private:
  // A member in memory is checked and compressed in one call each, with no stream buffers between.
  int64_t DeflateWhole(const QByteArray& data) {
    // The CRC covers the uncompressed bytes, as in Pump, so both paths give the same CRC for the
    // same data.
    FCrc = Crc32Of(data.constData(), size_t(data.size()));
    const QByteArray packed =
        FOwner.WholeDeflater(FItem.CompressionLevel()).Deflate(data.constData(), data.size());
    FOutput.Write(packed.constData(), packed.size());
    FOwner.DoProgress(FItem.FileName(), data.size(), FItem.Size(), psInProgress);
    return data.size();
  }

  template <class Sink>
  int64_t Pump(Sink sink) {
    TCrc32 crc;
    int64_t total = 0;
    // Reads until ReadFully returns 0 or less. Each block updates the CRC before it reaches the
    // sink, and progress reports the running total against the item's recorded size.
    for (int64_t got; (got = ReadFully(FSource, FBlock.data(), FBlock.size())) > 0;) {
      crc.Update(FBlock.data(), size_t(got));
      sink(FBlock.data(), got);
      total += got;
      FOwner.DoProgress(FItem.FileName(), total, FItem.Size(), psInProgress);
    }
    // FCrc is set only here and in DeflateWhole, so Crc() returns 0 before either has run.
    FCrc = crc.Value();
    return total;
  }

  TZipWriter& FOwner;
  const TZipWriterItem& FItem;
  QIODevice& FSource;
  TEncryptingOutput& FOutput;
  QByteArray FBlock;
  uint32_t FCrc = 0;
};

// Keeps one compression stream per writer. The same zlib level reuses it through Reset with the
// new sink; another level replaces it, which destroys the stream an earlier returned reference
// points to.
TZCompressionStream& TZipWriter::Deflater(int zlibLevel, TZSink sink) {
  if (FDeflater && FDeflaterLevel == zlibLevel) {
    FDeflater->Reset(std::move(sink));
  } else {
    FDeflater = std::make_unique<TZCompressionStream>(std::move(sink), zlibLevel);
    FDeflaterLevel = zlibLevel;
  }
  return *FDeflater;
}

// The same reuse rule for the whole-buffer deflater, keyed by TCompressionLevel rather than by the
// zlib level.
TWholeDeflater& TZipWriter::WholeDeflater(TCompressionLevel level) {
  if (!FWholeDeflater || FWholeDeflater->Level() != level)
    FWholeDeflater = std::make_unique<TWholeDeflater>(level);
  return *FWholeDeflater;
}

// Writes one entry in this order: a zeroed local header and the name, an optional encryption
// header, the data, an optional descriptor, then the real local header over the zeros. It also
// fills FCD[index], which WriteCentralDirectory later turns into the directory record.
void TZipWriter::WriteLocalPart(QIODevice& stream, int index) {
  TZipWriterItem& item = *FItems[size_t(index)];
  const bool folder = item.IsFolder();
  // Only folders may lack both a file path and in-memory data; any other such item stops the build
  // before anything is written for it.
  if (!folder && item.FilePath().isEmpty() && !item.HasData())
    throw EZipWriter(
        ZipItemMessage(QStringLiteral("Данные элемента №%d \"%s\" отсутствуют"), index, item.FileName()));
  FProcessedItemIndex = index;
  DoProgress(item.FileName(), 0, item.Size(), psStart);

  TCentralDirectoryFileHeaderEx& cd = FCD[size_t(index)];
  // Clears whatever an earlier build left in this slot.
  cd = TCentralDirectoryFileHeaderEx{};
  TCentralDirectoryFileHeader& h = cd.Header;
  // Folders carry no data, so they are stored and never encrypted.
  const bool encrypted = !folder && !item.Password().isEmpty();
  h.CentralFileHeaderSignature = CENTRAL_FILE_HEADER_SIGNATURE;
  // UTF-8 items are declared as made on Unix, which matches the Unix mode added to their external
  // attributes below.
  h.VersionMadeBy = item.UseUTF8String() ? ZIP_VERSION_MADE_BY_UNIX : ZIP_VERSION_MADE_BY;
  h.GeneralPurposeBitFlag = CompressionLevelFlags(item.CompressionLevel());
  if (encrypted) h.GeneralPurposeBitFlag |= ZIP_FLAG_ENCRYPTED;
  if (item.NeedDescriptor()) h.GeneralPurposeBitFlag |= ZIP_FLAG_DESCRIPTOR;
  if (item.UseUTF8String()) h.GeneralPurposeBitFlag |= ZIP_FLAG_UTF8;
  const bool deflated = !folder && item.CompressionLevel() != clNone;
  h.CompressionMethod = deflated ? ZIP_METHOD_DEFLATE : ZIP_METHOD_STORE;

  std::unique_ptr<QIODevice> source = folder ? nullptr : OpenSource(item, index);
  uint32_t crc = 0;
  // Without a descriptor, the encryption header needs CRC bytes before any data goes out, so the
  // CRC is counted in a separate pass over the source first.
  if (encrypted && !item.NeedDescriptor()) crc = SourceCrc(*source);

  const uint32_t dosTime = FileTimeToDosDateTime(item.Attributes().ftLastWriteTime);
  // The DOS value holds the time in its low word and the date in its high word.
  h.LastModFileTimeTime = uint16_t(dosTime);
  h.LastModFileTimeDate = uint16_t(dosTime >> 16);
  const QByteArray name = EncodeZipText(item.FileName(), item.UseUTF8String());
  h.FilenameLength = uint16_t(name.size());
  h.ExternalFileAttributes = item.Attributes().dwFileAttributes;
  if (item.UseUTF8String()) h.ExternalFileAttributes |= UnixMode(h.ExternalFileAttributes) << 16;
  cd.Attributes = item.Attributes();
  cd.FileName = item.FileName();
  cd.FileComment = item.Comment();
  cd.UncompressedSize = item.Size();
  // The placeholder's offset, used later both to rewrite the local header and in the central
  // record.
  cd.RelativeOffsetOfLocalHeader = stream.pos();

  // The header is written last, once CRC and sizes are known; until then zeros hold its place.
  WriteAll(stream, QByteArray(TLocalFileHeader::kSize, '\0') + name);
  // dataStart lies before the encryption header, so CompressedSize below includes those header
  // bytes.
  const int64_t dataStart = stream.pos();
  if (!folder) {
    std::optional<TZipCryptKeys> keys;
    if (encrypted) {
      keys.emplace(ToAnsi(item.Password()));
      const bool byTime = item.NeedDescriptor();
      // With a descriptor the CRC is not yet known, so the check bytes are the DOS time's two low
      // bytes. Otherwise they are the CRC's two high bytes, found by SourceCrc.
      WriteAll(stream, keys->MakeHeader(byTime ? uint8_t(dosTime) : uint8_t(crc >> 16),
                                        byTime ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24)));
    }
    TEncryptingOutput output(stream, keys ? &*keys : nullptr);
    TEntryWriter writer(*this, item, *source, output);
    const int64_t copied = deflated ? writer.Deflate() : writer.Store();
    // The number of source bytes read must equal the size recorded when the item was set, so a
    // file that grew or shrank since then fails here.
    if (copied != item.Size())
      throw EZipWriterWrite(ZipItemMessage(QStringLiteral("Ошибка записи данных элемента №%d \"%s\"."), index,
                                           item.FileName()));
    crc = writer.Crc();
  }
  cd.CompressedSize = stream.pos() - dataStart;
  h.Crc32 = crc;
  // One field at or above 4 GiB is enough to need the ZIP64 version. The clamped header fields
  // then hold ZIP_MAX_UINT32, and the full values go into the extra field built by
  // CentralExtraField.
  const bool zip64 = cd.UncompressedSize >= kFourGiB || cd.CompressedSize >= kFourGiB ||
                     cd.RelativeOffsetOfLocalHeader >= kFourGiB;
  h.VersionNeededToExtract = zip64 ? ZIP_VERSION_ZIP64 : ZIP_VERSION_DEFAULT;
  h.UncompressedSize = Clamp32(cd.UncompressedSize);
  h.CompressedSize = Clamp32(cd.CompressedSize);
  h.RelativeOffsetOfLocalHeader = Clamp32(cd.RelativeOffsetOfLocalHeader);
  // The descriptor follows the data directly. The local header rewrite after it returns the
  // position to the end, so the next entry starts past the descriptor.
  if (item.NeedDescriptor()) WriteDescriptor(stream, cd);
  WriteLocalHeader(stream, cd);
  // The archive's needed version is the highest of all entries, and it goes into the ZIP64 end
  // record.
  FVersionToExtract = std::max(FVersionToExtract, h.VersionNeededToExtract);
  FTotalProcessedCount += item.Size();
  DoProgress(item.FileName(), 0, item.Size(), psEnd);
}

// Builds an entry's central extra field from up to three kinds of block, in this order: ZIP64
// values, NTFS times, then blocks supplied by FSaveExData.
QByteArray TZipWriter::CentralExtraField(int index) {
  const TCentralDirectoryFileHeaderEx& cd = FCD[size_t(index)];
  ByteWriter extra;
  ByteWriter zip64;
  // Only the values that overflow are stored, always in the order uncompressed, compressed,
  // offset. A 5 GiB compressed size alone gives an 8-byte payload, or 12 bytes with the tag and
  // length.
  if (cd.UncompressedSize >= kFourGiB) zip64.U64(uint64_t(cd.UncompressedSize));
  if (cd.CompressedSize >= kFourGiB) zip64.U64(uint64_t(cd.CompressedSize));
  if (cd.RelativeOffsetOfLocalHeader >= kFourGiB) zip64.U64(uint64_t(cd.RelativeOffsetOfLocalHeader));
  if (zip64.Size() > 0) {
    extra.U16(ZIP_EXTRA_ZIP64);
    extra.U16(uint16_t(zip64.Size()));
    extra.Bytes(zip64.Data());
  }
  const TFileAttributeData& a = cd.Attributes;
  // The NTFS block is written only when both 32-bit halves of the creation time are nonzero.
  if (uint32_t(a.ftCreationTime) != 0 && uint32_t(a.ftCreationTime >> 32) != 0) {
    extra.U16(ZIP_EXTRA_NTFS);
    // The 32 bytes are 4 reserved bytes, attribute tag 1 with its length 24, then the write,
    // access and creation times of 8 bytes each.
    extra.U16(32);
    extra.U32(0);
    extra.U16(0x0001);
    extra.U16(24);
    extra.U64(a.ftLastWriteTime);
    extra.U64(a.ftLastAccessTime);
    extra.U64(a.ftCreationTime);
  }
  if (FSaveExData) {
    // Asks the callback for block 0, 1, 2 and so on until it leaves the buffer empty; each block
    // is checked before it is appended.
    for (int block = 0;; ++block) {
      uint16_t tag = 0;
      QBuffer data;
      data.open(QIODevice::ReadWrite);
      FSaveExData(*this, index, block, tag, data);
      if (data.size() == 0) break;
      if (data.size() > ZIP_MAX_UINT16)
        throw EZipWriter(
            QStringLiteral("Размер каждого блока расширенных данных не может превышать 65535 байт."));
      // Tags below 2 are refused, and so is the NTFS tag this method writes itself.
      if (tag < 2 || tag == ZIP_EXTRA_NTFS)
        throw EZipWriter(
            QStringLiteral("Нельзя использовать зарезервированные тэги блока расширенных данных."));
      extra.U16(tag);
      extra.U16(uint16_t(data.size()));
      extra.Bytes(std::string_view(data.data().constData(), size_t(data.size())));
      // The length field of the whole extra field has 16 bits; more would corrupt the directory.
      if (extra.Size() > ZIP_MAX_UINT16)
        throw EZipWriter(ZipItemMessage(
            QStringLiteral(
                "Общий размер расширенных данных элемента №%d \"%s\" не может превышать 65535 байт."),
            index, cd.FileName));
    }
  }
  return QByteArray(extra.Data().data(), qsizetype(extra.Size()));
}

// Writes one record per entry not marked ExceptOnWrite. Each name and comment is encoded by that
// entry's own UTF-8 flag.
void TZipWriter::WriteCentralDirectory(QIODevice& stream) {
  ByteWriter out;
  for (int index = 0; index < Count(); ++index) {
    TCentralDirectoryFileHeaderEx& cd = FCD[size_t(index)];
    if (cd.ExceptOnWrite) continue;
    const QByteArray extra = CentralExtraField(index);
    const bool utf8 = (cd.Header.GeneralPurposeBitFlag & ZIP_FLAG_UTF8) != 0;
    const QByteArray name = EncodeZipText(cd.FileName, utf8);
    const QByteArray comment = EncodeZipText(cd.FileComment, utf8);
    if (comment.size() > ZIP_MAX_UINT16)
      throw EZipWriter(
          ZipItemMessage(QStringLiteral("Комментарий элемента №%d \"%s\" не может превышать 65535 байт."),
                         index, cd.FileName));
    // The extra length fits 16 bits because CentralExtraField throws past 65535.
    cd.Header.ExtraFieldLength = uint16_t(extra.size());
    cd.Header.FileCommentLength = uint16_t(comment.size());
    cd.Header.Write(out);
    out.Bytes(std::string_view(name.constData(), size_t(name.size())));
    out.Bytes(std::string_view(extra.constData(), size_t(extra.size())));
    out.Bytes(std::string_view(comment.constData(), size_t(comment.size())));
    // The buffer is flushed each time it reaches ZIP_ZLIB_BUFFER_SIZE, so memory stays near one
    // buffer however many entries there are; the rest goes out after the loop.
    if (out.Size() >= size_t(ZIP_ZLIB_BUFFER_SIZE)) {
      const std::string chunk = out.Take();
      WriteAll(stream, chunk.data(), int64_t(chunk.size()));
      out = ByteWriter();
    }
  }
  WriteAll(stream, out.Data().data(), int64_t(out.Size()));
}

void TZipWriter::WriteEndRecords(QIODevice& stream, int64_t directorySize) {
  // The entry count subtracts FExceptionCount, so it equals the number of directory records only
  // when that number matches the entries skipped through ExceptOnWrite.
  const int64_t count = Count() - FExceptionCount;
  const QByteArray comment = EncodeZipText(FComment, false);
  if (comment.size() > ZIP_MAX_UINT16)
    throw EZipWriter(QStringLiteral("Комментарий к архиву не может превышать 65535 байт."));
  ByteWriter out;
  // A ZIP64 record and locator come before the classic record when the directory's offset or size
  // reaches 4 GiB, or when there are more than 65535 entries.
  if (FcdfhOffset >= kFourGiB || directorySize >= kFourGiB || count > ZIP_MAX_UINT16) {
    // Nothing from out has reached the stream yet, so the current position is where the ZIP64
    // record will start, and the locator points there.
    const int64_t recordOffset = stream.pos();
    TZip64EOFCentralDirectoryRecord record;
    record.Zip64EndOfCentralDirSignature = ZIP64_END_OF_CENTRAL_DIR_SIGNATURE;
    // The record's length, not counting its signature and this size field.
    record.SizeOfZip64EOFCentralDirectoryRecord = 44;
    record.VersionMadeBy = ZIP_VERSION_MADE_BY;
    record.VersionNeededToExtract = FVersionToExtract;
    record.TotalNumber1 = record.TotalNumber2 = uint64_t(count);
    record.Size = uint64_t(directorySize);
    record.Offset = uint64_t(FcdfhOffset);
    record.Write(out);
    TZip64EOFCentralDirectoryLocator locator;
    locator.Signature = ZIP64_END_OF_CENTRAL_DIR_LOCATOR_SIGNATURE;
    locator.RelativeOffset = uint64_t(recordOffset);
    locator.TotalNumberOfDisks = 1;
    locator.Write(out);
  }
  TEndOfCentralDir end;
  end.EndOfCentralDirSignature = END_OF_CENTRAL_DIR_SIGNATURE;
  end.TotalNumberOfEntriesOnThisDisk = end.TotalNumberOfEntries =
      count > ZIP_MAX_UINT16 ? ZIP_MAX_UINT16 : uint16_t(count);
  end.SizeOfTheCentralDirectory = Clamp32(directorySize);
  end.OffsetOfStartOfCentralDirectory = Clamp32(FcdfhOffset);
  end.ZipfileCommentLength = uint16_t(comment.size());
  end.Write(out);
  out.Bytes(std::string_view(comment.constData(), size_t(comment.size())));
  WriteAll(stream, out.Data().data(), int64_t(out.Size()));
}
