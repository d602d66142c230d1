// Work spread over a few threads and finished in the order it was added. Each job's work runs on a worker
// thread; its finish runs on the thread that adds the jobs, strictly in the order they were added, so that
// everything a user sees happens in that order. Finishing happens only inside FinishDue and FinishAll, so
// that a failure raised by a finish never surfaces from Add; the adding thread calls FinishDue between its
// steps, which keeps at most `depth` jobs and at most about `weight` units (bytes, say) of them unfinished,
// so that memory stays flat however far it could run ahead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TOrderedWork {
 public:
  // Runs on a worker; must not throw (a job keeps its own failure for its finish).
  using TWork = std::function<void()>;
  // Runs on the adding thread. An exception leaves the call that ran it, and every job after it is dropped
  // unfinished, as if the work had stopped there.
  using TFinish = std::function<void()>;

  // With no workers each job's work runs at once on the adding thread.
  TOrderedWork(int workers, int depth, size_t weight = SIZE_MAX);
  ~TOrderedWork();  // drops the unfinished jobs, waiting for work already running
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;

  // An empty work makes a job that only keeps its place in the order.
  void Add(TWork work, TFinish finish, size_t weight = 0);
  // Finishes, in order, the jobs whose work is done, waiting for the oldest only while `depth` or more
  // jobs, or more than the weight given at construction, are unfinished.
  void FinishDue();
  // Waits for every job and finishes them in order.
  void FinishAll();
  // Drops every unfinished job without finishing it, after the work already running has ended.
  void Drop();

  // Workers for this machine: one per processor, at least one.
  static int DefaultWorkers();

 private:
  struct TJob {
    TWork Work;
    TFinish Finish;
    size_t Weight = 0;
    bool Done = false;
  };
  void Serve();
  bool Overfull();
  // Finishes the oldest job; false when it is not done and wait is false.
  bool FinishOldest(bool wait);

  const size_t FDepth;
  const size_t FWeight;
  size_t FUnfinishedWeight = 0;
  std::mutex FMutex;
  std::condition_variable FWorkAdded;
  std::condition_variable FWorkDone;
  std::deque<std::shared_ptr<TJob>> FUnfinished;  // in the order added
  std::deque<std::shared_ptr<TJob>> FWaiting;     // work not yet taken by a worker
  int FRunning = 0;
  bool FStopping = false;
  std::vector<std::thread> FWorkers;
};
