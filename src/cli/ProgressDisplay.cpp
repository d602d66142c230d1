#include "cli/ProgressDisplay.h"

#include <unistd.h>

namespace {
constexpr int kBarWidth = 30;
}

TProgressDisplay::TProgressDisplay(TMode mode, std::FILE* out) : FMode(mode), FOut(out) {}

TProgressDisplay::TMode TProgressDisplay::ModeFor(bool quiet, std::FILE* out) {
  if (quiet) return TMode::pmQuiet;
  return ::isatty(::fileno(out)) ? TMode::pmTerminal : TMode::pmPlain;
}

void TProgressDisplay::Write(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), FOut);
  std::fflush(FOut);
}

void TProgressDisplay::Progress(const QString& phase, int done, int total) {
  if (FMode == TMode::pmQuiet) return;
  if (phase != FPhase) {
    Finish();
    FPhase = phase;
    FLastTenth = -1;
  }
  if (FMode == TMode::pmPlain) {
    // A log gets one line per tenth of the work, not one per item.
    const int tenth = total > 0 ? done * 10 / total : -1;
    if (total <= 0 || tenth == FLastTenth) return;
    FLastTenth = tenth;
    Write(QStringLiteral("%1: %2/%3\n").arg(phase).arg(done).arg(total));
    return;
  }
  QString line;
  if (total > 0) {
    const int filled = static_cast<int>(qint64(done) * kBarWidth / total);
    line = QStringLiteral("\r%1 [%2%3] %4/%5")
               .arg(phase, QString(filled, u'#'), QString(kBarWidth - filled, u'.'))
               .arg(done)
               .arg(total);
  } else {
    line = QStringLiteral("\r%1: %2").arg(phase).arg(done);
  }
  Write(line + QStringLiteral("\x1b[K"));
  FBarShown = true;
}

void TProgressDisplay::Status(const QString& text) {
  if (FMode == TMode::pmQuiet) return;
  Finish();
  Write(text + u'\n');
}

void TProgressDisplay::Finish() {
  if (!FBarShown) return;
  Write(QStringLiteral("\n"));
  FBarShown = false;
}
