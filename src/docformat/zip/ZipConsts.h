// On-disk ZIP records, constants, enumerations, exceptions and event types shared by the writer and reader.
#pragma once

#include "common/ByteReader.h"
#include "common/Error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>

constexpr uint32_t LOCAL_FILE_HEADER_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_FILE_HEADER_SIGNATURE = 0x02014B50;
constexpr uint32_t DATA_DESCRIPTOR_SIGNATURE = 0x08074B50;
constexpr uint32_t ZIP64_END_OF_CENTRAL_DIR_SIGNATURE = 0x06064B50;
constexpr uint32_t ZIP64_END_OF_CENTRAL_DIR_LOCATOR_SIGNATURE = 0x07064B50;
constexpr uint32_t END_OF_CENTRAL_DIR_SIGNATURE = 0x06054B50;

constexpr uint16_t ZIP_VERSION_MADE_BY = 63;  // APPNOTE 6.3, host 0 (MS-DOS attributes)
// Host 3 (Unix): entries with UTF-8 names declare it, because Info-ZIP reads the name of an MS-DOS entry as
// OEM text and then finds the local name "mismatching"; the Unix mode goes in the attributes' high word.
constexpr uint16_t ZIP_VERSION_MADE_BY_UNIX = (3 << 8) | ZIP_VERSION_MADE_BY;
constexpr uint16_t ZIP_VERSION_DEFAULT = 20;
constexpr uint16_t ZIP_VERSION_ZIP64 = 45;

constexpr uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t ZIP_FLAG_DESCRIPTOR = 0x0008;
constexpr uint16_t ZIP_FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr uint16_t ZIP_FLAG_UTF8 = 0x0800;

constexpr uint16_t ZIP_METHOD_STORE = 0;
constexpr uint16_t ZIP_METHOD_DEFLATE = 8;

constexpr uint16_t ZIP_EXTRA_ZIP64 = 0x0001;
constexpr uint16_t ZIP_EXTRA_NTFS = 0x000A;

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr uint32_t ZIP_MAX_UINT32 = 0xFFFFFFFF;
constexpr uint16_t ZIP_MAX_UINT16 = 0xFFFF;
constexpr int ZIP_COPY_BLOCK_SIZE = 65535;  // stored copies and CRC precomputation
constexpr int ZIP_ZLIB_BUFFER_SIZE = 65536;

struct TLocalFileHeader {
  static constexpr int kSize = 30;
  uint32_t LocalFileHeaderSignature = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint16_t LastModFileTimeTime = 0;
  uint16_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;

  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;
};

struct TCentralDirectoryFileHeader {
  static constexpr int kSize = 46;
  uint32_t CentralFileHeaderSignature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint16_t LastModFileTimeTime = 0;
  uint16_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint32_t RelativeOffsetOfLocalHeader = 0;

  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;
};

struct TZip64EOFCentralDirectoryRecord {
  static constexpr int kSize = 56;
  uint32_t Zip64EndOfCentralDirSignature = 0;
  uint64_t SizeOfZip64EOFCentralDirectoryRecord = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeededToExtract = 0;
  uint32_t Number1 = 0;
  uint32_t Number2 = 0;
  uint64_t TotalNumber1 = 0;
  uint64_t TotalNumber2 = 0;
  uint64_t Size = 0;
  uint64_t Offset = 0;

  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;
};

struct TZip64EOFCentralDirectoryLocator {
  static constexpr int kSize = 20;
  uint32_t Signature = 0;
  uint32_t NumberOfTheDisk = 0;
  uint64_t RelativeOffset = 0;
  uint32_t TotalNumberOfDisks = 0;

  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;
};

struct TEndOfCentralDir {
  static constexpr int kSize = 22;
  uint32_t EndOfCentralDirSignature = 0;
  uint16_t NumberOfThisDisk = 0;
  uint16_t NumberOfTheDiskWithTheStart = 0;
  uint16_t TotalNumberOfEntriesOnThisDisk = 0;
  uint16_t TotalNumberOfEntries = 0;
  uint32_t SizeOfTheCentralDirectory = 0;
  uint32_t OffsetOfStartOfCentralDirectory = 0;
  uint16_t ZipfileCommentLength = 0;

  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;
  // True when a field holds its all-ones value, i.e. the real value lives in the ZIP64 end record.
  bool NeedsZip64() const;
};

// The platform's file attribute data: attribute word, FILETIMEs (100 ns since 1601, UTC) and size.
struct TFileAttributeData {
  uint32_t dwFileAttributes = 0;
  uint64_t ftCreationTime = 0;
  uint64_t ftLastAccessTime = 0;
  uint64_t ftLastWriteTime = 0;
  uint64_t nFileSize = 0;
};

// One entry as the writer builds it and the reader reads it.
struct TCentralDirectoryFileHeaderEx {
  TCentralDirectoryFileHeader Header;
  int64_t UncompressedSize = 0;
  int64_t CompressedSize = 0;
  int64_t RelativeOffsetOfLocalHeader = 0;
  int64_t DataOffset = 0;
  uint32_t DiskNumberStart = 0;
  QString FileName;
  QString FileComment;
  TFileAttributeData Attributes;
  bool ExceptOnWrite = false;
};

enum TCompressionLevel {
  clNone,
  clFastest,
  clDefault,
  clMax,
  clLevel1,
  clLevel2,
  clLevel3,
  clLevel4,
  clLevel5,
  clLevel6,
  clLevel7,
  clLevel8,
  clLevel9
};
int ZLibLevel(TCompressionLevel level);
uint16_t CompressionLevelFlags(TCompressionLevel level);

enum TBuildZipResult { brDone, brFailed, brAborted, brPartialBuild };
enum TExceptionAction {
  eaRetry,
  eaSkip,
  eaAbort,
  eaUseNewFilePath,
  eaUseNewFilePathAndDel,
  eaUseNewFileData
};
enum TProgressState { psStart, psInitialization, psInProgress, psFinalization, psEnd, psException };
enum TExtractResult { erError, erDone, erNeedPassword, erWrongCRC32, erSkiped };
enum TDuplicateAction { daSkip, daOverwrite, daUseNewFilePath, daAbort };
enum TPresentStream { ssZIP64 = 1, ssNTFS = 2 };
using TPresentStreams = unsigned;  // a set of TPresentStream bits

// Progress of the writer and of the reader. Setting Cancel ends the operation with the silent abort.
using TZipProgressEvent = std::function<void(const QString& FileName, int Percent, int TotalPercent,
                                             bool& Cancel, TProgressState ProgressState)>;

KV_DECLARE_EXCEPTION(EZipWriter, Exception);
KV_DECLARE_EXCEPTION(EZipWriterItem, EZipWriter);
KV_DECLARE_EXCEPTION(EZipWriterWrite, EZipWriter);
KV_DECLARE_EXCEPTION(EZipReader, Exception);
KV_DECLARE_EXCEPTION(EZipReaderItem, EZipReader);
KV_DECLARE_EXCEPTION(EZipReaderRead, EZipReader);
KV_DECLARE_EXCEPTION(EWrongPasswordException, EZipReader);

// A zlib failure with zlib's result code.
class EZLibError : public Exception {
 public:
  explicit EZLibError(QString message, int errorCode = 0)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  QString ClassName() const override { return QStringLiteral("EZLibError"); }
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};
KV_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
KV_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// Fills the "%d" and "%s" places of a message template in order, in one pass (names may hold '%').
QString ZipFormat(const QString& pattern, std::initializer_list<QString> args);
// The common "entry number, entry name" form.
inline QString ZipItemMessage(const QString& pattern, int index, const QString& name) {
  return ZipFormat(pattern, {QString::number(index), name});
}

// Percentages as the progress events report them: rounded to nearest, halves to even.
int RoundPercent(double value);
int PercentOf(int64_t part, int64_t whole);
