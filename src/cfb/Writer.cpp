// Writing a compound file. The layout is fixed and sequential: header, FAT, DIFAT, directory, mini FAT,
// mini stream, then every large stream in one contiguous run of sectors.
#include "cfb/Writer.h"

#include "common/ByteReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <unordered_map>

namespace cfb {

namespace {

// A stream larger than this makes RequiredVersion choose version 4.
constexpr uint64_t kVersion3MaxStream = 0x80000000;
// The size at which the output buffer is flushed, and the size of the copy buffer.
constexpr size_t kChunk = 1 << 20;

// Rounds up, e.g. CeilDiv(1000, 512) = 1 + 1 = 2.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Collects bytes and writes them to fd once at least kChunk have built up. The first write error
// is latched in FStatus, after which Flush writes nothing and drops the buffer, so callers can
// append freely and check only the final Flush.
class SequentialWriter {
 public:
  explicit SequentialWriter(int fd) : FFd(fd) { FBuffer.reserve(kChunk * 2); }

  void Append(std::string_view bytes) {
    FBuffer.append(bytes);
    if (FBuffer.size() >= kChunk) Flush();
  }
  // Zeros go in pieces of at most kChunk, so a long gap never needs a buffer of its own length.
  void Zeros(uint64_t count) {
    while (count > 0) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(count, kChunk));
      FBuffer.append(part, '\0');
      count -= part;
      if (FBuffer.size() >= kChunk) Flush();
    }
  }
  void U32s(const std::vector<uint32_t>& values) {
    ByteWriter w;
    for (uint32_t v : values) w.U32(v);
    Append(w.Data());
  }
  // A write interrupted by a signal is retried, and a partial write advances p and writes the
  // rest. ENOSPC becomes STG_E_MEDIUMFULL and every other error becomes STG_E_WRITEFAULT.
  HResult Flush() {
    const char* p = FBuffer.data();
    size_t left = FBuffer.size();
    while (left > 0 && FStatus == S_OK) {
      const ssize_t done = ::write(FFd, p, left);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0)
        FStatus = errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      else {
        p += done;
        left -= static_cast<size_t>(done);
      }
    }
    FBuffer.clear();
    return FStatus;
  }

 private:
  int FFd;
  std::string FBuffer;
  HResult FStatus = S_OK;
};

// Sector counts of each region in file order. Each Start function adds up the counts before its
// region, with the FAT at sector 0, the first sector after the header. Total is the number of
// sectors in the whole file.
struct Layout {
  uint32_t sectorSize = 512;
  uint32_t perSector = 128;  // 32-bit entries per sector
  std::vector<Node*> entries;
  // Directory id of each node; left, right, child and colour are indexed by that id.
  std::unordered_map<const Node*, uint32_t> idOf;
  std::vector<uint32_t> left, right, child;
  std::vector<uint8_t> colour;
  std::vector<Node*> miniStreams, largeStreams;
  uint64_t miniSectors = 0, largeSectors = 0;
  uint32_t fat = 0, difat = 0, directory = 0, miniFat = 0, miniStream = 0;

  uint32_t DifatStart() const { return fat; }
  uint32_t DirectoryStart() const { return fat + difat; }
  uint32_t MiniFatStart() const { return DirectoryStart() + directory; }
  uint32_t MiniStreamStart() const { return MiniFatStart() + miniFat; }
  uint32_t LargeStart() const { return MiniStreamStart() + miniStream; }
  uint64_t Total() const { return uint64_t(LargeStart()) + largeSectors; }
};

// A balanced binary tree over the sorted ids [lo, hi); the deepest level is red, which keeps every path's
// count of black nodes equal, so the result is a valid red-black tree.
uint32_t BuildSiblingTree(Layout& layout, const std::vector<uint32_t>& ids, size_t lo, size_t hi, int depth,
                          int redDepth) {
  if (lo >= hi) return kNoStream;
  // The middle id becomes the subtree root, and each half is built one level deeper.
  const size_t mid = lo + (hi - lo) / 2;
  const uint32_t id = ids[mid];
  layout.left[id] = BuildSiblingTree(layout, ids, lo, mid, depth + 1, redDepth);
  layout.right[id] = BuildSiblingTree(layout, ids, mid + 1, hi, depth + 1, redDepth);
  // The root at depth 0 stays black even when redDepth is 0, as with a single sibling.
  layout.colour[id] = (depth == redDepth && depth > 0) ? 0 : 1;
  return id;
}

// For example, 5 gives 2, and both 0 and 1 give 0.
int FloorLog2(size_t n) {
  int log = 0;
  while (n >>= 1) ++log;
  return log;
}

// Gives directory ids breadth first: the root is 0, then each storage's children get consecutive
// ids in the order of its children list, and child storages are queued for later. Each family's
// tree is built over those ids, so an in-order walk of a tree returns the children list order.
void AssignEntries(Layout& layout, Node& root) {
  layout.entries.push_back(&root);
  std::deque<uint32_t> storages{0};
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> families;
  while (!storages.empty()) {
    const uint32_t parent = storages.front();
    storages.pop_front();
    std::vector<uint32_t> ids;
    for (const auto& child : layout.entries[parent]->children) {
      ids.push_back(static_cast<uint32_t>(layout.entries.size()));
      layout.idOf[child.get()] = ids.back();
      layout.entries.push_back(child.get());
      if (child->IsStorage()) storages.push_back(ids.back());
    }
    families.emplace_back(parent, std::move(ids));
  }
  const size_t count = layout.entries.size();
  layout.left.assign(count, kNoStream);
  layout.right.assign(count, kNoStream);
  layout.child.assign(count, kNoStream);
  layout.colour.assign(count, 1);
  // A childless storage has an empty range and keeps kNoStream as its child; streams never get a
  // child.
  for (const auto& [parent, ids] : families)
    layout.child[parent] = BuildSiblingTree(layout, ids, 0, ids.size(), 0, FloorLog2(ids.size()));
}

// Empty streams take no sectors and go into neither list. The rest are split at kMiniStreamCutoff
// and counted in mini sectors or whole sectors.
void AssignStreams(Layout& layout) {
  for (Node* node : layout.entries) {
    if (node->IsStorage() || node->Size() == 0) continue;
    if (node->Size() < kMiniStreamCutoff) {
      layout.miniStreams.push_back(node);
      layout.miniSectors += CeilDiv(node->Size(), kMiniSectorSize);
    } else {
      layout.largeStreams.push_back(node);
      layout.largeSectors += CeilDiv(node->Size(), layout.sectorSize);
    }
  }
}

// The directory, mini FAT and mini stream sizes come first. FAT sectors raise Total, which may
// need more FAT, so the FAT and DIFAT counts are recomputed until they stop changing; they never
// shrink between rounds. With 128 entries per sector and 1000 other sectors, the FAT is 8 sectors,
// Total becomes 1008, and 8 still covers that. Each DIFAT sector holds perSector - 1 FAT numbers,
// because its last slot chains to the next DIFAT sector.
void SizeTables(Layout& layout) {
  const uint32_t ss = layout.sectorSize;
  layout.directory = static_cast<uint32_t>(CeilDiv(layout.entries.size() * kDirEntryBytes, ss));
  layout.miniFat = static_cast<uint32_t>(CeilDiv(layout.miniSectors * 4, ss));
  layout.miniStream = static_cast<uint32_t>(CeilDiv(layout.miniSectors * kMiniSectorSize, ss));
  // The FAT covers itself and the DIFAT: grow both until they cover everything.
  for (;;) {
    const uint64_t fat = CeilDiv(layout.Total(), layout.perSector);
    const uint64_t difat =
        fat > kHeaderDifatEntries ? CeilDiv(fat - kHeaderDifatEntries, layout.perSector - 1) : 0;
    if (fat == layout.fat && difat == layout.difat) break;
    layout.fat = static_cast<uint32_t>(fat);
    layout.difat = static_cast<uint32_t>(difat);
  }
}

// Chains count consecutive sectors from first, and the last one gets kEndOfChain; a count of 0
// writes nothing.
void LinkRun(std::vector<uint32_t>& table, uint64_t first, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i)
    table[first + i] = i + 1 < count ? uint32_t(first + i + 1) : kEndOfChain;
}

// The table spans whole FAT sectors, and entries past Total stay free. Large streams get
// consecutive runs in largeStreams order, the same order CopyContent later writes them in, and
// each placement records its run's first sector.
std::vector<uint32_t> BuildFat(const Layout& layout, std::vector<StreamPlacement>& placements) {
  std::vector<uint32_t> fat(size_t(layout.fat) * layout.perSector, kFreeSect);
  std::fill_n(fat.begin(), layout.fat, kFatSect);
  std::fill_n(fat.begin() + layout.DifatStart(), layout.difat, kDifSect);
  LinkRun(fat, layout.DirectoryStart(), layout.directory);
  LinkRun(fat, layout.MiniFatStart(), layout.miniFat);
  LinkRun(fat, layout.MiniStreamStart(), layout.miniStream);
  uint64_t next = layout.LargeStart();
  for (Node* node : layout.largeStreams) {
    const uint64_t count = CeilDiv(node->Size(), layout.sectorSize);
    LinkRun(fat, next, count);
    placements.push_back({node, uint32_t(next)});
    next += count;
  }
  return fat;
}

// Starts are counted in mini sectors and follow the order in which the mini streams' content is
// written.
std::vector<uint32_t> BuildMiniFat(const Layout& layout, std::vector<StreamPlacement>& placements) {
  std::vector<uint32_t> miniFat(size_t(layout.miniFat) * layout.perSector, kFreeSect);
  uint64_t next = 0;
  for (Node* node : layout.miniStreams) {
    const uint64_t count = CeilDiv(node->Size(), kMiniSectorSize);
    LinkRun(miniFat, next, count);
    placements.push_back({node, uint32_t(next)});
    next += count;
  }
  return miniFat;
}

// The FAT occupies sectors 0 to fat - 1, so the header's DIFAT array lists those numbers and marks
// the rest free. The header is padded to a whole sector, which for version 4 means 4096 bytes.
std::string HeaderBytes(const Layout& layout, int majorVersion) {
  ByteWriter w;
  w.Bytes(std::string_view(reinterpret_cast<const char*>(kSignature), 8));
  w.Zeros(16);
  w.U16(0x003E);
  w.U16(uint16_t(majorVersion));
  w.U16(0xFFFE);
  // Sector shift: 12 gives 4096-byte sectors and 9 gives 512-byte sectors; the next field's 6
  // gives 64-byte mini sectors.
  w.U16(majorVersion == 4 ? 12 : 9);
  w.U16(6);
  w.Zeros(6);
  w.U32(majorVersion == 4 ? layout.directory : 0);  // version 3 writers must put 0 here
  w.U32(layout.fat);
  w.U32(layout.DirectoryStart());
  w.U32(0);
  w.U32(uint32_t(kMiniStreamCutoff));
  w.U32(layout.miniFat ? layout.MiniFatStart() : kEndOfChain);
  w.U32(layout.miniFat);
  w.U32(layout.difat ? layout.DifatStart() : kEndOfChain);
  w.U32(layout.difat);
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i) w.U32(i < layout.fat ? i : kFreeSect);
  w.Zeros(layout.sectorSize - kHeaderBytes);
  return w.Take();
}

// Carries on from the FAT numbers the header could not hold. The last slot of each DIFAT sector
// points at the next DIFAT sector, or is kEndOfChain in the last one.
std::vector<uint32_t> DifatSectors(const Layout& layout) {
  std::vector<uint32_t> difat(size_t(layout.difat) * layout.perSector, kFreeSect);
  uint32_t fatSector = kHeaderDifatEntries;
  for (uint32_t s = 0; s < layout.difat; ++s) {
    const size_t base = size_t(s) * layout.perSector;
    for (uint32_t i = 0; i + 1 < layout.perSector && fatSector < layout.fat; ++i)
      difat[base + i] = fatSector++;
    difat[base + layout.perSector - 1] = s + 1 < layout.difat ? layout.DifatStart() + s + 1 : kEndOfChain;
  }
  return difat;
}

// The name is written as UTF-16 units padded to 64 bytes, and the length counts the terminator, so
// "Data" gives 10. Id 0 is always written as Root, and streams get zero times.
void EntryBytes(ByteWriter& w, const Layout& layout, uint32_t id, uint32_t start, uint64_t size) {
  const Node& node = *layout.entries[id];
  for (QChar c : node.name) w.U16(c.unicode());
  w.Zeros(64 - 2 * size_t(node.name.size()));
  w.U16(uint16_t(2 * (node.name.size() + 1)));
  w.U8(uint8_t(id == 0 ? ObjectType::Root : node.type));
  w.U8(layout.colour[id]);
  w.U32(layout.left[id]);
  w.U32(layout.right[id]);
  w.U32(layout.child[id]);
  w.Bytes(std::string_view(reinterpret_cast<const char*>(node.clsid.data()), node.clsid.size()));
  w.U32(node.stateBits);
  w.U64(node.type == ObjectType::Stream ? 0 : node.created);
  w.U64(node.type == ObjectType::Stream ? 0 : node.modified);
  w.U32(start);
  w.U64(size);
}

// The root entry's start and size describe the mini stream. Storages get 0 for both. An empty
// stream has no placement, so it keeps kEndOfChain as its start with size 0.
std::string DirectoryBytes(const Layout& layout, const std::vector<StreamPlacement>& placements) {
  std::vector<uint32_t> starts(layout.entries.size(), kEndOfChain);
  for (const StreamPlacement& p : placements) starts[layout.idOf.at(p.node)] = p.start;
  ByteWriter w;
  for (uint32_t id = 0; id < layout.entries.size(); ++id) {
    const Node& node = *layout.entries[id];
    if (id == 0)
      EntryBytes(w, layout, id, layout.miniStream ? layout.MiniStreamStart() : kEndOfChain,
                 layout.miniSectors * kMiniSectorSize);
    else if (node.IsStorage())
      EntryBytes(w, layout, id, 0, 0);
    else
      EntryBytes(w, layout, id, starts[id], node.Size());
  }
  while (w.Size() % layout.sectorSize != 0) {
    // Each padding entry is 68 + 12 + 48 = 128 bytes: zero name and fields, with no siblings and
    // no child.
    w.Zeros(64 + 2 + 1 + 1);
    w.U32(kNoStream);
    w.U32(kNoStream);
    w.U32(kNoStream);
    w.Zeros(16 + 4 + 8 + 8 + 4 + 8);
  }
  return w.Take();
}

// A read that returns no bytes before size is reached counts as a read fault, so the loop cannot
// spin. The tail pads to a whole unit: size 100 with unit 64 adds 28 zero bytes, and size 128 adds
// none.
HResult CopyContent(SequentialWriter& out, Node& node, uint64_t unit, std::string& buffer) {
  ContentReader reader;
  const uint64_t size = node.Size();
  for (uint64_t offset = 0; offset < size;) {
    size_t done = 0;
    if (HResult hr = reader.Read(node, offset, buffer.data(), buffer.size(), &done); hr != S_OK) return hr;
    if (done == 0) return STG_E_READFAULT;
    out.Append(std::string_view(buffer.data(), done));
    offset += done;
  }
  out.Zeros((unit - size % unit) % unit);
  return S_OK;
}

}  // namespace

// A depth-first walk that stops at the first stream too large for version 3.
int RequiredVersion(const Node& root, int requested) {
  if (requested == 4) return 4;
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (!node->IsStorage() && node->Size() > kVersion3MaxStream) return 4;
    for (const auto& child : node->children) pending.push_back(child.get());
  }
  return 3;
}

// The layout is sized and checked against kMaxRegSect before placements is cleared, and before
// anything is written. A failed content read returns at once, leaving fd partly written.
HResult WriteCompoundFile(int fd, Node& root, int majorVersion, std::vector<StreamPlacement>& placements) {
  Layout layout;
  layout.sectorSize = majorVersion == 4 ? 4096 : 512;
  layout.perSector = layout.sectorSize / 4;
  try {
    AssignEntries(layout, root);
    AssignStreams(layout);
    SizeTables(layout);
    if (layout.Total() > kMaxRegSect) return STG_E_MEDIUMFULL;
    placements.clear();
    const std::vector<uint32_t> fat = BuildFat(layout, placements);
    const std::vector<uint32_t> miniFat = BuildMiniFat(layout, placements);

    SequentialWriter out(fd);
    out.Append(HeaderBytes(layout, majorVersion));
    out.U32s(fat);
    out.U32s(DifatSectors(layout));
    out.Append(DirectoryBytes(layout, placements));
    out.U32s(miniFat);
    std::string buffer(kChunk, '\0');
    for (Node* node : layout.miniStreams)
      if (HResult hr = CopyContent(out, *node, kMiniSectorSize, buffer); hr != S_OK) return hr;
    // Each mini stream is already padded to mini sectors, so this fills the rest of the mini
    // stream's last sector.
    out.Zeros(uint64_t(layout.miniStream) * layout.sectorSize - layout.miniSectors * kMiniSectorSize);
    for (Node* node : layout.largeStreams)
      if (HResult hr = CopyContent(out, *node, layout.sectorSize, buffer); hr != S_OK) return hr;
    // The final Flush reports any write error latched along the way.
    return out.Flush();
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

}  // namespace cfb
