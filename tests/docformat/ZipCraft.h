// Hand-made archives for edge cases our writer never produces: any header values, any extra blocks.
#pragma once

#include "common/ByteReader.h"
#include "docformat/zip/ZipConsts.h"
#include "docformat/zip/ZipCrc32.h"

#include <QByteArray>

#include <vector>

// One entry for CraftArchive. Each optional header value left unset is derived from data, so a
// test sets only the fields it wants to falsify.
struct CraftEntry {
  QByteArray name;
  QByteArray data;  // the bytes as stored (stored method unless method says otherwise)
  uint16_t method = ZIP_METHOD_STORE;
  uint16_t flags = 0;
  // 20 puts host 0 in the high byte and version 2.0 in the low byte; tests use 3 << 8 | 30 to
  // claim a Unix host.
  uint16_t versionMadeBy = 20;
  uint32_t externalAttributes = 0;
  // Header values; when unset, taken from data.
  std::optional<uint32_t> crc, compressedSize, uncompressedSize, localHeaderOffset;
  // Extra bytes for the central header only; nothing in CraftArchive adds extra bytes after a
  // local header's name.
  QByteArray centralExtra;
  // CraftArchive also writes this name's length into the local header, so the two headers stay
  // self-consistent.
  std::optional<QByteArray> localName;  // a local header name that differs from the central one
};

// Builds a tag, a 16-bit length and the data. For example, ExtraBlock(0x4832, "ok") gives 6 bytes.
// The length is cast to 16 bits, so data must stay under 65536 bytes for it to be correct.
inline QByteArray ExtraBlock(uint16_t tag, const QByteArray& data) {
  ByteWriter out;
  out.U16(tag);
  out.U16(uint16_t(data.size()));
  out.Bytes(std::string_view(data.constData(), size_t(data.size())));
  return QByteArray(out.Data().data(), qsizetype(out.Size()));
}

// Eight bytes as ByteWriter::U64 writes them; each size a ZIP64 extra carries takes this form.
inline QByteArray U64Bytes(uint64_t value) {
  ByteWriter out;
  out.U64(value);
  return QByteArray(out.Data().data(), 8);
}

// Builds local headers, data, central directory and end record. declaredCount < 0: the real count.
inline QByteArray CraftArchive(const std::vector<CraftEntry>& entries, int declaredCount = -1) {
  ByteWriter out;
  std::vector<uint32_t> offsets;
  for (const CraftEntry& e : entries) {
    // Records where each local header starts, so the central directory written next can point back
    // to it.
    offsets.push_back(uint32_t(out.Size()));
    const QByteArray localName = e.localName.value_or(e.name);
    TLocalFileHeader local;
    local.LocalFileHeaderSignature = LOCAL_FILE_HEADER_SIGNATURE;
    local.VersionNeededToExtract = 20;
    local.GeneralPurposeBitFlag = e.flags;
    local.CompressionMethod = e.method;
    // The crc override reaches the local header too. The local sizes below always stay the real
    // data size, so the central sizes can lie while the local header tells the truth.
    local.Crc32 = e.crc.value_or(Crc32Of(e.data.constData(), size_t(e.data.size())));
    local.CompressedSize = uint32_t(e.data.size());
    local.UncompressedSize = uint32_t(e.data.size());
    local.FilenameLength = uint16_t(localName.size());
    local.Write(out);
    out.Bytes(std::string_view(localName.constData(), size_t(localName.size())));
    out.Bytes(std::string_view(e.data.constData(), size_t(e.data.size())));
  }
  const uint32_t directoryStart = uint32_t(out.Size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const CraftEntry& e = entries[i];
    TCentralDirectoryFileHeader h;
    h.CentralFileHeaderSignature = CENTRAL_FILE_HEADER_SIGNATURE;
    h.VersionMadeBy = e.versionMadeBy;
    h.VersionNeededToExtract = 20;
    h.GeneralPurposeBitFlag = e.flags;
    h.CompressionMethod = e.method;
    h.Crc32 = e.crc.value_or(Crc32Of(e.data.constData(), size_t(e.data.size())));
    h.CompressedSize = e.compressedSize.value_or(uint32_t(e.data.size()));
    h.UncompressedSize = e.uncompressedSize.value_or(uint32_t(e.data.size()));
    h.FilenameLength = uint16_t(e.name.size());
    h.ExtraFieldLength = uint16_t(e.centralExtra.size());
    h.ExternalFileAttributes = e.externalAttributes;
    // Central sizes and offset take any override. This lets a test claim all-ones values that a
    // ZIP64 extra must then resolve.
    h.RelativeOffsetOfLocalHeader = e.localHeaderOffset.value_or(offsets[i]);
    h.Write(out);
    out.Bytes(std::string_view(e.name.constData(), size_t(e.name.size())));
    out.Bytes(std::string_view(e.centralExtra.constData(), size_t(e.centralExtra.size())));
  }
  TEndOfCentralDir end;
  end.EndOfCentralDirSignature = END_OF_CENTRAL_DIR_SIGNATURE;
  end.TotalNumberOfEntries = end.TotalNumberOfEntriesOnThisDisk =
      uint16_t(declaredCount < 0 ? int(entries.size()) : declaredCount);
  // Directory size is the number of bytes written since directoryStart, so it always matches what
  // was produced.
  end.SizeOfTheCentralDirectory = uint32_t(out.Size()) - directoryStart;
  end.OffsetOfStartOfCentralDirectory = directoryStart;
  end.Write(out);
  return QByteArray(out.Data().data(), qsizetype(out.Size()));
}
