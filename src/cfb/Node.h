// One element of the in-memory tree of an open compound file. Unchanged stream bytes stay in the committed
// image they came from; a changed stream holds its bytes in memory until the next commit. A storage read
// from a file leaves its children in the file's directory until somebody asks for them.
#pragma once

#include "cfb/Image.h"

#include <memory>
#include <string>
#include <vector>

namespace cfb {

struct Node {
  QString name;
  ObjectType type = ObjectType::Stream;
  std::array<uint8_t, 16> clsid{};
  uint32_t stateBits = 0;
  uint64_t created = 0, modified = 0;

  // Stream bytes as committed: a chain in `image` (shared, so copies between files cost nothing).
  std::shared_ptr<const Image> image;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  uint64_t readable = 0;
  // Stream bytes after a change; shared between copies until one of them writes.
  std::shared_ptr<std::string> data;

  std::vector<std::shared_ptr<Node>> children;  // in the directory's order, once loaded
  Node* parent = nullptr;
  bool removed = false;
  // Of a storage read from `image`: its directory entry, and whether `children` holds its children yet.
  uint32_t entry = kNoStream;
  bool loaded = true;

  // An element as the directory of image describes it; a storage's children stay there.
  static std::shared_ptr<Node> FromEntry(const DirEntry& entry, const std::shared_ptr<const Image>& image);
  HResult LoadChildren();
  // Loads every level below this one (writing, copying and merging walk whole subtrees).
  HResult LoadSubtree();
  // Gives the children back to the directory when nothing else holds any of them and none has loaded
  // children of its own. False when it cannot (or this element never came from a directory).
  bool DropChildren();

  uint64_t Size() const { return data ? data->size() : size; }
  bool IsStorage() const { return type != ObjectType::Stream; }

  // Index of the child with this name (directory comparison), or -1.
  int FindChild(QStringView childName) const;
  // Inserts at the child's place in the directory's order.
  void InsertChild(std::shared_ptr<Node> child);
  std::shared_ptr<Node> TakeChild(int index);
  // A copy of this element and everything below it; stream bytes are shared, not copied.
  std::shared_ptr<Node> DeepCopy() const;
  // Marks this element and everything below it as gone, so handles on them report it.
  void MarkRemoved();
  // The bytes of a stream in memory, ready to change (loaded from the image, unshared).
  HResult MutableData(std::string*& bytes);
};

// Reads stream bytes of a node, keeping the chain of the last node it read (reading S bytes costs O(S)).
class ContentReader {
 public:
  // Reads up to n bytes at offset; *done is what was read. Past the readable part of a damaged stream the
  // result is STG_E_DOCFILECORRUPT with *done counting the bytes before the damage.
  HResult Read(const Node& node, uint64_t offset, char* out, size_t n, size_t* done);

 private:
  std::shared_ptr<const Image> FImage;  // held, so a new image never takes its address
  uint32_t FStart = kEndOfChain;
  uint64_t FReadable = 0;
  std::vector<uint32_t> FChain;
};

}  // namespace cfb
