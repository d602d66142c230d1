// One entry of the ZIP reader: its central header, and extraction into a stream or below a folder.
#include "common/CodePage.h"
#include "docformat/zip/ZipCrc32.h"
#include "docformat/zip/ZipCrypt.h"
#include "docformat/zip/ZipFileSystem.h"
#include "docformat/zip/ZipReader.h"
#include "docformat/zip/ZipStream.h"
#include "docformat/zip/ZipZLib.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// Upper bound on the length of the whole extraction target, root folder included, checked by
// ExtractTarget after joining.
constexpr int kMaxTargetPath = 260;
// Compared with the high byte of VersionMadeBy, the host system of the archiver, in ReadText.
constexpr int kHostUnix = 3;

// Indexed by the compression method number, so the order matters: method 0 is "Store", 8 is
// "Deflate", 12 is "BZIP2". It is used only to name a method in the unsupported-method error; a
// method of 13 or more is reported by number instead.
const char* const kMethodNames[] = {"Store",
                                    "Shrunk",
                                    "Reduced1",
                                    "Reduced2",
                                    "Reduced3",
                                    "Reduced4",
                                    "Imploded",
                                    "Tokenizing compression algorithm",
                                    "Deflate",
                                    "Deflate64",
                                    "PKWARE Data Compression Library Imploding",
                                    "PKWARE",
                                    "BZIP2"};

// These patterns go through ZipItemMessage together with the item index and file name. Extraction
// errors append a reason to kExtractError, and inflate errors append the zlib or fault text to
// kInflateError.
const QString kExtractError = QStringLiteral("Ошибка извлечения данных элемента №%d \"%s\".\r\n");
const QString kReadDataError = QStringLiteral("Ошибка чтения данных элемента №%d \"%s\".");
const QString kInflateError = QStringLiteral("Ошибка распаковки данных элемента №%d \"%s\".\r\n");

// What went wrong while inflating, apart from zlib's own errors.
enum class TInflateFault { None, Truncated, TooShort, TooLong };

// A file of the same name in the way is an error, not a folder made.
void MakeFolder(const QString& path) {
  // mkpath creates every missing parent and also succeeds when the folder already exists, so
  // calling it for each entry is harmless.
  if (!QDir().mkpath(path)) throw EFCreateError(QStringLiteral("Cannot create folder \"%1\"").arg(path));
}

// Truncated and TooShort share the generic read error text; only TooLong has its own message.
QString InflateFaultText(TInflateFault fault) {
  if (fault == TInflateFault::TooLong)
    return QStringLiteral("EReadError: Размер распакованных данных превышает заявленный.");
  return QStringLiteral("EReadError: Stream read error");
}

}  // namespace

TZipReaderItem::TZipReaderItem(TZipReader* owner, int itemIndex) : FOwner(owner), FItemIndex(itemIndex) {}

void TZipReaderItem::RaiseItem(const QString& pattern) const {
  throw EZipReaderItem(ZipItemMessage(pattern, FItemIndex, FileName()));
}

void TZipReaderItem::RaiseRead(const QString& pattern) const {
  throw EZipReaderRead(ZipItemMessage(pattern, FItemIndex, FileName()));
}

// Expects the stream to be positioned at this entry's central directory record. It reads the fixed
// part, then the name, the extra field and the comment in the order they are stored, so each read
// starts where the previous one ended.
void TZipReaderItem::ReadCentralHeader(QIODevice& stream) {
  char record[TCentralDirectoryFileHeader::kSize];
  // A short read means the central directory ends early, which is a read error rather than a
  // format error.
  if (ReadFully(stream, record, sizeof record) != sizeof record)
    RaiseRead(QStringLiteral("Отсутствуют данные TCentralDirectoryFileHeader элемента №%d"));
  ByteReader in(record, sizeof record);
  TCentralDirectoryFileHeader& h = FFileHeader.Header;
  h.Read(in);
  if (h.CentralFileHeaderSignature != CENTRAL_FILE_HEADER_SIGNATURE)
    RaiseItem(QStringLiteral("Ошибка чтения структуры TCentralDirectoryFileHeader элемента №%d"));
  // The name is read before the extra field and the comment, and ReadText decodes it using the
  // UTF-8 flag of the header that was just read.
  FFileHeader.FileName =
      ReadText(stream, h.FilenameLength, "Ошибка чтения строковых данных элемента №%d \"%s\"");
  // A folder is recognised either by the directory attribute or by a trailing "/", so an entry
  // such as "docs/" counts as a folder even when its attributes are 0.
  FIsFolder = (h.ExternalFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || FileName().endsWith(u'/');
  // The 32-bit values are copied first so that ReadExtraField can recognise the 0xFFFFFFFF markers
  // in them and replace them with the ZIP64 values.
  FFileHeader.UncompressedSize = h.UncompressedSize;
  FFileHeader.CompressedSize = h.CompressedSize;
  FFileHeader.RelativeOffsetOfLocalHeader = h.RelativeOffsetOfLocalHeader;
  FFileHeader.DiskNumberStart = h.DiskNumberStart;
  QByteArray extra(h.ExtraFieldLength, Qt::Uninitialized);
  if (ReadFully(stream, extra.data(), extra.size()) != extra.size())
    RaiseRead(QStringLiteral("Отсутствуют данные поля ExtraField элемента №%d \"%s\""));
  // This must follow the copies above: the ZIP64 block only fills the fields whose copied value is
  // the 32-bit maximum.
  ReadExtraField(extra);
  FFileHeader.FileComment =
      ReadText(stream, h.FileCommentLength, "Ошибка чтения строковых данных элемента №%d \"%s\"");
  FFileHeader.Attributes.dwFileAttributes = h.ExternalFileAttributes;
  FFileHeader.Attributes.nFileSize = uint64_t(FFileHeader.UncompressedSize);
}

// The shortReadMessage text is raised with the item's number and name when fewer than length bytes
// arrive. A length of 0 gives an empty string.
QString TZipReaderItem::ReadText(QIODevice& stream, int length, const char* shortReadMessage) {
  QByteArray bytes(length, Qt::Uninitialized);
  if (ReadFully(stream, bytes.data(), length) != length) RaiseRead(QString::fromUtf8(shortReadMessage));
  // The decoding order is: the UTF-8 flag first, then strict UTF-8 for Unix-made archives, then
  // the OEM code page as a fallback.
  if (FFileHeader.Header.GeneralPurposeBitFlag & ZIP_FLAG_UTF8) return QString::fromUtf8(bytes);
  // Unix archivers store names as the file system's bytes without the flag; today those are UTF-8.
  if ((FFileHeader.Header.VersionMadeBy >> 8) == kHostUnix) {
    // The Stateless flag makes each call decode on its own, and hasError reports whether any
    // invalid sequence was met. Bytes that are not valid UTF-8, for example from an older
    // OEM-encoded Unix archive, therefore fall through to FromOem.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
  }
  return FromOem(bytes);
}

// Walks the tag/size blocks of the extra field. The ZIP64 and NTFS blocks update the header; every
// other block is handed to the owner's FOnLoadExData callback. A damaged block stops the walk
// without raising an error.
void TZipReaderItem::ReadExtraField(const QByteArray& extra) {
  ByteReader in(extra.constData(), size_t(extra.size()));
  // Four bytes are the minimum needed for a block header; any shorter tail is ignored.
  while (in.Remaining() >= 4) {
    const uint16_t tag = in.U16();
    const uint16_t size = in.U16();
    if (tag == ZIP_EXTRA_ZIP64) {
      // The sub-reader is limited to the declared size, or to what is left if the size runs past
      // the field. The main reader moves past exactly those bytes.
      ByteReader block(in.Bytes(std::min<size_t>(size, in.Remaining())));
      // ZIP64 stores an 8-byte value only for a field whose 32-bit copy is the marker 0xFFFFFFFF,
      // so a field that is not the marker consumes nothing. The value is returned false when the
      // block runs out.
      const auto wide = [&block](int64_t& field) {
        if (field != ZIP_MAX_UINT32) return true;
        if (block.Remaining() < 8) return false;
        // The top bit is cleared so that the value stays non-negative in int64_t.
        field = int64_t(block.U64() & 0x7FFFFFFFFFFFFFFFull);
        return true;
      };
      // The flag is set as soon as the block is seen, even if its contents turn out to be short.
      FPresentStreams |= ssZIP64;
      // The order of these fields must stay as it is: the values sit in the block in this order,
      // each one present only when needed. A short block stops the whole extra-field walk.
      if (!wide(FFileHeader.UncompressedSize) || !wide(FFileHeader.CompressedSize) ||
          !wide(FFileHeader.RelativeOffsetOfLocalHeader))
        return;
      // The disk number is a 4-byte value, present only when the 16-bit copy is 0xFFFF.
      if (FFileHeader.DiskNumberStart == ZIP_MAX_UINT16) {
        if (block.Remaining() < 4) return;
        FFileHeader.DiskNumberStart = block.U32();
      }
    } else if (tag == ZIP_EXTRA_NTFS) {
      // When fewer than 32 bytes are left, the walk ends there.
      if (in.Remaining() < 32) return;
      ByteReader block(in.Bytes(std::min<size_t>(size, in.Remaining())));
      // Only a 32-byte block, with 4 reserved bytes and one tag-1 attribute of 24 bytes, is taken.
      // Other sizes are skipped, since the reader has already moved past them.
      if (size != 32) continue;
      block.Skip(4);
      const uint16_t attributeTag = block.U16();
      const uint16_t attributeSize = block.U16();
      // The three 8-byte values are read in the order last write, last access, creation.
      if (attributeTag != 1 || attributeSize != 24) continue;
      FFileHeader.Attributes.ftLastWriteTime = block.U64();
      FFileHeader.Attributes.ftLastAccessTime = block.U64();
      FFileHeader.Attributes.ftCreationTime = block.U64();
      FPresentStreams |= ssNTFS;
    } else {
      // A block that runs past the field is damaged; it is not handed on.
      if (size > in.Remaining()) return;
      // The bytes are copied into a fresh buffer opened for reading and writing, so the callback
      // starts at position 0 and cannot touch the extra field itself.
      const std::string_view bytes = in.Bytes(size);
      if (FOwner != nullptr && FOwner->FOnLoadExData) {
        QBuffer data;
        data.setData(bytes.data(), qsizetype(bytes.size()));
        data.open(QIODevice::ReadWrite);
        FOwner->FOnLoadExData(*this, FItemIndex, tag, data);
      }
    }
  }
}

// Locates the entry's data. The local header's own name and extra lengths can differ from the
// central ones, so the data offset has to be computed from this header.
void TZipReaderItem::ReadLocalHeader() {
  QIODevice& stream = *FOwner->FZIPStream;
  char record[TLocalFileHeader::kSize];
  // Local header offsets are relative to the start of the ZIP data inside the owner's stream, not
  // to the start of the stream itself.
  const int64_t position = FOwner->FStartZipDataOffset + FFileHeader.RelativeOffsetOfLocalHeader;
  if (!SeekWithin(stream, position) || ReadFully(stream, record, sizeof record) != sizeof record)
    RaiseRead(QStringLiteral("Отсутстсвуют данные TLocalFileHeader элемента №%d \"%s\""));
  ByteReader in(record, sizeof record);
  FLocalFileHeader.Read(in);
  if (FLocalFileHeader.LocalFileHeaderSignature != LOCAL_FILE_HEADER_SIGNATURE)
    RaiseItem(QStringLiteral("Ошибка чтения TLocalFileHeader элемента №%d \"%s\""));
  // For example, with the record at 100, a local name of 9 bytes and an extra field of 0 bytes,
  // the data starts at 100 + kSize + 9.
  FFileHeader.DataOffset = position + TLocalFileHeader::kSize + FLocalFileHeader.FilenameLength +
                           FLocalFileHeader.ExtraFieldLength;
}

// The total reported is the uncompressed size, so progress is measured in output bytes.
void TZipReaderItem::ReportProgress(TProgressState state) {
  if (FOnProgress) FOnProgress(*this, FileName(), FTotalExtracted, UncompressedSize(), state);
}

// Decrypts and decompresses into Value, which must be open for writing. A missing or wrong
// password gives erNeedPassword. A CRC mismatch raises an error when CheckCRC32 is set and returns
// erWrongCRC32 otherwise.
TExtractResult TZipReaderItem::ExtractToStream(QIODevice* Value, const QString& Password, bool CheckCRC32) {
  // A folder entry has no data to extract.
  if (FIsFolder) return erError;
  FTotalExtracted = 0;
  // A DataOffset of 0 means the local header has not been read yet, so the first extraction reads
  // it and later ones reuse the offset.
  if (FFileHeader.DataOffset == 0) ReadLocalHeader();
  QIODevice& archive = *FOwner->FZIPStream;
  if (!SeekWithin(archive, FFileHeader.DataOffset)) RaiseRead(kReadDataError);
  int64_t remaining = CompressedSize();
  const uint16_t flags = FFileHeader.Header.GeneralPurposeBitFlag;
  std::optional<TZipCryptKeys> keys;
  // For traditional encryption, the 12-byte header at the start of the data must be decrypted
  // before the payload. It counts towards CompressedSize, so it is subtracted from remaining
  // below.
  if (flags & ZIP_FLAG_ENCRYPTED) {
    if (flags & ZIP_FLAG_STRONG_ENCRYPTION)
      RaiseItem(kExtractError + QStringLiteral("Не поддерживаемый режим шифрования"));
    // No read is done without a password; the caller can ask for one and call again.
    if (Password.isEmpty()) return erNeedPassword;
    keys.emplace(ToAnsi(Password));
    char header[TZipCryptKeys::kHeaderSize];
    if (remaining < TZipCryptKeys::kHeaderSize || ReadFully(archive, header, sizeof header) != sizeof header)
      RaiseRead(kReadDataError);
    keys->Decrypt(header, sizeof header);
    // The last decrypted header byte must equal a check value. With a data descriptor this is the
    // high byte of the modification time, because the CRC may not be known when the header is
    // written; otherwise it is the top byte of the CRC. About one wrong password in 256 passes
    // this test.
    const uint8_t check =
        (flags & ZIP_FLAG_DESCRIPTOR) ? uint8_t(LastModFileTime() >> 8) : uint8_t(Crc32() >> 24);
    if (uint8_t(header[sizeof header - 1]) != check) return erNeedPassword;
    remaining -= TZipCryptKeys::kHeaderSize;
  }
  // The progress start is reported only after the password checks, so an erNeedPassword return
  // reports nothing.
  const uint16_t method = CompressionMethod();
  uint32_t crc = 0;
  TExtractResult result = erDone;
  ReportProgress(psInitialization);
  if (method == ZIP_METHOD_STORE) {
    TZipEntryWindow source(archive, remaining, keys ? &*keys : nullptr);
    result = CopyStored(*Value, source, crc);
  } else if (method == ZIP_METHOD_DEFLATE) {
    // The deflate window may reach four bytes past the compressed size, but never past the end of
    // the ZIP data. It is clamped to 0 when the position is already beyond that end.
    const int64_t available = FOwner->FEndZipDataOffset - archive.pos();
    TZipEntryWindow source(archive, std::min(remaining + 4, std::max<int64_t>(available, 0)),
                           keys ? &*keys : nullptr);
    result = CopyInflated(*Value, source, keys.has_value(), crc);
  } else if (method < std::size(kMethodNames)) {
    RaiseItem(kExtractError + QStringLiteral("Не поддерживаемый алгоритм декомпрессии \"%1\"")
                                  .arg(QString::fromLatin1(kMethodNames[method])));
  } else {
    RaiseItem(kExtractError + QStringLiteral("Не поддерживаемый алгоритм декомпрессии (%1)").arg(method));
  }
  // Any result other than erDone returns before the end progress report and the CRC check.
  if (result != erDone) return result;
  ReportProgress(psEnd);
  // The crc variable is filled only by a successful copy, so this comparison always uses the
  // checksum of the full output.
  if (crc != Crc32()) {
    if (CheckCRC32) RaiseItem(kExtractError + QStringLiteral("Неверная контрольная сумма."));
    return erWrongCRC32;
  }
  return erDone;
}

// Copies exactly UncompressedSize bytes in blocks of ZIP_COPY_BLOCK_SIZE, computing the CRC over
// what is written. A stored entry of size 0 writes nothing and gets the CRC of empty input.
TExtractResult TZipReaderItem::CopyStored(QIODevice& value, TZipEntryWindow& source, uint32_t& crc) {
  QByteArray block(ZIP_COPY_BLOCK_SIZE, Qt::Uninitialized);
  TCrc32 sum;
  for (int64_t left = UncompressedSize(); left > 0;) {
    const int64_t want = std::min<int64_t>(left, block.size());
    // A source that ends early raises a read error. Decryption, if any, happens inside
    // source.Read.
    if (source.Read(block.data(), want) != want) RaiseRead(kReadDataError);
    sum.Update(block.constData(), size_t(want));
    WriteAll(value, block.constData(), want);
    left -= want;
    FTotalExtracted += want;
    ReportProgress(psInProgress);
  }
  crc = sum.Value();
  return erDone;
}

// Inflates until UncompressedSize bytes have been produced, then checks that the stream ends
// there. A wrong length is classified as a TInflateFault, and encrypted entries map faults that
// suggest a wrong password to erNeedPassword.
TExtractResult TZipReaderItem::CopyInflated(QIODevice& value, TZipEntryWindow& source, bool encrypted,
                                            uint32_t& crc) {
  QByteArray block(ZIP_ZLIB_BUFFER_SIZE, Qt::Uninitialized);
  TCrc32 sum;
  TInflateFault fault = TInflateFault::None;
  try {
    TZDecompressionStream inflater([&source](char* data, int64_t size) { return source.Read(data, size); });
    // Each request asks for no more than what remains, so the output never goes past the declared
    // size.
    for (int64_t left = UncompressedSize(); left > 0 && fault == TInflateFault::None;) {
      const int64_t got = inflater.Read(block.data(), std::min<int64_t>(left, block.size()));
      if (got > 0) {
        sum.Update(block.constData(), size_t(got));
        WriteAll(value, block.constData(), got);
        left -= got;
        FTotalExtracted += got;
        ReportProgress(psInProgress);
      }
      // If the input runs out before enough output was produced, the fault is Truncated. If the
      // deflate stream ends too early, it is TooShort. A round that produces 0 bytes but reaches
      // neither condition simply loops again.
      if (left > 0 && inflater.SourceExhausted())
        fault = TInflateFault::Truncated;
      else if (left > 0 && inflater.StreamEnded())
        fault = TInflateFault::TooShort;
    }
    // The declared size is a limit, not a promise: data beyond it means the header lies.
    if (fault == TInflateFault::None && !inflater.StreamEnded() && inflater.Read(block.data(), 1) > 0)
      fault = TInflateFault::TooLong;
  } catch (const EZLibError& e) {
    // With encryption, zlib errors are taken as signs of a wrong password that happened to pass
    // the check byte.
    if (encrypted) return erNeedPassword;
    throw EZipReaderRead(ZipItemMessage(kInflateError, FItemIndex, FileName()) + e.ClassNameAndMessage());
  }
  // Garbage from a wrong password that passed the check byte shows as a stream of the wrong length.
  if (fault != TInflateFault::None && fault != TInflateFault::Truncated && encrypted) return erNeedPassword;
  // A Truncated fault raises an error even for encrypted entries.
  if (fault != TInflateFault::None)
    throw EZipReaderRead(ZipItemMessage(kInflateError, FItemIndex, FileName()) + InflateFaultText(fault));
  crc = sum.Value();
  return erDone;
}

// Builds the absolute output path for this entry under path, or under the current folder when path
// is empty. For example, root "/out" with the name "./docs//a.txt" gives "/out/docs/a.txt", while
// "a\\..\\b", "/etc/x" or "C:x" are rejected.
QString TZipReaderItem::ExtractTarget(const QString& path) const {
  QString root = path.isEmpty() ? QDir::currentPath() : QDir::cleanPath(QDir(path).absolutePath());
  QString name = FileName();
  // Backslashes are treated as separators, so a ".." hidden behind them is caught too.
  name.replace(u'\\', u'/');
  // Names come from the archive and are checked once here: nothing may land outside root.
  const bool drive = name.size() >= 2 && name[1] == u':' && name[0].isLetter();
  // The check splits on "/", dropping empty parts and "." parts and marking ".." as unsafe. A name
  // made only of dots or slashes, such as "./", is also rejected because no parts remain.
  QStringList parts;
  bool unsafe = drive || name.startsWith(u'/') || name.contains(QChar(0));
  for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
    if (part == QStringLiteral("..")) unsafe = true;
    if (part != QStringLiteral(".")) parts << part;
  }
  if (unsafe || parts.isEmpty())
    RaiseItem(
        QStringLiteral("Элемент архива №%d \"%s\" не может быть распакован.\r\n"
                       "Имя элемента указывает за пределы папки назначения."));
  // The joined path is measured including the root. With a root of 250 characters, only names of
  // up to 9 characters fit.
  const QString target = root + u'/' + parts.join(u'/');
  if (target.size() > kMaxTargetPath)
    RaiseItem(
        QStringLiteral("Элемент архива №%d \"%s\" не может быть распакован.\r\n"
                       "Общая длина пути и имени файла не должна превышать 260 символов"));
  return target;
}

// Writes this entry below Path. A folder entry creates the folder; a file entry creates its parent
// folders first and consults the duplicate action when the target already exists.
TExtractResult TZipReaderItem::Extract(const QString& Path, const QString& Password) {
  QString target = ExtractTarget(Path);
  if (FIsFolder) {
    MakeFolder(target);
    return erDone;
  }
  MakeFolder(QFileInfo(target).absolutePath());
  // exists is false for a broken symbolic link, so isSymLink is checked as well, so that a broken
  // link is also treated as a duplicate.
  if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
    TDuplicateAction action = FOwner->FDefaultDuplicateAction;
    // The callback starts from the owner's default action and may replace it.
    if (FDuplicate) FDuplicate(*this, target, action);
    switch (action) {
      case daSkip:
        return erSkiped;
      case daAbort:
        throw EAbort(QStringLiteral("Operation aborted"));
      case daOverwrite:
        SetNormalAttributes(target);
        break;
      case daUseNewFilePath:
        // The target is skipped when its parent, as it stands after the callback, is not a folder.
        if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) return erSkiped;
        break;
    }
  }
  return WriteFile(target, Password);
}

// Extracts into target and then applies the stored times. A partial or unsuccessful output file is
// deleted.
TExtractResult TZipReaderItem::WriteFile(const QString& target, const QString& password) {
  QFile file(target);
  // An existing link is replaced, never followed.
  if (QFileInfo(target).isSymLink()) QFile::remove(target);
  // Truncate empties an overwritten file so that no tail of the old contents survives.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, file.errorString()));
  TExtractResult result;
  // CRC checking is forced on here, so a mismatch raises an error and the cleanup below deletes
  // the file.
  try {
    result = ExtractToStream(&file, password, true);
    file.close();
  } catch (...) {
    file.close();
    file.remove();
    throw;
  }
  // A missing or wrong password also removes the empty or partial file.
  if (result != erDone) {
    file.remove();
    return result;
  }
  // A nonzero creation time means the NTFS extra field supplied times and attributes; otherwise
  // the DOS date and time from the header are used.
  if (FFileHeader.Attributes.ftCreationTime != 0)
    ApplyFileAttributes(target, FFileHeader.Attributes);
  else
    ApplyFileTime(target, DosDateTimeToDateTime(LastModFileDate(), LastModFileTime()));
  return erDone;
}
