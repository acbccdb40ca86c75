/*
 * Checks the conversion of a clock's time to whole milliseconds at exact virtual times, and that
 * real readings do not go backwards.
 */
#include "core/async/clock.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;

TEST(CoreUptimeMilliseconds, WholeMillisecondsOfTheSteadyClock) {
    async::VirtualClock clock(async::Clock::TimePoint(1h));
    EXPECT_EQ(coreUptimeMilliseconds(clock), 3'600'000u);
    // One nanosecond short of a millisecond.
    clock.advance(999'999ns);
    EXPECT_EQ(coreUptimeMilliseconds(clock), 3'600'000u); // rounded down
    clock.advance(1ns);
    EXPECT_EQ(coreUptimeMilliseconds(clock), 3'600'001u);

    const auto first = coreUptimeMilliseconds();
    EXPECT_GE(coreUptimeMilliseconds(), first);
}

} // namespace
} // namespace pelko
