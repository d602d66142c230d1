// A FAT or mini FAT held as runs. Chains written front to back make almost every entry "the next unit",
// so a table of millions of entries is usually a few runs per stream. Where the chains are too short for
// runs (a mini FAT of small streams) each entry becomes two bits saying "next", "end of chain", "free" or
// "another value", the other values kept beside them; a table that neither form makes smaller (a much
// rewritten file) is kept as plain words, so it never takes more room than the words themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace cfb {

class SectorTable {
 public:
  // Adds the entry of the next unit (entries come in the order of their units); not after Finish.
  void Append(uint32_t entry);
  // Chooses the smallest form once every entry is in and gives back spare room.
  void Finish();
  uint32_t Size() const { return FSize; }
  // The entry of unit, or kFreeSect past the end of the table.
  uint32_t Link(uint32_t unit) const;
  // Bytes held for the entries.
  size_t HeldBytes() const;

 private:
  enum class RunKind : uint8_t { Next, NextThenEnd, Same };
  struct Run {
    uint32_t first;
    uint32_t value;  // of a Same run
    RunKind kind;
  };
  enum class EntryClass : uint8_t { Next, End, Free, Other };
  static constexpr uint32_t kClassesPerWord = 32;

  bool Extends(Run& run, uint32_t unit, uint32_t entry) const;
  uint32_t RunEnd(size_t run) const;
  void MakePlain();
  static EntryClass ClassOf(uint32_t unit, uint32_t entry);
  void ClassifyIfSmaller();
  uint32_t ClassifiedLink(uint32_t unit) const;

  uint32_t FSize = 0;
  bool FPlain = false;
  bool FClassified = false;
  std::vector<Run> FRuns;
  std::vector<uint32_t> FWords;
  std::vector<uint64_t> FClasses;                      // two bits per unit
  std::vector<std::pair<uint32_t, uint32_t>> FOthers;  // unit and entry of each "another value", by unit
};

}  // namespace cfb
