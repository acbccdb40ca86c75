/*
 * Counts time as an offset from a stored epoch: one method subtracts the epoch from a reading, the
 * other adds it back to get the instant to sleep until.
 */
#include "core-client/relay/core_relay_clock.h"

#include "core-client/protocol_error/local_core_error.h"

#include <chrono>
#include <limits>

namespace pelko {

CoreRelayClock CoreRelayClock::continuous(async::Clock& clock) {
    // Both lambdas hold `clock` by reference, so it must outlive this object and its copies.
    return CoreRelayClock{clock.now(), [&clock] { return clock.now(); },
                          [&clock](async::Clock::TimePoint at) { return clock.sleepUntil(at); }};
}

std::uint64_t CoreRelayClock::elapsedNanoseconds() const {
    const auto elapsed = read() - epoch;
    // A negative count would wrap in the unsigned cast below, -1 becoming 2^64 - 1; a reading
    // equal to the epoch gives 0.
    if (elapsed < async::Clock::Duration::zero())
        throw LocalCoreError::invalidEnvelope();
    return static_cast<std::uint64_t>(elapsed.count());
}

async::Awaitable<void> CoreRelayClock::waitUntil(std::uint64_t nanoseconds) const {
    // An instant past the clock's range is never reached: it waits as long as the range allows.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto offset =
        async::Clock::Duration(static_cast<std::int64_t>(std::min(nanoseconds, kMax)));
    // Comparing with the room left after the epoch keeps `epoch + offset` from overflowing.
    const auto room = async::Clock::TimePoint::max() - epoch;
    co_await sleepUntil(offset > room ? async::Clock::TimePoint::max() : epoch + offset);
}

} // namespace pelko
