// Reading and writing of the fixed ZIP records, and the small tables shared by writer and reader.
#include "docformat/zip/ZipConsts.h"

#include <cfenv>
#include <cmath>

// Each Read and Write pair moves one fixed ZIP record through ByteReader and ByteWriter field by
// field, in on-disk order, so a record written by Write is read back by Read. The field widths add
// up to each struct's kSize: 30 for the local header, 46 for the central header, 56 for the ZIP64
// end record, 20 for its locator and 22 for the end record. The remaining functions are shared
// helpers: zlib levels and flag bits for a compression level, one-pass message templating, and
// percentage rounding.
void TLocalFileHeader::Read(ByteReader& in) {
  LocalFileHeaderSignature = in.U32();
  VersionNeededToExtract = in.U16();
  GeneralPurposeBitFlag = in.U16();
  CompressionMethod = in.U16();
  LastModFileTimeTime = in.U16();
  LastModFileTimeDate = in.U16();
  Crc32 = in.U32();
  CompressedSize = in.U32();
  UncompressedSize = in.U32();
  FilenameLength = in.U16();
  ExtraFieldLength = in.U16();
}

void TLocalFileHeader::Write(ByteWriter& out) const {
  out.U32(LocalFileHeaderSignature);
  out.U16(VersionNeededToExtract);
  out.U16(GeneralPurposeBitFlag);
  out.U16(CompressionMethod);
  out.U16(LastModFileTimeTime);
  out.U16(LastModFileTimeDate);
  out.U32(Crc32);
  out.U32(CompressedSize);
  out.U32(UncompressedSize);
  out.U16(FilenameLength);
  out.U16(ExtraFieldLength);
}

void TCentralDirectoryFileHeader::Read(ByteReader& in) {
  CentralFileHeaderSignature = in.U32();
  VersionMadeBy = in.U16();
  VersionNeededToExtract = in.U16();
  GeneralPurposeBitFlag = in.U16();
  CompressionMethod = in.U16();
  LastModFileTimeTime = in.U16();
  LastModFileTimeDate = in.U16();
  Crc32 = in.U32();
  CompressedSize = in.U32();
  UncompressedSize = in.U32();
  FilenameLength = in.U16();
  ExtraFieldLength = in.U16();
  FileCommentLength = in.U16();
  DiskNumberStart = in.U16();
  InternalFileAttributes = in.U16();
  ExternalFileAttributes = in.U32();
  RelativeOffsetOfLocalHeader = in.U32();
}

void TCentralDirectoryFileHeader::Write(ByteWriter& out) const {
  out.U32(CentralFileHeaderSignature);
  out.U16(VersionMadeBy);
  out.U16(VersionNeededToExtract);
  out.U16(GeneralPurposeBitFlag);
  out.U16(CompressionMethod);
  out.U16(LastModFileTimeTime);
  out.U16(LastModFileTimeDate);
  out.U32(Crc32);
  out.U32(CompressedSize);
  out.U32(UncompressedSize);
  out.U16(FilenameLength);
  out.U16(ExtraFieldLength);
  out.U16(FileCommentLength);
  out.U16(DiskNumberStart);
  out.U16(InternalFileAttributes);
  out.U32(ExternalFileAttributes);
  out.U32(RelativeOffsetOfLocalHeader);
}

// The record's own size field is eight bytes and comes right after the signature, so the reader
// must use the same widths as Write below.
void TZip64EOFCentralDirectoryRecord::Read(ByteReader& in) {
  Zip64EndOfCentralDirSignature = in.U32();
  SizeOfZip64EOFCentralDirectoryRecord = in.U64();
  VersionMadeBy = in.U16();
  VersionNeededToExtract = in.U16();
  Number1 = in.U32();
  Number2 = in.U32();
  TotalNumber1 = in.U64();
  TotalNumber2 = in.U64();
  Size = in.U64();
  Offset = in.U64();
}

void TZip64EOFCentralDirectoryRecord::Write(ByteWriter& out) const {
  out.U32(Zip64EndOfCentralDirSignature);
  out.U64(SizeOfZip64EOFCentralDirectoryRecord);
  out.U16(VersionMadeBy);
  out.U16(VersionNeededToExtract);
  out.U32(Number1);
  out.U32(Number2);
  out.U64(TotalNumber1);
  out.U64(TotalNumber2);
  out.U64(Size);
  out.U64(Offset);
}

void TZip64EOFCentralDirectoryLocator::Read(ByteReader& in) {
  Signature = in.U32();
  NumberOfTheDisk = in.U32();
  RelativeOffset = in.U64();
  TotalNumberOfDisks = in.U32();
}

void TZip64EOFCentralDirectoryLocator::Write(ByteWriter& out) const {
  out.U32(Signature);
  out.U32(NumberOfTheDisk);
  out.U64(RelativeOffset);
  out.U32(TotalNumberOfDisks);
}

void TEndOfCentralDir::Read(ByteReader& in) {
  EndOfCentralDirSignature = in.U32();
  NumberOfThisDisk = in.U16();
  NumberOfTheDiskWithTheStart = in.U16();
  TotalNumberOfEntriesOnThisDisk = in.U16();
  TotalNumberOfEntries = in.U16();
  SizeOfTheCentralDirectory = in.U32();
  OffsetOfStartOfCentralDirectory = in.U32();
  ZipfileCommentLength = in.U16();
}

void TEndOfCentralDir::Write(ByteWriter& out) const {
  out.U32(EndOfCentralDirSignature);
  out.U16(NumberOfThisDisk);
  out.U16(NumberOfTheDiskWithTheStart);
  out.U16(TotalNumberOfEntriesOnThisDisk);
  out.U16(TotalNumberOfEntries);
  out.U32(SizeOfTheCentralDirectory);
  out.U32(OffsetOfStartOfCentralDirectory);
  out.U16(ZipfileCommentLength);
}

// Any single all-ones field is enough, because writers set only the overflowing fields to the
// marker and keep the real values in the ZIP64 end record.
bool TEndOfCentralDir::NeedsZip64() const {
  return NumberOfThisDisk == ZIP_MAX_UINT16 || NumberOfTheDiskWithTheStart == ZIP_MAX_UINT16 ||
         TotalNumberOfEntriesOnThisDisk == ZIP_MAX_UINT16 || TotalNumberOfEntries == ZIP_MAX_UINT16 ||
         SizeOfTheCentralDirectory == ZIP_MAX_UINT32 || OffsetOfStartOfCentralDirectory == ZIP_MAX_UINT32;
}

// Turns the enumeration into a zlib level, from 0 to 9 or -1.
int ZLibLevel(TCompressionLevel level) {
  switch (level) {
    case clNone:
      return 0;
    case clFastest:
      return 1;
    case clDefault:
      // -1 is zlib's default compression level.
      return -1;
    case clMax:
      return 9;
    default:
      // The numbered levels follow clMax in order, so clLevel1 maps to 1 and clLevel9 to 9, e.g.
      // clLevel6 is 9 - 4 + 1 = 6 in enum terms, giving zlib level 6.
      return int(level) - int(clLevel1) + 1;
  }
}

// Bits 1 and 2 of the general purpose flag record the deflate setting: both set means the fastest,
// bit 1 alone means maximum, and neither means normal.
uint16_t CompressionLevelFlags(TCompressionLevel level) {
  if (level == clFastest) return 0x0006;
  if (level == clMax) return 0x0002;
  return 0;
}

// Substituted text is never rescanned, so a '%' inside an argument stays literal. Placeholders
// beyond the last argument, and any other '%' sequence, are copied as they stand. For example,
// "%d: %s" with {"3", "a%s"} gives "3: a%s".
QString ZipFormat(const QString& pattern, std::initializer_list<QString> args) {
  QString text;
  auto next = args.begin();
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const bool place = pattern[i] == u'%' && i + 1 < pattern.size() &&
                       (pattern[i + 1] == u'd' || pattern[i + 1] == u's') && next != args.end();
    if (place) {
      text += *next++;
      // Skips the placeholder letter as well as the '%'.
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

// The caller's rounding mode is saved and restored, so the to-nearest mode applies only to this
// call. For example, 2.5 gives 2 and 3.5 gives 4.
int RoundPercent(double value) {
  // nearbyint rounds in the current mode, which is to-nearest-even unless someone changed it.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return int(rounded);
}

// For example, part 1 of whole 3 gives 1 / 0.03 = 33.33, which rounds to 33.
int PercentOf(int64_t part, int64_t whole) { return RoundPercent(double(part) / (double(whole) / 100.0)); }
