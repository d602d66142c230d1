// Writes a whole element tree as a fresh compound file, front to back.
#pragma once

#include "cfb/Node.h"

namespace cfb {

struct StreamPlacement {
  Node* node;
  uint32_t start;  // first sector, or first mini sector for streams below the cutoff
};

// Writes root and everything below it to fd (an empty file) as a compound file of the given major
// version (3: 512-byte sectors, 4: 4096-byte sectors). Tells where each stream went, so the caller can
// point the nodes at the new file once it is in place.
HResult WriteCompoundFile(int fd, Node& root, int majorVersion, std::vector<StreamPlacement>& placements);

// The major version a tree needs: 4 when the requested one is 4 or a stream is too large for version 3.
int RequiredVersion(const Node& root, int requested);

}  // namespace cfb
