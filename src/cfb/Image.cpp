// Reading and checking the structure of a compound file. Every chain is followed at most once per sector
// (a sector claimed twice ends the chain), so cycles, shared sectors and absurd counts cost bounded time.
#include "cfb/Image.h"

#include "cfb/Names.h"
#include "common/ByteReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cfb {

struct Image::Claims {
  std::vector<bool> sectors;
  std::vector<bool> miniSectors;
};

namespace {

uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Follows a chain through table while its links are unclaimed units below unitCount, for at most maxUnits
// links. Stops quietly at the end marker; `broken` tells whether it stopped anywhere else before maxUnits.
std::vector<uint32_t> FollowChain(const SectorTable& table, uint32_t start, uint64_t maxUnits,
                                  uint32_t unitCount, std::vector<bool>& claimed, bool& broken) {
  std::vector<uint32_t> units;
  broken = false;
  uint32_t unit = start;
  while (units.size() < maxUnits) {
    if (unit == kEndOfChain) break;
    if (unit >= unitCount || claimed[unit]) {
      broken = true;
      break;
    }
    claimed[unit] = true;
    units.push_back(unit);
    unit = table.Link(unit);
  }
  return units;
}

QString ReadName(ByteReader& r) {
  const std::string_view raw = r.Bytes(64);
  const uint16_t lengthBytes = r.U16();
  // The length field counts the terminating null; names without one or with a wrong length still read.
  const int limit = std::min<int>(lengthBytes ? lengthBytes / 2 : 32, 32);
  std::array<char16_t, 32> name{};
  int length = 0;
  for (; length < limit; ++length) {
    const char16_t c = char16_t(uint8_t(raw[2 * length]) | (uint8_t(raw[2 * length + 1]) << 8));
    if (c == 0) break;
    name[size_t(length)] = c;
  }
  return QString(reinterpret_cast<const QChar*>(name.data()), length);  // exactly as long: files have many
}

DirEntry ParseEntry(ByteReader& r, bool ignoreHighSize) {
  DirEntry e;
  e.name = ReadName(r);
  e.type = static_cast<ObjectType>(r.U8());
  r.U8();  // colour: the tree is rebuilt on every write
  e.left = r.U32();
  e.right = r.U32();
  e.child = r.U32();
  const std::string_view clsid = r.Bytes(16);
  std::copy(clsid.begin(), clsid.end(), e.clsid.begin());
  e.stateBits = r.U32();
  e.created = r.U64();
  e.modified = r.U64();
  e.start = r.U32();
  e.size = r.U64();
  if (ignoreHighSize) e.size &= 0xFFFFFFFFu;
  return e;
}

bool IsChildType(ObjectType type) { return type == ObjectType::Storage || type == ObjectType::Stream; }

}  // namespace

Image::~Image() {
  if (FFd >= 0) ::close(FFd);
}

HResult Image::Damaged(HResult result, const char* what) {
  FDamage = QString::fromUtf8(what);
  return result;
}

HResult Image::Load(int fd, std::shared_ptr<const Image>& image, QString* damage) {
  std::shared_ptr<Image> loaded(new Image(fd));
  Claims claims;
  HResult hr = loaded->ReadHeader();
  if (hr == S_OK) {
    claims.sectors.assign(loaded->FSectorCount, false);
    hr = loaded->ReadFat(claims);
  }
  if (hr == S_OK) hr = loaded->ReadDirectory(claims);
  if (hr == S_OK) hr = loaded->ReadMiniFat(claims);
  if (hr == S_OK) hr = loaded->BuildTree(claims);
  if (hr == S_OK) image = std::move(loaded);
  if (damage) *damage = loaded ? loaded->FDamage : QString();
  return hr;
}

HResult Image::ReadAt(uint64_t offset, char* out, size_t n) const {
  while (n > 0) {
    const ssize_t got = ::pread(FFd, out, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return STG_E_READFAULT;
    }
    if (got == 0) {
      // A short last sector: the file ends inside it, the rest reads as zeros.
      std::memset(out, 0, n);
      return S_OK;
    }
    out += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return S_OK;
}

HResult Image::ReadHeader() {
  struct stat st {};
  if (::fstat(FFd, &st) != 0) return STG_E_READFAULT;
  FFileSize = static_cast<uint64_t>(st.st_size);
  std::string header(kHeaderBytes, '\0');
  if (HResult hr = ReadAt(0, header.data(), header.size()); hr != S_OK) return hr;
  ByteReader r(header);
  // Without the signature the file is no compound file at all; every later check finds a damaged one.
  if (r.Bytes(8) != std::string_view(reinterpret_cast<const char*>(kSignature), 8))
    return STG_E_INVALIDHEADER;
  if (FFileSize < kHeaderBytes) return Damaged(STG_E_INVALIDHEADER, "the file ends inside its header");
  r.Skip(16 + 2);  // class id, minor version
  FMajorVersion = r.U16();
  const uint16_t byteOrder = r.U16();
  FSectorShift = r.U16();
  const uint16_t miniShift = r.U16();
  if (byteOrder != 0xFFFE) return Damaged(STG_E_INVALIDHEADER, "the header's byte order mark is wrong");
  if (miniShift != 6) return Damaged(STG_E_INVALIDHEADER, "the header's mini sector size is not 64 bytes");
  if (!((FMajorVersion == 3 && FSectorShift == 9) || (FMajorVersion == 4 && FSectorShift == 12)))
    return Damaged(STG_E_INVALIDHEADER, "the header's version and sector size do not match");
  FSectorSize = 1u << FSectorShift;
  r.Skip(6 + 4);  // reserved, directory sector count (v3 writes 0, the chain is what counts)
  FFatCount = r.U32();
  FDirStart = r.U32();
  r.Skip(4 + 4);  // transaction signature, mini stream cutoff (always 4096)
  FMiniFatStart = r.U32();
  r.Skip(4);  // mini FAT sector count: the chain is what counts
  FDifatStart = r.U32();
  FDifatCount = r.U32();
  for (uint32_t& entry : FHeaderDifat) entry = r.U32();
  if (!r.Ok()) return Damaged(STG_E_INVALIDHEADER, "the header is cut short");
  const uint64_t sectors = FFileSize > FSectorSize ? CeilDiv(FFileSize - FSectorSize, FSectorSize) : 0;
  FSectorCount = static_cast<uint32_t>(std::min<uint64_t>(sectors, uint64_t(kMaxRegSect) + 1));
  return S_OK;
}

HResult Image::ReadFat(Claims& claims) {
  // More FAT sectors than the file has sectors cannot be; the count only bounds how many are taken.
  const uint32_t wanted = std::min(FFatCount, FSectorCount);
  std::vector<uint32_t> fatSectors;
  for (uint32_t entry : FHeaderDifat) {
    if (fatSectors.size() >= wanted) break;
    fatSectors.push_back(entry);
  }
  const uint32_t perSector = FSectorSize / 4;
  std::string sector(FSectorSize, '\0');
  uint32_t next = FDifatStart;
  while (fatSectors.size() < wanted && next != kEndOfChain && next != kFreeSect) {
    if (next >= FSectorCount || claims.sectors[next])
      return Damaged(STG_E_DOCFILECORRUPT, "the chain of FAT index sectors is broken");
    claims.sectors[next] = true;
    if (HResult hr = ReadAt(UnitOffset(next, false), sector.data(), FSectorSize); hr != S_OK) return hr;
    ByteReader r(sector);
    for (uint32_t i = 0; i + 1 < perSector; ++i) {
      const uint32_t entry = r.U32();
      if (fatSectors.size() < wanted) fatSectors.push_back(entry);
    }
    next = r.U32();
  }
  for (uint32_t fatSector : fatSectors) {
    if (fatSector == kFreeSect || fatSector == kEndOfChain) break;  // fewer FAT sectors than counted
    if (fatSector >= FSectorCount || claims.sectors[fatSector])
      return Damaged(STG_E_DOCFILECORRUPT, "a FAT sector lies outside the file or is used twice");
    claims.sectors[fatSector] = true;
    if (HResult hr = ReadAt(UnitOffset(fatSector, false), sector.data(), FSectorSize); hr != S_OK) return hr;
    ByteReader r(sector);
    // Entries past the file's last sector are never followed; a header that claims a huge FAT holds none.
    for (uint32_t i = 0; i < perSector && FFat.Size() < FSectorCount; ++i) FFat.Append(r.U32());
  }
  FFat.Finish();
  return S_OK;
}

HResult Image::ReadChainBytes(uint32_t start, Claims& claims, std::string& bytes, const char* what) {
  bool broken = false;
  const std::vector<uint32_t> sectors =
      FollowChain(FFat, start, FSectorCount, FSectorCount, claims.sectors, broken);
  if (broken) return Damaged(STG_E_DOCFILECORRUPT, what);
  bytes.assign(size_t(sectors.size()) * FSectorSize, '\0');
  return ReadUnits(sectors, false, 0, bytes.data(), bytes.size());
}

// Only the directory's sectors are taken here; its entries are read when the tree is walked.
HResult Image::ReadDirectory(Claims& claims) {
  bool broken = false;
  FDirectorySectors = FollowChain(FFat, FDirStart, FSectorCount, FSectorCount, claims.sectors, broken);
  if (broken) return Damaged(STG_E_DOCFILECORRUPT, "the directory's sector chain is broken");
  if (FDirectorySectors.empty()) return Damaged(STG_E_DOCFILECORRUPT, "the directory is empty");
  // Entry numbers are 32 bits and the last one means "none": a longer chain holds nothing reachable.
  FEntryCount = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t(FDirectorySectors.size()) * (FSectorSize / kDirEntryBytes), kNoStream));
  DirEntry root;
  if (HResult hr = ReadEntry(0, root); hr != S_OK) return hr;
  if (root.type != ObjectType::Root)
    return Damaged(STG_E_DOCFILECORRUPT, "the directory's first entry is not the root");
  return S_OK;
}

HResult Image::ReadMiniFat(Claims& claims) {
  if (FMiniFatStart != kEndOfChain && FMiniFatStart != kFreeSect) {
    std::string bytes;
    if (HResult hr = ReadChainBytes(FMiniFatStart, claims, bytes, "the mini FAT's sector chain is broken");
        hr != S_OK)
      return hr;
    ByteReader r(bytes);
    for (size_t i = 0; i < bytes.size() / 4; ++i) FMiniFat.Append(r.U32());
    FMiniFat.Finish();
  }
  // The mini stream: its size bounds the walk; a chain shorter than the size leaves fewer mini sectors.
  // The size need not be a multiple of 64: the last mini sector may lie partly past it.
  DirEntry root;
  if (HResult hr = ReadEntry(0, root); hr != S_OK) return hr;
  bool broken = false;
  FMiniStream =
      FollowChain(FFat, root.start, CeilDiv(root.size, FSectorSize), FSectorCount, claims.sectors, broken);
  FMiniStreamBytes = std::min<uint64_t>(root.size, uint64_t(FMiniStream.size()) * FSectorSize);
  FMiniSectorCount =
      static_cast<uint32_t>(std::min<uint64_t>(CeilDiv(FMiniStreamBytes, kMiniSectorSize), kMaxRegSect));
  claims.miniSectors.assign(FMiniSectorCount, false);
  return S_OK;
}

void Image::ClaimStream(DirEntry& entry, Claims& claims) const {
  const bool mini = entry.size < kMiniStreamCutoff;
  const uint32_t unit = mini ? kMiniSectorSize : FSectorSize;
  bool broken = false;
  const std::vector<uint32_t> units =
      mini ? FollowChain(FMiniFat, entry.start, CeilDiv(entry.size, unit), FMiniSectorCount,
                         claims.miniSectors, broken)
           : FollowChain(FFat, entry.start, CeilDiv(entry.size, unit), FSectorCount, claims.sectors, broken);
  entry.readable =
      std::min<uint64_t>(entry.size, mini ? MiniBytesHeld(units) : uint64_t(units.size()) * unit);
}

uint64_t Image::MiniBytesHeld(const std::vector<uint32_t>& units) const {
  // Only the mini stream's last sector can be short; bytes past the mini stream's size are not held.
  uint64_t held = 0;
  for (uint32_t unit : units) {
    const uint64_t start = uint64_t(unit) * kMiniSectorSize;
    const uint64_t inside = std::min<uint64_t>(kMiniSectorSize, FMiniStreamBytes - start);
    held += inside;
    if (inside < kMiniSectorSize) break;
  }
  return held;
}

// Walks every storage's children once, so that a broken tree, a shared sector or a short stream is found now,
// and remembers the short streams: nothing else of the directory is kept.
HResult Image::BuildTree(Claims& claims) {
  std::vector<bool> visited(FEntryCount, false);
  visited[0] = true;
  std::vector<uint32_t> storages{0};
  std::vector<DirEntry> children;
  while (!storages.empty()) {
    const uint32_t storage = storages.back();
    storages.pop_back();
    bool reordered = false;
    const HResult hr = WalkChildren(storage, children, &visited, &storages, reordered);
    if (hr == STG_E_DOCFILECORRUPT) return Damaged(hr, "a storage's tree of entries is broken");
    if (hr != S_OK) return hr;
    FOrderRepaired = FOrderRepaired || reordered;
    for (DirEntry& child : children) {
      if (child.type != ObjectType::Stream) continue;
      ClaimStream(child, claims);
      if (child.readable < child.size) FShortStreams[child.id] = child.readable;
    }
  }
  return S_OK;
}

namespace {

constexpr uint64_t kDirectoryBlockBytes = 4096;

}  // namespace

HResult Image::ReadDirectoryBlock(uint64_t index, const DirectoryBlock*& block) const {
  DirectoryBlock& slot = FDirectoryBlocks[index % FDirectoryBlocks.size()];
  if (slot.index != index) {
    const uint64_t start = index * kDirectoryBlockBytes;
    const uint64_t directoryBytes = uint64_t(FDirectorySectors.size()) * FSectorSize;
    slot.index = ~uint64_t(0);
    slot.bytes.resize(static_cast<size_t>(std::min(kDirectoryBlockBytes, directoryBytes - start)));
    if (HResult hr = ReadUnits(FDirectorySectors, false, start, slot.bytes.data(), slot.bytes.size());
        hr != S_OK)
      return hr;
    slot.index = index;
  }
  block = &slot;
  return S_OK;
}

HResult Image::ReadEntry(uint32_t id, DirEntry& entry) const {
  if (id >= FEntryCount) return STG_E_DOCFILECORRUPT;
  const uint64_t position = uint64_t(id) * kDirEntryBytes;
  const DirectoryBlock* block = nullptr;
  if (HResult hr = ReadDirectoryBlock(position / kDirectoryBlockBytes, block); hr != S_OK) return hr;
  ByteReader r(block->bytes.data() + position % kDirectoryBlockBytes, kDirEntryBytes);
  entry = ParseEntry(r, FMajorVersion == 3);
  entry.id = id;
  if (entry.type == ObjectType::Stream) {
    const auto shortStream = FShortStreams.find(id);
    entry.readable = shortStream == FShortStreams.end() ? entry.size : shortStream->second;
  }
  return S_OK;
}

HResult Image::ReadChildren(uint32_t storage, std::vector<DirEntry>& children) const {
  bool reordered = false;
  return WalkChildren(storage, children, nullptr, nullptr, reordered);
}

// In-order walk of one storage's sibling tree, without recursion: real files have trees thousands deep.
// With visited (at load) an entry met twice breaks the tree; without it (the tree was checked at load) a
// bound on the steps only keeps a file changed behind our back from looping.
HResult Image::WalkChildren(uint32_t storage, std::vector<DirEntry>& children, std::vector<bool>* visited,
                            std::vector<uint32_t>* storages, bool& reordered) const {
  children.clear();
  DirEntry parent;
  if (HResult hr = ReadEntry(storage, parent); hr != S_OK) return hr;
  std::vector<DirEntry> path;
  uint32_t current = parent.child;
  uint32_t steps = 0;
  while (current != kNoStream || !path.empty()) {
    while (current != kNoStream) {
      if (current >= FEntryCount || ++steps > FEntryCount) return STG_E_DOCFILECORRUPT;
      if (visited && (*visited)[current]) return STG_E_DOCFILECORRUPT;
      if (visited) (*visited)[current] = true;
      DirEntry entry;
      if (HResult hr = ReadEntry(current, entry); hr != S_OK) return hr;
      if (!IsChildType(entry.type)) return STG_E_DOCFILECORRUPT;
      current = entry.left;
      path.push_back(std::move(entry));
    }
    DirEntry entry = std::move(path.back());
    path.pop_back();
    if (!children.empty() && CompareNames(children.back().name, entry.name) >= 0) reordered = true;
    if (storages && entry.type == ObjectType::Storage) storages->push_back(entry.id);
    current = entry.right;
    children.push_back(std::move(entry));
  }
  if (reordered)
    std::stable_sort(children.begin(), children.end(),
                     [](const DirEntry& a, const DirEntry& b) { return CompareNames(a.name, b.name) < 0; });
  return S_OK;
}

uint64_t Image::UnitOffset(uint32_t unit, bool mini) const {
  if (!mini) return (uint64_t(unit) + 1) << FSectorShift;
  const uint64_t position = uint64_t(unit) * kMiniSectorSize;
  return UnitOffset(FMiniStream[position >> FSectorShift], false) + (position & (FSectorSize - 1));
}

std::vector<uint32_t> Image::Chain(uint32_t start, uint64_t units, bool mini) const {
  const SectorTable& table = mini ? FMiniFat : FFat;
  const uint32_t limit = mini ? FMiniSectorCount : FSectorCount;
  std::vector<uint32_t> chain;
  chain.reserve(static_cast<size_t>(std::min<uint64_t>(units, limit)));
  uint32_t unit = start;
  while (chain.size() < units && unit < limit) {
    chain.push_back(unit);
    unit = table.Link(unit);
  }
  return chain;
}

HResult Image::ReadUnits(const std::vector<uint32_t>& units, bool mini, uint64_t offset, char* out,
                         size_t n) const {
  const uint32_t unitSize = mini ? kMiniSectorSize : FSectorSize;
  while (n > 0) {
    size_t index = static_cast<size_t>(offset / unitSize);
    if (index >= units.size()) return STG_E_DOCFILECORRUPT;
    const uint64_t within = offset % unitSize;
    const uint64_t fileOffset = UnitOffset(units[index], mini) + within;
    size_t run = static_cast<size_t>(std::min<uint64_t>(n, unitSize - within));
    // Neighbouring units that lie next to each other in the file are read in one go.
    while (run < n && index + 1 < units.size() && UnitOffset(units[index + 1], mini) == fileOffset + run) {
      ++index;
      run = static_cast<size_t>(std::min<uint64_t>(n, run + unitSize));
    }
    if (HResult hr = ReadAt(fileOffset, out, run); hr != S_OK) return hr;
    out += run;
    offset += run;
    n -= run;
  }
  return S_OK;
}

}  // namespace cfb
