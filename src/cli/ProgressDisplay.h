// Progress on standard error: a redrawn bar on a terminal, plain lines in a log, nothing when quiet.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>

// One phase's state as the bar line shows it.
struct TProgressSample {
  QString Phase;
  int Done = 0;
  int Total = 0;          // 0: unknown, the count goes up without a bar
  int64_t ElapsedMs = 0;  // since the phase began
};

// The bar line for a terminal of the given width (as apt or rsync show it): phase, percentage, bar,
// counts, rate and time left; parts that do not fit are dropped, the bar first. Never wider than width - 1,
// so the cursor never wraps to a new line.
QString ProgressLine(const TProgressSample& sample, int width);

// What the terminal display asks of its surroundings; tests give a fixed width and a clock of their own.
struct TTerminal {
  std::function<int()> Width;        // columns
  std::function<int64_t()> ClockMs;  // monotonic milliseconds
  static TTerminal Of(std::FILE* out);
};

class TProgressDisplay {
 public:
  enum class TMode { pmQuiet, pmPlain, pmTerminal };
  static constexpr int64_t kRedrawIntervalMs = 100;  // at most ten redraws a second

  TProgressDisplay(TMode mode, std::FILE* out);
  TProgressDisplay(TMode mode, std::FILE* out, TTerminal terminal);
  static TMode ModeFor(bool quiet, std::FILE* out);  // a terminal gets the bar

  // total 0 means unknown (the enumeration counts up).
  void Progress(const QString& phase, int done, int total);
  void Status(const QString& text);
  void Finish();  // ends a bar line so later output starts on a fresh line

 private:
  void Write(const QString& text);
  void ShowPlain(const QString& phase, int done, int total);
  void Redraw();

  TMode FMode;
  std::FILE* FOut;
  TTerminal FTerminal;
  QString FPhase;
  int FLastTenth = -1;
  TProgressSample FSample;
  int64_t FPhaseStartMs = 0;
  int64_t FLastDrawMs = 0;
  bool FBarShown = false;
  bool FPending = false;  // the sample holds a state the bar does not show yet
};
