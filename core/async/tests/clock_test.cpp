/*
 * Checks when sleepers wake on a clock moved by hand, and that the real clocks honour a zero
 * sleep, a cancellation and a minimum duration. With `VirtualClock` each test first polls the
 * io_context so that the coroutines register their sleep, then advances the clock, and then polls
 * or runs again so that the sleepers that are due can resume. Time there passes only through
 * `advance`, so an hour or a year costs no waiting.
 */
#include "core/async/clock.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko::async {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, SleepersResumeInDeadlineOrderWhenDue) {
    asio::io_context io;
    VirtualClock clock;
    auto start = clock.now();
    auto wallStart = clock.wallNow();
    std::vector<int> order;
    for (int ms : {30, 10, 20}) {
        asio::co_spawn(
            io,
            [&, ms]() -> Awaitable<void> {
                co_await clock.sleep(std::chrono::milliseconds(ms));
                order.push_back(ms);
            },
            asio::detached);
    }
    // A sleep is counted from the moment its coroutine reaches it, so all three must have started
    // before the clock moves.
    io.poll();
    EXPECT_EQ(clock.sleeperCount(), 3u);
    clock.advance(15ms);
    io.poll();
    EXPECT_EQ(order, std::vector<int>{10});
    // The clock goes from 15 ms to 30 ms, which makes 20 and 30 due in the same step; they still
    // resume by deadline, although 30 was started first.
    clock.advance(15ms);
    io.run();
    EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(clock.now() - start, 30ms);
    EXPECT_EQ(clock.wallNow() - wallStart, 30ms);
}

TEST(VirtualClock, CancellingOneSleeperLeavesTheOthers) {
    asio::io_context io;
    VirtualClock clock;
    asio::cancellation_signal signal;
    std::vector<std::string> outcome(2);
    for (int i = 0; i < 2; ++i) {
        // `body` goes out of scope with each pass of the loop, but `co_spawn` keeps its own copy,
        // so the captured `i` stays valid.
        auto body = [&, i]() -> Awaitable<void> {
            try {
                co_await clock.sleep(1s);
                outcome[i] = "woke";
            } catch (const Cancelled&) {
                outcome[i] = "cancelled";
            }
        };
        if (i == 0)
            asio::co_spawn(io, body, asio::bind_cancellation_slot(signal.slot(), asio::detached));
        else
            asio::co_spawn(io, body, asio::detached);
    }
    io.poll();
    signal.emit(asio::cancellation_type::all);
    io.poll();
    EXPECT_EQ(outcome[0], "cancelled");
    // The cancelled sleeper is no longer counted, which leaves only the one without a slot.
    EXPECT_EQ(clock.sleeperCount(), 1u);
    clock.advance(1s);
    io.run();
    EXPECT_EQ(outcome[1], "woke");
}

// Sleeping "forever" must not wrap into the past and return at once; the clock itself stops at
// its end instead of overflowing.
TEST(VirtualClock, SleepsBeyondTheClocksEndLastForever) {
    asio::io_context io;
    VirtualClock clock;
    int woken = 0;
    auto forever = [&]() -> Awaitable<void> {
        // Adding this duration to a time past the epoch would overflow, so the deadline has to be
        // capped at the clock's end.
        co_await clock.sleep(Clock::Duration::max());
        ++woken;
    };
    auto untilTheEnd = [&]() -> Awaitable<void> {
        co_await clock.sleepUntil(Clock::TimePoint::max());
        ++woken;
    };
    asio::co_spawn(io, forever, asio::detached);
    asio::co_spawn(io, untilTheEnd, asio::detached);
    io.poll();
    clock.advance(std::chrono::hours(24 * 365));
    io.poll();
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(clock.sleeperCount(), 2u);

    auto wallBefore = clock.wallNow();
    clock.advance(Clock::Duration::max());
    // The clock is already at its end here, so the second step has to leave it there.
    clock.advance(Clock::Duration::max());
    io.run();
    // Even these sleepers wake once the clock reaches its last time point.
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(clock.now(), Clock::TimePoint::max());
    EXPECT_GT(clock.wallNow(), wallBefore);
}

TEST(SystemClock, ZeroSleepReturnsAndTimerCancellationIsCancelled) {
    asio::io_context io;
    std::string outcome;
    asio::cancellation_signal signal;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            // Must be over within the single `poll` below. Otherwise the signal would hit this
            // sleep, which lies outside the `try`, and `outcome` would stay empty.
            co_await SystemClock::shared().sleep(0ms);
            try {
                co_await SystemClock::shared().sleep(1h);
            } catch (const Cancelled&) {
                outcome = "cancelled";
            }
        },
        asio::bind_cancellation_slot(signal.slot(), asio::detached));
    io.poll();
    signal.emit(asio::cancellation_type::all);
    io.run();
    EXPECT_EQ(outcome, "cancelled");
}

} // namespace
} // namespace pelko::async

namespace pelko::async {
namespace {

TEST(BootClock, CountsForwardAndSleepsAtLeastTheDuration) {
    asio::io_context io;
    auto& clock = BootClock::shared();
    // Taken before the sleeper starts, so the measured span covers the whole sleep. Only a lower
    // bound is checked, because a timer may fire late.
    auto before = clock.now();
    auto sleeper = [&]() -> Awaitable<void> {
        co_await clock.sleep(std::chrono::milliseconds(20));
    };
    asio::co_spawn(io, sleeper, asio::detached);
    io.run();
    EXPECT_GE(clock.now() - before, std::chrono::milliseconds(20));
}

} // namespace
} // namespace pelko::async
