#include "cli/ProgressDisplay.h"

#include <QStringList>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kFallbackWidth = 80;
constexpr int kMinBarWidth = 10;
constexpr int64_t kMinMeasureMs = 500;  // a rate from less than this says nothing yet

QString Duration(int64_t seconds) {
  const auto twoDigits = [](int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); };
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds / 60 % 60;
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(minutes), twoDigits(seconds % 60));
  return QStringLiteral("%1:%2").arg(minutes).arg(twoDigits(seconds % 60));
}

// Items a second over the whole phase; negative while there is too little to measure (a phase that ended
// sooner is measured over the time it took).
double Rate(const TProgressSample& sample) {
  const bool ended = sample.Total > 0 && sample.Done >= sample.Total;
  if (sample.Done <= 0 || sample.ElapsedMs <= 0 || (sample.ElapsedMs < kMinMeasureMs && !ended)) return -1;
  return sample.Done * 1000.0 / double(sample.ElapsedMs);
}

QString RateText(double rate) {
  if (rate < 0) return QStringLiteral("--/с");
  return QStringLiteral("%1/с").arg(rate < 10 ? QString::number(rate, 'f', 1)
                                              : QString::number(qint64(rate + 0.5)));
}

QString TimeLeftText(const TProgressSample& sample, double rate) {
  if (rate <= 0) return QStringLiteral("осталось --:--");
  const double seconds = (sample.Total - sample.Done) / rate;
  return QStringLiteral("осталось ") + Duration(int64_t(seconds + 0.5));
}

QString Bar(int done, int total, int width) {
  const int filled = static_cast<int>(int64_t(done) * width / total);
  return QStringLiteral(" [%1%2]").arg(QString(filled, u'#'), QString(width - filled, u'.'));
}

}  // namespace

QString ProgressLine(const TProgressSample& sample, int width) {
  const int room = width - 1;
  const double rate = Rate(sample);
  if (sample.Total <= 0) {
    const QString line = QStringLiteral("%1: %2").arg(sample.Phase).arg(sample.Done);
    const QString withRate = line + u' ' + RateText(rate);
    return (withRate.size() <= room ? withRate : line).left(room);
  }
  const int done = std::clamp(sample.Done, 0, sample.Total);
  const QString head = QStringLiteral("%1 %2%").arg(sample.Phase).arg(int64_t(done) * 100 / sample.Total, 3);
  const QString counts = QStringLiteral(" %1/%2").arg(done).arg(sample.Total);
  // Parts in the order they are given up when the line does not fit: the bar, time left, the rate.
  const QStringList tails{counts + u' ' + RateText(rate) + u' ' + TimeLeftText(sample, rate),
                          counts + u' ' + RateText(rate), counts};
  for (const QString& tail : tails) {
    const int barWidth = room - int(head.size() + tail.size()) - 3;
    if (barWidth >= kMinBarWidth) return head + Bar(done, sample.Total, barWidth) + tail;
    if (head.size() + tail.size() <= room) return head + tail;
  }
  return (head + counts).left(room);
}

TTerminal TTerminal::Of(std::FILE* out) {
  const int fd = ::fileno(out);
  return TTerminal{[fd] {
                     winsize size{};
                     if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return int(size.ws_col);
                     return kFallbackWidth;
                   },
                   [] {
                     return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
                   }};
}

TProgressDisplay::TProgressDisplay(TMode mode, std::FILE* out)
    : TProgressDisplay(mode, out, TTerminal::Of(out)) {}

TProgressDisplay::TProgressDisplay(TMode mode, std::FILE* out, TTerminal terminal)
    : FMode(mode), FOut(out), FTerminal(std::move(terminal)) {}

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
  const bool newPhase = phase != FPhase;
  if (newPhase) {
    Finish();
    FPhase = phase;
    FLastTenth = -1;
  }
  if (FMode == TMode::pmPlain) {
    ShowPlain(phase, done, total);
    return;
  }
  const int64_t now = FTerminal.ClockMs();
  if (newPhase) FPhaseStartMs = now;
  FSample = TProgressSample{phase, done, total, now - FPhaseStartMs};
  FPending = true;
  // Redrawing for every item would cost more than the work on a fast run and flicker; the last state of a
  // phase is always drawn, here or by Finish.
  if (newPhase || (total > 0 && done >= total) || now - FLastDrawMs >= kRedrawIntervalMs) Redraw();
}

void TProgressDisplay::ShowPlain(const QString& phase, int done, int total) {
  // A log gets one line per tenth of the work, not one per item.
  const int tenth = total > 0 ? done * 10 / total : -1;
  if (total <= 0 || tenth == FLastTenth) return;
  FLastTenth = tenth;
  Write(QStringLiteral("%1: %2/%3\n").arg(phase).arg(done).arg(total));
}

void TProgressDisplay::Redraw() {
  FLastDrawMs = FSample.ElapsedMs + FPhaseStartMs;
  Write(u'\r' + ProgressLine(FSample, FTerminal.Width()) + QStringLiteral("\x1b[K"));
  FBarShown = true;
  FPending = false;
}

void TProgressDisplay::Status(const QString& text) {
  if (FMode == TMode::pmQuiet) return;
  if (!FBarShown) {
    Write(text + u'\n');
    return;
  }
  // The text takes the bar's line and the bar moves below it, so one bar stays at the bottom.
  Write(QStringLiteral("\r\x1b[K") + text + u'\n');
  Redraw();
}

void TProgressDisplay::Finish() {
  if (FPending) Redraw();
  if (!FBarShown) return;
  Write(QStringLiteral("\n"));
  FBarShown = false;
}
