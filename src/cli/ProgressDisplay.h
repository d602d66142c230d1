// Progress on standard error: a redrawn bar on a terminal, plain lines in a log, nothing when quiet.
#pragma once

#include <QString>

#include <cstdio>

class TProgressDisplay {
 public:
  enum class TMode { pmQuiet, pmPlain, pmTerminal };

  TProgressDisplay(TMode mode, std::FILE* out);
  static TMode ModeFor(bool quiet, std::FILE* out);  // a terminal gets the bar

  // total 0 means unknown (the enumeration counts up).
  void Progress(const QString& phase, int done, int total);
  void Status(const QString& text);
  void Finish();  // ends a bar line so later output starts on a fresh line

 private:
  void Write(const QString& text);

  TMode FMode;
  std::FILE* FOut;
  QString FPhase;
  int FLastTenth = -1;
  bool FBarShown = false;
};
