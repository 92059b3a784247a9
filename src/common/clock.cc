/*
 * Gives the system clock's time in nanoseconds.
 */
#include "common/clock.h"

namespace morvix {
namespace {

class WallClock final : public Clock {
 public:
  TimePoint Now() const override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now());
  }
};

}  // namespace

const Clock& SystemClock() {
  // Never deleted, so it stays usable while other statics are destroyed.
  static const WallClock* clock = new WallClock();
  return *clock;
}

}  // namespace morvix
