/*
 * Stores a FAT or mini FAT in one of three forms and answers lookups from whichever form is
 * active. While entries arrive, Append groups them into runs: a Next run is consecutive units that
 * each point at the following unit, a NextThenEnd run is such a chain closed by its end marker,
 * and a Same run repeats one value. When the runs outgrow plain words plus slack, MakePlain
 * rewrites the table as words, and later entries go straight into those words. Finish, called once
 * after the last Append, may turn plain words into two-bit classes with a sorted list of the other
 * values. Link dispatches on FPlain and FClassified.
 */
#include "cfb/SectorTable.h"

#include "cfb/Format.h"

#include <algorithm>

namespace cfb {

namespace {

// Below this the runs may outgrow the words: a small table is not worth switching for.
constexpr size_t kRunSlackBytes = 4096;

}  // namespace

// A Next run that meets kEndOfChain becomes NextThenEnd, and nothing extends it after that. For
// example, entries 1, 2, 3, END for units 0 to 3 form one run, and its last unit reads back as the
// end marker.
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

// The unit is the table's size before the increment. The size test prices the runs against plain
// words plus kRunSlackBytes: 1000 units are 4000 bytes as words, so the switch waits until the
// runs pass 8096 bytes.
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

// Only a plain table is offered the classified form; a table still held as runs keeps its runs.
void SectorTable::Finish() {
  if (FPlain) ClassifyIfSmaller();
  FRuns.shrink_to_fit();
  FWords.shrink_to_fit();
}

// The two-bit code stores no value, so on lookup Next is recomputed as unit + 1, and End and Free
// are the fixed markers.
SectorTable::EntryClass SectorTable::ClassOf(uint32_t unit, uint32_t entry) {
  if (entry == unit + 1) return EntryClass::Next;
  if (entry == kEndOfChain) return EntryClass::End;
  if (entry == kFreeSect) return EntryClass::Free;
  return EntryClass::Other;
}

// The first pass counts Other entries to price the classified form. With 100 units and 10 others,
// that is 4 words (32 bytes) plus 10 pairs (80 bytes), which is below 400 bytes of words, so it
// switches. An equal or larger cost keeps the words.
void SectorTable::ClassifyIfSmaller() {
  size_t others = 0;
  for (uint32_t unit = 0; unit < FSize; ++unit) others += ClassOf(unit, FWords[unit]) == EntryClass::Other;
  const size_t words = (size_t(FSize) + kClassesPerWord - 1) / kClassesPerWord;
  if (words * sizeof(uint64_t) + others * sizeof(FOthers[0]) >= size_t(FSize) * sizeof(uint32_t)) return;
  FClasses.assign(words, 0);
  FOthers.reserve(others);
  for (uint32_t unit = 0; unit < FSize; ++unit) {
    const EntryClass entryClass = ClassOf(unit, FWords[unit]);
    // Unit u's class sits in word u / 32 at bit 2 * (u % 32); unit 37, for example, goes in word
    // 1, bits 10 and 11.
    FClasses[unit / kClassesPerWord] |= uint64_t(entryClass) << (unit % kClassesPerWord * 2);
    if (entryClass == EntryClass::Other) FOthers.emplace_back(unit, FWords[unit]);
  }
  FWords = {};
  FPlain = false;
  FClassified = true;
}

uint32_t SectorTable::ClassifiedLink(uint32_t unit) const {
  switch (EntryClass((FClasses[unit / kClassesPerWord] >> (unit % kClassesPerWord * 2)) & 3)) {
    case EntryClass::Next:
      return unit + 1;
    case EntryClass::End:
      return kEndOfChain;
    case EntryClass::Free:
      return kFreeSect;
    case EntryClass::Other:
      break;
  }
  // FOthers was filled in unit order, so it is sorted for this search, and a class of Other means
  // a pair for exactly this unit exists.
  const auto other = std::lower_bound(FOthers.begin(), FOthers.end(), unit,
                                      [](const auto& entry, uint32_t u) { return entry.first < u; });
  return other->second;
}

uint32_t SectorTable::RunEnd(size_t run) const {
  // One past the run's last unit: the next run's first unit, or the table size for the last run.
  return run + 1 < FRuns.size() ? FRuns[run + 1].first : FSize;
}

uint32_t SectorTable::Link(uint32_t unit) const {
  if (unit >= FSize) return kFreeSect;
  if (FPlain) return FWords[unit];
  if (FClassified) return ClassifiedLink(unit);
  // upper_bound finds the first run starting after unit, so the run before it holds unit. The
  // first run always starts at unit 0, so after - 1 stays in range whenever unit < FSize.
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

// Link reads the runs, so every entry is copied before FRuns is released.
void SectorTable::MakePlain() {
  FWords.reserve(FSize);
  for (uint32_t unit = 0; unit < FSize; ++unit) FWords.push_back(Link(unit));
  FRuns = {};
  FPlain = true;
}

// Counts capacity rather than size, so it shows what Finish's shrink_to_fit actually gave back.
size_t SectorTable::HeldBytes() const {
  return FRuns.capacity() * sizeof(Run) + FWords.capacity() * sizeof(uint32_t) +
         FClasses.capacity() * sizeof(uint64_t) + FOthers.capacity() * sizeof(FOthers[0]);
}

}  // namespace cfb
