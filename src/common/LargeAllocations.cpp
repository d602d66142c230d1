#include "common/LargeAllocations.h"

#include <malloc.h>

#include <mutex>

namespace {

constexpr int kMapThreshold = 64 * 1024 * 1024;    // blocks below it come from the heap, not from mmap
constexpr int kTrimThreshold = 256 * 1024 * 1024;  // free memory kept at the top of the heap

}  // namespace

void KeepLargeAllocations() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  });
}
