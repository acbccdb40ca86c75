#pragma once

// The clock of a relay hub: nanoseconds since the hub began, on a clock that keeps counting
// while the computer sleeps (the boot clock), in which the hub's pacing and batches are timed.
//
//   CoreRelayClock clock = CoreRelayClock::continuous();     // tests: over a VirtualClock
//   std::uint64_t now = clock.elapsedNanoseconds();          // invalidEnvelope before the epoch
//   co_await clock.waitUntil(now + 50'000'000);

#include "core/async/clock.h"

#include <cstdint>
#include <functional>

namespace pelko {

struct CoreRelayClock {
    async::Clock::TimePoint epoch;
    std::function<async::Clock::TimePoint()> read;
    // Sleeps until an instant of `read`'s clock.
    std::function<async::Awaitable<void>(async::Clock::TimePoint)> sleepUntil;

    // Time zero is now on `clock`.
    static CoreRelayClock continuous(async::Clock& clock = async::BootClock::shared());

    // LocalCoreError invalidEnvelope when `read` is before the epoch.
    std::uint64_t elapsedNanoseconds() const;
    // Returns once `elapsedNanoseconds()` has reached `nanoseconds`.
    async::Awaitable<void> waitUntil(std::uint64_t nanoseconds) const;
};

} // namespace pelko
