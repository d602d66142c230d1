/*
 * Each job enters FUnfinished in the order added, and also FWaiting when it has work and workers
 * exist. Workers pop FWaiting under FMutex, run the work unlocked and then set Done. The adding
 * thread pops only the front of FUnfinished, so finishes run in add order. FRunning counts work in
 * progress, so that Drop can wait for it before discarding jobs.
 */
#include "common/OrderedWork.h"

#include <algorithm>

TOrderedWork::TOrderedWork(int workers, int depth, size_t weight)
    : FDepth(size_t(std::max(1, depth))), FWeight(weight) {
  for (int i = 0; i < workers; ++i) FWorkers.emplace_back([this] { Serve(); });
}

TOrderedWork::~TOrderedWork() {
  Drop();
  {
    const std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWorkAdded.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
}

int TOrderedWork::DefaultWorkers() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void TOrderedWork::Serve() {
  std::unique_lock lock(FMutex);
  for (;;) {
    // Stopping wins over queued work, so jobs still waiting at shutdown never run.
    FWorkAdded.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
    if (FStopping) return;
    const std::shared_ptr<TJob> job = std::move(FWaiting.front());
    FWaiting.pop_front();
    ++FRunning;
    lock.unlock();
    job->Work();
    lock.lock();
    job->Done = true;
    --FRunning;
    FWorkDone.notify_all();
  }
}

void TOrderedWork::Add(TWork work, TFinish finish, size_t weight) {
  auto job = std::make_shared<TJob>(TJob{std::move(work), std::move(finish), weight});
  // With no workers, or with an empty work, the job is done at once and is queued only for its
  // finish.
  if (!job->Work || FWorkers.empty()) {
    if (job->Work) job->Work();
    job->Done = true;
    const std::lock_guard lock(FMutex);
    FUnfinishedWeight += weight;
    FUnfinished.push_back(std::move(job));
  } else {
    {
      const std::lock_guard lock(FMutex);
      FUnfinishedWeight += weight;
      FUnfinished.push_back(job);
      FWaiting.push_back(std::move(job));
    }
    FWorkAdded.notify_one();
  }
}

void TOrderedWork::FinishDue() {
  // Example: with depth 4 and 4 unfinished jobs, the oldest is waited for and finished, leaving 3;
  // after that, jobs are finished only while the oldest is already done.
  while (FinishOldest(Overfull())) {
  }
}

bool TOrderedWork::Overfull() {
  const std::lock_guard lock(FMutex);
  return FUnfinished.size() >= FDepth || FUnfinishedWeight > FWeight;
}

void TOrderedWork::FinishAll() {
  while (FinishOldest(true)) {
  }
}

bool TOrderedWork::FinishOldest(bool wait) {
  std::shared_ptr<TJob> job;
  {
    std::unique_lock lock(FMutex);
    if (FUnfinished.empty()) return false;
    if (wait) FWorkDone.wait(lock, [this] { return FUnfinished.front()->Done; });
    if (!FUnfinished.front()->Done) return false;
    job = std::move(FUnfinished.front());
    FUnfinished.pop_front();
    FUnfinishedWeight -= job->Weight;
  }
  job->Work = nullptr;  // what it held is no longer needed
  if (!job->Finish) return true;
  try {
    job->Finish();
  } catch (...) {
    // Dropping before the rethrow discards every later job instead of finishing it.
    Drop();
    throw;
  }
  return true;
}

void TOrderedWork::Drop() {
  std::deque<std::shared_ptr<TJob>> dropped;
  {
    std::unique_lock lock(FMutex);
    FWaiting.clear();
    FWorkDone.wait(lock, [this] { return FRunning == 0; });
    dropped.swap(FUnfinished);
    FUnfinishedWeight = 0;
  }
  // The jobs' state is released here, outside the lock.
}
