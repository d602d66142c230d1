// On-disk constants of the compound-file format.
#pragma once

#include <cstdint>

namespace cfb {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr uint32_t kHeaderBytes = 512;
inline constexpr uint32_t kHeaderDifatEntries = 109;
inline constexpr uint32_t kDirEntryBytes = 128;
inline constexpr uint32_t kMiniSectorSize = 64;
inline constexpr uint64_t kMiniStreamCutoff = 4096;  // streams of this size and more live in regular sectors
inline constexpr int kMaxNameLength = 31;            // UTF-16 code units, without the terminating null

// Sector numbers with a reserved meaning.
inline constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

// Directory entry object types.
enum class ObjectType : uint8_t { Unknown = 0, Storage = 1, Stream = 2, Root = 5 };

}  // namespace cfb
