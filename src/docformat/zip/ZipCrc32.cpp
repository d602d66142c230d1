// CRC-32: running over zlib as the streams feed it, whole buffers over libdeflate's faster one; the byte step
// uses our own table.
#include "docformat/zip/ZipCrc32.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeTable();

}  // namespace

void TCrc32::Update(const void* data, size_t size) {
  auto bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    FValue = static_cast<uint32_t>(crc32(FValue, bytes, chunk));
    bytes += chunk;
    size -= chunk;
  }
}

uint32_t Crc32Of(const void* data, size_t size) { return libdeflate_crc32(0, data, size); }

uint32_t Crc32Step(uint32_t crc, uint8_t byte) { return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }
