// The layout constants of a legacy document body and its sealing (size and checksum), shared by the
// decoder that reads bodies and the writer that makes them. docs/legacy-body-format.md describes the format.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace LegacyBody {

constexpr std::array<char, 4> kMagic = {'K', 'V', 'B', 'D'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kVersionOffset = 4;
constexpr size_t kKindOffset = 6;
constexpr size_t kSizeOffset = 8;
constexpr size_t kChecksumOffset = 12;
constexpr size_t kLinkLength = 30;

// Legacy item kinds of documents: sitLorva (6) to sitResSummary (11).
constexpr uint16_t kFirstKind = 6;
constexpr uint16_t kLastKind = 11;

// Money is kept in kopecks; its magnitude stays where a double still holds every kopeck exactly.
constexpr int64_t kMaxAmount = int64_t(1) << 53;

// CRC-32 of the whole body with the four checksum bytes counted as zeros. body holds at least the header.
inline uint32_t Checksum(std::string_view body) {
  static constexpr Bytef kZeros[4] = {};
  const auto* bytes = reinterpret_cast<const Bytef*>(body.data());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, bytes, kChecksumOffset);
  crc = crc32(crc, kZeros, sizeof kZeros);
  const size_t rest = kChecksumOffset + 4;
  crc = crc32_z(crc, bytes + rest, body.size() - rest);
  return static_cast<uint32_t>(crc);
}

inline void PutU32(std::string& body, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) body[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Fills in the total size and the checksum of a body whose header has room for them.
inline void Seal(std::string& body) {
  PutU32(body, kSizeOffset, static_cast<uint32_t>(body.size()));
  PutU32(body, kChecksumOffset, Checksum(body));
}

}  // namespace LegacyBody
