// The in-memory element tree.
#include "cfb/Node.h"

#include "cfb/Names.h"

#include <algorithm>
#include <cstring>

namespace cfb {

namespace {

// The first child whose name does not sort before name, found by binary search. This only works
// because children are kept in the directory's order by CompareNames.
auto LowerBound(const std::vector<std::shared_ptr<Node>>& children, QStringView name) {
  return std::lower_bound(
      children.begin(), children.end(), name,
      [](const std::shared_ptr<Node>& child, QStringView n) { return CompareNames(child->name, n) < 0; });
}

}  // namespace

// Streams take their chain start, committed size and readable length. Storages keep just their
// directory id and start unloaded, so LoadChildren reads their children from image on first use.
std::shared_ptr<Node> Node::FromEntry(const DirEntry& entry, const std::shared_ptr<const Image>& image) {
  auto node = std::make_shared<Node>();
  node->name = entry.name;
  node->type = entry.type;
  node->clsid = entry.clsid;
  node->stateBits = entry.stateBits;
  node->created = entry.created;
  node->modified = entry.modified;
  node->image = image;
  if (entry.type == ObjectType::Stream) {
    node->start = entry.start;
    node->size = entry.size;
    node->readable = entry.readable;
  } else {
    node->entry = entry.id;
    node->loaded = false;
  }
  return node;
}

HResult Node::LoadChildren() {
  if (loaded) return S_OK;
  try {
    std::vector<DirEntry> entries;
    if (HResult hr = image->ReadChildren(entry, entries); hr != S_OK) return hr;
    children.reserve(entries.size());
    for (const DirEntry& childEntry : entries) {
      children.push_back(FromEntry(childEntry, image));
      children.back()->parent = this;
    }
  } catch (const std::bad_alloc&) {
    // Drops any children added before the failure and leaves loaded false, so a later call starts
    // over instead of appending duplicates.
    children = {};
    return STG_E_INSUFFICIENTMEMORY;
  }
  loaded = true;
  return S_OK;
}

HResult Node::LoadSubtree() {
  std::vector<Node*> pending{this};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    if (HResult hr = node->LoadChildren(); hr != S_OK) return hr;
    for (const auto& child : node->children)
      if (child->IsStorage()) pending.push_back(child.get());
  }
  return S_OK;
}

bool Node::DropChildren() {
  if (!loaded) return true;
  if (!image || entry == kNoStream) return false;
  // A child is kept in memory for any of three reasons. A use count above one means something else
  // still holds it, a loaded storage would lose its loaded children, and data is changed bytes
  // found nowhere else. The IsStorage test matters because streams have loaded true by default.
  for (const auto& child : children)
    if (child.use_count() != 1 || (child->IsStorage() && child->loaded) || child->data) return false;
  children = {};
  loaded = false;
  return true;
}

int Node::FindChild(QStringView childName) const {
  const auto it = LowerBound(children, childName);
  // The lower bound is a match only when it compares equal. With children A and C, looking up B
  // lands on C and gives -1.
  if (it == children.end() || CompareNames((*it)->name, childName) != 0) return -1;
  return static_cast<int>(it - children.begin());
}

void Node::InsertChild(std::shared_ptr<Node> child) {
  child->parent = this;
  const auto it = std::upper_bound(
      children.begin(), children.end(), child->name,
      [](QStringView n, const std::shared_ptr<Node>& c) { return CompareNames(n, c->name) < 0; });
  children.insert(it, std::move(child));
}

std::shared_ptr<Node> Node::TakeChild(int index) {
  std::shared_ptr<Node> child = std::move(children[static_cast<size_t>(index)]);
  children.erase(children.begin() + index);
  child->parent = nullptr;
  return child;
}

std::shared_ptr<Node> Node::DeepCopy() const {
  auto copy = std::make_shared<Node>();
  copy->name = name;
  // Only the top copy is adjusted: a root becomes a plain storage, and its entry and loaded keep
  // their defaults. Its children are just those in memory now, so if this storage is not loaded
  // the copy gets none.
  copy->type = type == ObjectType::Root ? ObjectType::Storage : type;
  copy->clsid = clsid;
  copy->stateBits = stateBits;
  copy->created = created;
  copy->modified = modified;
  copy->image = image;
  copy->start = start;
  copy->size = size;
  copy->readable = readable;
  copy->data = data;
  // Explicit stack: storage trees can be deep.
  std::vector<std::pair<const Node*, Node*>> pending{{this, copy.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    for (const auto& child : from->children) {
      // The copy constructor takes data, image, entry and loaded, so an unloaded descendant can
      // still load from image later. It also takes the original's children, which must be cleared
      // before the copies go in.
      auto childCopy = std::make_shared<Node>(*child);
      childCopy->children.clear();
      childCopy->parent = to;
      childCopy->removed = false;
      to->children.push_back(childCopy);
      pending.emplace_back(child.get(), childCopy.get());
    }
  }
  return copy;
}

void Node::MarkRemoved() {
  std::vector<Node*> pending{this};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    node->removed = true;
    for (const auto& child : node->children) pending.push_back(child.get());
  }
}

HResult Node::MutableData(std::string*& bytes) {
  try {
    if (!data) {
      if (readable < size) return STG_E_DOCFILECORRUPT;
      auto loaded = std::make_shared<std::string>(static_cast<size_t>(size), '\0');
      ContentReader reader;
      size_t done = 0;
      if (HResult hr = reader.Read(*this, 0, loaded->data(), loaded->size(), &done); hr != S_OK) return hr;
      data = std::move(loaded);
      // With the bytes in memory the committed chain is no longer needed, and Size() now follows
      // data's length. On any failure data stays null and image is kept.
      image.reset();
    } else if (data.use_count() > 1) {
      // Copy on write: bytes shared with a DeepCopy are duplicated before the caller may change
      // them.
      data = std::make_shared<std::string>(*data);
    }
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  bytes = data.get();
  return S_OK;
}

HResult ContentReader::Read(const Node& node, uint64_t offset, char* out, size_t n, size_t* done) {
  *done = 0;
  const uint64_t size = node.Size();
  // Reads are clamped to Size(): with size 100, offset 90 and n 50, wanted is 10. An offset at or
  // past the end reads nothing and succeeds.
  if (offset >= size) return S_OK;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
  if (node.data) {
    std::memcpy(out, node.data->data() + offset, wanted);
    *done = wanted;
    return S_OK;
  }
  // The chain is rebuilt only for another stream. Mini is chosen by the committed size, and the
  // chain covers readable rounded up to whole units, so readable 1000 with 512-byte sectors asks
  // for 2 units.
  if (FImage != node.image || FStart != node.start || FReadable != node.readable) {
    const bool mini = node.size < kMiniStreamCutoff;
    const uint32_t unit = mini ? kMiniSectorSize : node.image->SectorSize();
    FChain = node.image->Chain(node.start, (node.readable + unit - 1) / unit, mini);
    FImage = node.image;
    FStart = node.start;
    FReadable = node.readable;
  }
  // Only the part within readable is read. With size 100, readable 60, offset 50 and n 40, wanted
  // is 40 and available 10, so *done becomes 10 and the result is STG_E_DOCFILECORRUPT.
  const size_t available =
      offset >= node.readable ? 0 : static_cast<size_t>(std::min<uint64_t>(wanted, node.readable - offset));
  if (available > 0) {
    if (HResult hr = node.image->ReadUnits(FChain, node.size < kMiniStreamCutoff, offset, out, available);
        hr != S_OK)
      return hr;
  }
  *done = available;
  return available < wanted ? STG_E_DOCFILECORRUPT : S_OK;
}

}  // namespace cfb
