#include "cfb/SectorTable.h"

#include "cfb/Format.h"

#include <algorithm>

namespace cfb {

namespace {

// Below this the runs may outgrow the words: a small table is not worth switching for.
constexpr size_t kRunSlackBytes = 4096;

}  // namespace

bool SectorTable::Extends(Run& run, uint32_t unit, uint32_t entry) const {
  switch (run.kind) {
    case RunKind::Next:
      if (entry == unit + 1) return true;
      if (entry != kEndOfChain) return false;
      run.kind = RunKind::NextThenEnd;  // a chain's last sector closes its run
      return true;
    case RunKind::Same:
      return entry == run.value;
    case RunKind::NextThenEnd:
      return false;
  }
  return false;
}

void SectorTable::Append(uint32_t entry) {
  const uint32_t unit = FSize++;
  if (FPlain) {
    FWords.push_back(entry);
    return;
  }
  if (!FRuns.empty() && Extends(FRuns.back(), unit, entry)) return;
  FRuns.push_back(entry == unit + 1 ? Run{unit, 0, RunKind::Next} : Run{unit, entry, RunKind::Same});
  if (FRuns.size() * sizeof(Run) > size_t(FSize) * sizeof(uint32_t) + kRunSlackBytes) MakePlain();
}

void SectorTable::Finish() {
  FRuns.shrink_to_fit();
  FWords.shrink_to_fit();
}

uint32_t SectorTable::RunEnd(size_t run) const {
  return run + 1 < FRuns.size() ? FRuns[run + 1].first : FSize;
}

uint32_t SectorTable::Link(uint32_t unit) const {
  if (unit >= FSize) return kFreeSect;
  if (FPlain) return FWords[unit];
  const auto after = std::upper_bound(FRuns.begin(), FRuns.end(), unit,
                                      [](uint32_t u, const Run& run) { return u < run.first; });
  const Run& run = *(after - 1);
  switch (run.kind) {
    case RunKind::Next:
      return unit + 1;
    case RunKind::NextThenEnd:
      return unit + 1 == RunEnd(size_t(after - FRuns.begin()) - 1) ? kEndOfChain : unit + 1;
    case RunKind::Same:
      return run.value;
  }
  return kFreeSect;
}

void SectorTable::MakePlain() {
  FWords.reserve(FSize);
  for (uint32_t unit = 0; unit < FSize; ++unit) FWords.push_back(Link(unit));
  FRuns = {};
  FPlain = true;
}

size_t SectorTable::HeldBytes() const {
  return FRuns.capacity() * sizeof(Run) + FWords.capacity() * sizeof(uint32_t);
}

}  // namespace cfb
