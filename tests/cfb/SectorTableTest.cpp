#include "cfb/Format.h"
#include "cfb/SectorTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

using cfb::kEndOfChain;
using cfb::kFreeSect;

// Contiguous chains of the given lengths, one after the other, each ending in the end marker.
std::vector<uint32_t> ContiguousChains(const std::vector<uint32_t>& lengths) {
  std::vector<uint32_t> words;
  for (uint32_t length : lengths) {
    for (uint32_t i = 1; i < length; ++i) words.push_back(uint32_t(words.size()) + 1);
    words.push_back(kEndOfChain);
  }
  return words;
}

cfb::SectorTable TableOf(const std::vector<uint32_t>& words) {
  cfb::SectorTable table;
  for (uint32_t word : words) table.Append(word);
  table.Finish();
  return table;
}

void ExpectSameLinks(const cfb::SectorTable& table, const std::vector<uint32_t>& words) {
  ASSERT_EQ(table.Size(), words.size());
  for (uint32_t unit = 0; unit < words.size(); ++unit) ASSERT_EQ(table.Link(unit), words[unit]) << unit;
  EXPECT_EQ(table.Link(uint32_t(words.size())), kFreeSect);
  EXPECT_EQ(table.Link(0xFFFFFFF0u), kFreeSect);
}

struct TableCase {
  std::string what;
  std::vector<uint32_t> words;
};

class SectorTableLinks : public testing::TestWithParam<TableCase> {};

TEST_P(SectorTableLinks, GivesBackEveryEntry) {
  ExpectSameLinks(TableOf(GetParam().words), GetParam().words);
}

std::vector<TableCase> Cases() {
  std::vector<TableCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one end marker", {kEndOfChain}});
  cases.push_back({"chains of one sector", ContiguousChains({1, 1, 1, 1})});
  cases.push_back({"chains of many sectors", ContiguousChains({3, 400, 1, 77, 2})});
  std::vector<uint32_t> mixed = {cfb::kFatSect, cfb::kFatSect, cfb::kDifSect, kFreeSect, kFreeSect};
  for (uint32_t i = 5; i < 40; ++i) mixed.push_back(i + 1);  // a chain running into ...
  mixed.push_back(3);                                        // ... a jump backwards (a cycle)
  mixed.insert(mixed.end(), {kFreeSect, kFreeSect, 0, kEndOfChain, 44, 45, kEndOfChain});
  cases.push_back({"markers, free sectors, jumps and a cycle", mixed});
  std::vector<uint32_t> interleaved;  // two chains written in turns: no run longer than one entry
  for (uint32_t i = 0; i < 5000; ++i) interleaved.push_back(i + 2 < 5000 ? i + 2 : kEndOfChain);
  cases.push_back({"two interleaved chains", interleaved});
  std::vector<uint32_t> shortChains = ContiguousChains(std::vector<uint32_t>(3000, 2));
  for (uint32_t unit = 100; unit < shortChains.size(); unit += 97) shortChains[unit] = unit / 2;
  shortChains.insert(shortChains.end(), 500, kFreeSect);
  cases.push_back({"chains too short for runs, some jumps and a free tail", shortChains});
  std::mt19937 random(20261213);
  std::vector<uint32_t> noise;  // mostly runs, some noise, so the table crosses to plain words part-way
  for (uint32_t i = 0; i < 20000; ++i) {
    const uint32_t roll = random() % 100;
    noise.push_back(roll < 70 ? i + 1 : roll < 80 ? kEndOfChain : roll < 90 ? kFreeSect : random() % 20000);
  }
  cases.push_back({"random", noise});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Patterns, SectorTableLinks, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<TableCase>& info) {
                           std::string name;
                           for (char c : info.param.what) name += std::isalnum(uint8_t(c)) ? c : '_';
                           return name;
                         });

TEST(SectorTable, ContiguousStreamsTakeFarLessThanTheirWords) {
  std::vector<uint32_t> lengths(2000, 150);  // 2,000 streams of 75 KB in 512-byte sectors
  const std::vector<uint32_t> words = ContiguousChains(lengths);
  const cfb::SectorTable table = TableOf(words);
  ExpectSameLinks(table, words);
  EXPECT_LE(table.HeldBytes(), lengths.size() * 16);  // one run per stream
  EXPECT_LT(table.HeldBytes() * 20, words.size() * sizeof(uint32_t));
}

// Small streams of two mini sectors each: runs would outgrow the words, two bits an entry do not.
TEST(SectorTable, ChainsTooShortForRunsTakeTwoBitsAnEntry) {
  const std::vector<uint32_t> words = ContiguousChains(std::vector<uint32_t>(40000, 2));
  const cfb::SectorTable table = TableOf(words);
  ExpectSameLinks(table, words);
  EXPECT_LE(table.HeldBytes(), words.size() / 4 + 8);
}

TEST(SectorTable, ATableWithoutRunsNeverTakesMoreThanItsWords) {
  std::mt19937 random(7);
  std::vector<uint32_t> words;  // no entry continues its chain in the next unit
  for (uint32_t i = 0; i < 100000; ++i) words.push_back(i % 2 ? kFreeSect : random() % 100000 + 100001);
  const cfb::SectorTable table = TableOf(words);
  ExpectSameLinks(table, words);
  EXPECT_LE(table.HeldBytes(), words.size() * sizeof(uint32_t));
}

}  // namespace
