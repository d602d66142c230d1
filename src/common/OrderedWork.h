// Work spread over a few threads and finished in the order it was added. Each job's work runs on a worker
// thread; its finish runs on the thread that adds the jobs, strictly in the order they were added, so that
// everything a user sees happens in that order. Finishing happens only inside FinishDue and FinishAll, so
// that a failure raised by a finish never surfaces from Add; the adding thread calls FinishDue between its
// steps, which keeps at most `depth` jobs unfinished and memory flat however far it could run ahead.
#pragma once

#include <condition_variable>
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
  TOrderedWork(int workers, int depth);
  ~TOrderedWork();  // drops the unfinished jobs, waiting for work already running
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;

  // An empty work makes a job that only keeps its place in the order.
  void Add(TWork work, TFinish finish);
  // Finishes, in order, the jobs whose work is done, waiting for the oldest only while `depth` or more
  // jobs are unfinished.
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
    bool Done = false;
  };
  void Serve();
  size_t Unfinished();
  // Finishes the oldest job; false when it is not done and wait is false.
  bool FinishOldest(bool wait);

  const size_t FDepth;
  std::mutex FMutex;
  std::condition_variable FWorkAdded;
  std::condition_variable FWorkDone;
  std::deque<std::shared_ptr<TJob>> FUnfinished;  // in the order added
  std::deque<std::shared_ptr<TJob>> FWaiting;     // work not yet taken by a worker
  int FRunning = 0;
  bool FStopping = false;
  std::vector<std::thread> FWorkers;
};
