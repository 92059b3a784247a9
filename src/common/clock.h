// A source of the current time that tests can replace.
#ifndef MORVIX_COMMON_CLOCK_H_
#define MORVIX_COMMON_CLOCK_H_

#include <atomic>
#include <chrono>

namespace morvix {

using TimePoint = std::chrono::time_point<std::chrono::system_clock,
                                          std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

// The wall clock.
const Clock& SystemClock();

// A clock that stands still until the test moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{}) : now_(start) {}
  TimePoint Now() const override { return now_.load(); }
  void Set(TimePoint t) { now_.store(t); }
  void Advance(std::chrono::nanoseconds d) { now_.store(now_.load() + d); }

 private:
  std::atomic<TimePoint> now_;
};

}  // namespace morvix

#endif  // MORVIX_COMMON_CLOCK_H_
