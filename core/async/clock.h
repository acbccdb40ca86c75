#pragma once

// The injected clock: every component that waits or stamps time takes a Clock&, so tests run on
// a VirtualClock and never sleep.
//
//   awaitable<void> retry(pelko::async::Clock& clock) {
//       auto started = clock.now();
//       co_await clock.sleep(std::chrono::milliseconds(250));   // Cancelled if cancelled
//   }
//
//   pelko::async::VirtualClock clock;                 // in a test
//   clock.advance(std::chrono::milliseconds(250));    // resumes the sleepers that are due
//
// `now()` is monotonic (steady time); `wallNow()` is calendar time, for stamps stored in records.

#include "core/async/completion.h"
#include "core/async/task_context.h"
#include "core/base/error.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace pelko::async {

class Clock {
  public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;
    // Suspends for `duration` (none when zero or negative) on the caller's executor.
    virtual Awaitable<void> sleep(Duration duration) = 0;
    Awaitable<void> sleepUntil(TimePoint deadline) {
        return sleep(saturatedDifference(deadline, now()));
    }

  protected:
    // `to - from`, pinned to Duration's range.
    static Duration saturatedDifference(TimePoint to, TimePoint from);
};

// The system's steady and calendar clocks; sleeps on an Asio timer.
class SystemClock final : public Clock {
  public:
    TimePoint now() const override;
    WallTime wallNow() const override;
    Awaitable<void> sleep(Duration duration) override;

    static SystemClock& shared();
};

// The boot clock (CLOCK_BOOTTIME): monotonic, and it keeps counting while the computer is
// suspended, so a sleep of a minute ends a minute of real time later even across a suspend.
// Its sleeps are steady timers cut into slices of at most a second that re-read the clock.
// Tests hand a VirtualClock to whatever sleeps on it instead.
class BootClock final : public Clock {
  public:
    TimePoint now() const override;
    WallTime wallNow() const override;
    Awaitable<void> sleep(Duration duration) override;

    static BootClock& shared();
};

// A clock that moves only when told to. Sleepers resume (on their own executors) when advance()
// or set() reaches their deadline, in deadline order; cancelling a sleeper resumes it with
// pelko::Cancelled and leaves the others.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(TimePoint start = TimePoint(std::chrono::hours(1)),
                          WallTime wallStart = WallTime(std::chrono::seconds(1'700'000'000)));
    ~VirtualClock() override;

    TimePoint now() const override;
    WallTime wallNow() const override;
    Awaitable<void> sleep(Duration duration) override;

    void advance(Duration by);
    std::size_t sleeperCount() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace pelko::async

namespace pelko {

// The monotonic clock in whole milliseconds (steady nanoseconds divided by 1,000,000, rounded
// down), on which voice deadlines, reachability and relay timing are computed.
std::uint64_t coreUptimeMilliseconds(const async::Clock& clock = async::SystemClock::shared());

} // namespace pelko
