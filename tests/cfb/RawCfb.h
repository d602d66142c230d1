// A hand-laid compound file for damage tests: every header field, FAT entry and directory entry is set
// explicitly, so a test can break exactly one of them. Sectors are 512 bytes.
#pragma once

#include "cfb/Format.h"
#include "common/ByteReader.h"

#include <QString>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace cfbtest {

struct RawEntry {
  QString name;
  uint8_t type = 0;
  uint32_t left = cfb::kNoStream, right = cfb::kNoStream, child = cfb::kNoStream;
  uint32_t start = cfb::kEndOfChain;
  uint64_t size = 0;
  int nameBytes = -1;  // the name length field; -1: the right value
};

struct RawCfb {
  uint16_t major = 3, sectorShift = 9, miniShift = 6, byteOrder = 0xFFFE;
  uint32_t fatCount = 1, dirStart = 1, miniFatStart = cfb::kEndOfChain, miniFatCount = 0;
  uint32_t difatStart = cfb::kEndOfChain, difatCount = 0;
  std::vector<uint32_t> headerDifat{0};  // the rest of the 109 entries are FREESECT
  std::vector<uint32_t> fat;             // written into the sectors headerDifat names, in order
  std::vector<RawEntry> entries;         // written from dirStart on, in consecutive sectors
  std::vector<uint32_t> miniFat;         // written from miniFatStart on, in consecutive sectors
  std::map<uint32_t, std::string> data;  // raw bytes of other sectors
  uint32_t sectorCount = 8;
  bool breakSignature = false;

  std::string Build() const {
    std::string out(512 + size_t(sectorCount) * 512, '\0');
    ByteWriter h;
    h.Bytes(std::string_view(reinterpret_cast<const char*>(cfb::kSignature), 8));
    h.Zeros(16);
    h.U16(0x3E);
    h.U16(major);
    h.U16(byteOrder);
    h.U16(sectorShift);
    h.U16(miniShift);
    h.Zeros(6 + 4);
    h.U32(fatCount);
    h.U32(dirStart);
    h.U32(0);
    h.U32(4096);
    h.U32(miniFatStart);
    h.U32(miniFatCount);
    h.U32(difatStart);
    h.U32(difatCount);
    for (size_t i = 0; i < cfb::kHeaderDifatEntries; ++i)
      h.U32(i < headerDifat.size() ? headerDifat[i] : cfb::kFreeSect);
    out.replace(0, h.Size(), h.Data());
    if (breakSignature) out[0] = 'X';
    for (size_t i = 0; i < headerDifat.size(); ++i)
      if (headerDifat[i] < sectorCount) Table(out, headerDifat[i], fat, i * 128);
    for (size_t s = 0; s * 4 < entries.size(); ++s) Directory(out, dirStart + uint32_t(s), s * 4);
    for (size_t s = 0; s * 128 < miniFat.size(); ++s)
      Table(out, miniFatStart + uint32_t(s), miniFat, s * 128);
    for (const auto& [sector, bytes] : data) Put(out, Offset(sector), bytes);
    return out;
  }

  static size_t Offset(uint32_t sector) { return 512 + size_t(sector) * 512; }

 private:
  static void Put(std::string& out, size_t offset, const std::string& bytes) {
    if (offset + bytes.size() <= out.size()) out.replace(offset, bytes.size(), bytes);
  }
  void Table(std::string& out, uint32_t sector, const std::vector<uint32_t>& table, size_t first) const {
    ByteWriter w;
    for (size_t j = 0; j < 128; ++j) w.U32(first + j < table.size() ? table[first + j] : cfb::kFreeSect);
    Put(out, Offset(sector), w.Data());
  }
  void Directory(std::string& out, uint32_t sector, size_t first) const {
    ByteWriter w;
    for (size_t k = first; k < first + 4; ++k) {
      const RawEntry e = k < entries.size() ? entries[k] : RawEntry{};
      for (QChar c : e.name.left(32)) w.U16(c.unicode());
      w.Zeros(64 - 2 * size_t(std::min<qsizetype>(e.name.size(), 32)));
      w.U16(uint16_t(e.nameBytes >= 0 ? e.nameBytes : (e.name.isEmpty() ? 0 : 2 * (e.name.size() + 1))));
      w.U8(e.type);
      w.U8(1);
      w.U32(e.left);
      w.U32(e.right);
      w.U32(e.child);
      w.Zeros(16 + 4 + 8 + 8);
      w.U32(e.start);
      w.U64(e.size);
    }
    Put(out, Offset(sector), w.Data());
  }
};

}  // namespace cfbtest
