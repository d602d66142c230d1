#include "common/OrderedWork.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The first job's work cannot end before the second's has: the finishes must still come first, second.
TEST(OrderedWork, FinishesInTheOrderAddedWhateverOrderTheWorkEnds) {
  std::atomic<bool> secondDone{false};
  std::vector<int> finished;
  std::vector<int> worked;
  std::mutex workedMutex;
  {
    TOrderedWork work(2, 8);
    work.Add(
        [&] {
          while (!secondDone.load()) std::this_thread::yield();
          const std::lock_guard lock(workedMutex);
          worked.push_back(1);
        },
        [&] { finished.push_back(1); });
    work.Add(
        [&] {
          {
            const std::lock_guard lock(workedMutex);
            worked.push_back(2);
          }
          secondDone = true;
        },
        [&] { finished.push_back(2); });
    work.Add(nullptr, [&] { finished.push_back(3); });
    work.FinishAll();
  }
  EXPECT_EQ(worked, (std::vector<int>{2, 1}));
  EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
}

TEST(OrderedWork, FinishesOnTheAddingThreadAndWorksOnOthers) {
  const std::thread::id self = std::this_thread::get_id();
  std::atomic<int> workedHere{0};
  int finishedElsewhere = 0;
  TOrderedWork work(2, 4);
  for (int i = 0; i < 20; ++i) {
    work.FinishDue();
    work.Add([&] { workedHere += std::this_thread::get_id() == self; },
             [&] { finishedElsewhere += std::this_thread::get_id() != self; });
  }
  work.FinishAll();
  EXPECT_EQ(workedHere, 0);
  EXPECT_EQ(finishedElsewhere, 0);
}

TEST(OrderedWork, WithoutWorkersTheWorkRunsWhenAdded) {
  TOrderedWork work(0, 4);
  bool worked = false;
  bool finished = false;
  work.Add([&] { worked = true; }, [&] { finished = true; });
  EXPECT_TRUE(worked);
  EXPECT_FALSE(finished);  // finishing waits for FinishDue or FinishAll
  work.FinishDue();
  EXPECT_TRUE(finished);
}

// However far ahead the adding thread runs, no more than depth jobs are ever unfinished after FinishDue.
TEST(OrderedWork, FinishDueKeepsAtMostDepthJobsUnfinished) {
  constexpr int kDepth = 3;
  std::atomic<int> unfinished{0};
  int most = 0;
  std::atomic<bool> release{false};
  TOrderedWork work(2, kDepth);
  for (int i = 0; i < 30; ++i) {
    if (i == kDepth)
      release = true;  // until then no work ends, so the adding thread is as far ahead as can be
    work.FinishDue();
    most = std::max(most, ++unfinished);
    work.Add(
        [&] {
          while (!release.load()) std::this_thread::yield();
        },
        [&] { --unfinished; });
  }
  work.FinishAll();
  EXPECT_EQ(unfinished.load(), 0);
  EXPECT_EQ(most, kDepth);
}

// Heavy jobs count by their weight: with a budget of 10 and jobs weighing 4, no more than three are ever
// unfinished after FinishDue, however many the depth would allow.
TEST(OrderedWork, FinishDueKeepsTheUnfinishedWeightWithinItsBudget) {
  std::atomic<int> unfinished{0};
  int most = 0;
  std::atomic<bool> release{false};
  TOrderedWork work(2, 100, 10);
  for (int i = 0; i < 30; ++i) {
    if (i == 3) release = true;
    work.FinishDue();
    most = std::max(most, ++unfinished);
    work.Add(
        [&] {
          while (!release.load()) std::this_thread::yield();
        },
        [&] { --unfinished; }, 4);
  }
  work.FinishAll();
  EXPECT_EQ(most, 3);
}

// A finish that raises ends the work there: the exception reaches the caller and no later job finishes.
TEST(OrderedWork, AFailingFinishDropsEveryLaterJob) {
  std::vector<int> finished;
  TOrderedWork work(2, 16);
  for (int i = 0; i < 10; ++i) {
    work.Add([] {},
             [&finished, i] {
               finished.push_back(i);
               if (i == 3) throw std::runtime_error("refused");
             });
  }
  EXPECT_THROW(work.FinishAll(), std::runtime_error);
  work.FinishAll();
  EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3}));
}

TEST(OrderedWork, JobsNeverFinishedAreDroppedWithTheWork) {
  int finished = 0;
  {
    TOrderedWork work(2, 16);
    for (int i = 0; i < 10; ++i) work.Add([] {}, [&] { ++finished; });
  }
  EXPECT_EQ(finished, 0);
}

}  // namespace
