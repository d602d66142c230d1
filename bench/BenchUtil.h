// What the benchmark programs share: the best of several timed runs, and one row of a table of times.
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

// Milliseconds of the fastest of `runs` runs of work, prepare running untimed before each; the fastest is
// the one least disturbed by the rest of a shared machine.
inline double BestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    prepare();
    QElapsedTimer timer;
    timer.start();
    work();
    best = std::min(best, timer.nsecsElapsed() / 1e6);
  }
  return best;
}

inline double BestOf(int runs, const std::function<void()>& work) {
  return BestOf(
      runs, [] {}, work);
}

// One step of a table: its name in a column nameWidth wide, its time, its speed over mb megabytes, and its
// time as a multiple of reference (milliseconds).
inline void Row(int nameWidth, const char* what, double ms, double mb, double reference) {
  std::printf("%-*s %9.1f ms %8.1f MB/s %8.2fx\n", nameWidth, what, ms, mb / (ms / 1000), ms / reference);
}
