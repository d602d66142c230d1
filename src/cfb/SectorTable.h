// A FAT or mini FAT held as runs. Chains written front to back make almost every entry "the next unit",
// so a table of millions of entries is usually a few runs per stream; a table without such runs (a much
// rewritten file) is kept as plain words, so it never takes more room than the words themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cfb {

class SectorTable {
 public:
  // Adds the entry of the next unit (entries come in the order of their units).
  void Append(uint32_t entry);
  // Gives back spare room once every entry is in.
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
  bool Extends(Run& run, uint32_t unit, uint32_t entry) const;
  uint32_t RunEnd(size_t run) const;
  void MakePlain();

  uint32_t FSize = 0;
  bool FPlain = false;
  std::vector<Run> FRuns;
  std::vector<uint32_t> FWords;
};

}  // namespace cfb
