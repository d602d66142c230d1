#include "common/Clock.h"

#include <atomic>
#include <limits>

namespace {

constexpr qint64 kRealClock = std::numeric_limits<qint64>::min();
// Milliseconds since the epoch; read from the conversion's worker threads.
std::atomic<qint64> fixedAt{kRealClock};

}  // namespace

QDateTime CurrentDateTime() {
  const qint64 at = fixedAt.load(std::memory_order_relaxed);
  return at == kRealClock ? QDateTime::currentDateTime() : QDateTime::fromMSecsSinceEpoch(at);
}

void FixClockForTesting(const QDateTime& at) {
  fixedAt.store(at.isValid() ? at.toMSecsSinceEpoch() : kRealClock, std::memory_order_relaxed);
}
