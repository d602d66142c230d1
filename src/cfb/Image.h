// The committed state of a compound file as it lies on disk: header, FAT, mini FAT and directory, read once
// and never changed. Stream bytes stay on disk and are read through chains on demand.
#pragma once

#include "cfb/Format.h"
#include "cfb/Result.h"
#include "cfb/SectorTable.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cfb {

struct DirEntry {
  uint32_t id = kNoStream;  // place in the directory
  QString name;
  ObjectType type = ObjectType::Unknown;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  std::array<uint8_t, 16> clsid{};
  uint32_t stateBits = 0;
  uint64_t created = 0, modified = 0;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  uint64_t readable = 0;  // bytes of a stream that its chain really holds
};

class Image {
 public:
  // Reads and checks the structure of the file behind fd; the image takes over the descriptor (and with it
  // any lock on it). Results: S_OK, STG_E_INVALIDHEADER, STG_E_DOCFILECORRUPT, STG_E_READFAULT. damage (may
  // be null) tells what is damaged; it stays empty when the file is no compound file at all. The whole
  // directory is checked, but the image keeps none of it: entries are read again when asked for, a large
  // file's directory being far bigger than the few storages open at a time.
  static HResult Load(int fd, std::shared_ptr<const Image>& image, QString* damage = nullptr);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int MajorVersion() const { return FMajorVersion; }
  uint32_t SectorSize() const { return FSectorSize; }
  int Descriptor() const { return FFd; }
  // True when some storage's sibling tree was not in the directory's order (children were sorted).
  bool OrderRepaired() const { return FOrderRepaired; }

  // The entry of a storage (0 is the root) and its children in the directory's order (sorted when the file
  // had them out of order). Results: S_OK, STG_E_READFAULT, STG_E_DOCFILECORRUPT (the file changed).
  // Entries are read 4 KB of the directory at a time, and the last few such blocks are kept for the next
  // calls (one thread at a time, like everything of a file).
  HResult ReadEntry(uint32_t id, DirEntry& entry) const;
  HResult ReadChildren(uint32_t storage, std::vector<DirEntry>& children) const;

  // The units (sectors, or mini sectors when mini) of the first `units` links of a checked chain.
  std::vector<uint32_t> Chain(uint32_t start, uint64_t units, bool mini) const;
  // Reads n bytes at offset of a stream whose units are given.
  HResult ReadUnits(const std::vector<uint32_t>& units, bool mini, uint64_t offset, char* out,
                    size_t n) const;

 private:
  struct DirectoryBlock {
    uint64_t index = ~uint64_t(0);
    std::string bytes;
  };
  explicit Image(int fd) : FFd(fd) {}
  struct Claims;
  HResult ReadHeader();
  HResult ReadFat(Claims& claims);
  HResult ReadDirectory(Claims& claims);
  HResult ReadMiniFat(Claims& claims);
  HResult BuildTree(Claims& claims);
  HResult WalkChildren(uint32_t storage, std::vector<DirEntry>& children, std::vector<bool>* visited,
                       std::vector<uint32_t>* storages, bool& reordered) const;
  void ClaimStream(DirEntry& entry, Claims& claims) const;
  // Bytes of the mini stream the units hold, from the first until one is cut short by its size.
  uint64_t MiniBytesHeld(const std::vector<uint32_t>& units) const;
  HResult ReadAt(uint64_t offset, char* out, size_t n) const;
  HResult ReadDirectoryBlock(uint64_t index, const DirectoryBlock*& block) const;
  HResult ReadChainBytes(uint32_t start, Claims& claims, std::string& bytes, const char* what);
  // Remembers what is damaged and returns result.
  HResult Damaged(HResult result, const char* what);
  uint64_t UnitOffset(uint32_t unit, bool mini) const;

  int FFd;
  uint64_t FFileSize = 0;
  int FMajorVersion = 3;
  uint32_t FSectorShift = 9;
  uint32_t FSectorSize = 512;
  uint32_t FSectorCount = 0;
  uint32_t FFatCount = 0, FDirStart = kEndOfChain, FMiniFatStart = kEndOfChain, FDifatStart = kEndOfChain;
  uint32_t FDifatCount = 0;
  std::array<uint32_t, kHeaderDifatEntries> FHeaderDifat{};
  SectorTable FFat;
  SectorTable FMiniFat;
  std::vector<uint32_t> FMiniStream;  // regular sectors of the mini stream
  uint64_t FMiniStreamBytes = 0;      // its size, bounded by what its chain holds
  uint32_t FMiniSectorCount = 0;
  std::vector<uint32_t> FDirectorySectors;
  uint32_t FEntryCount = 0;
  // A child's entry usually lies in another block than its storage's: a few blocks, kept by block number.
  mutable std::array<DirectoryBlock, 16> FDirectoryBlocks;
  // Streams whose chain holds less than their size (damaged files only): how much it holds.
  std::unordered_map<uint32_t, uint64_t> FShortStreams;
  bool FOrderRepaired = false;
  QString FDamage;
};

}  // namespace cfb
