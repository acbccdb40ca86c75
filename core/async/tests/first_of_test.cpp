/*
 * Races two coroutines through firstOf on a virtual clock, so hours pass by a call and each ending
 * is repeatable. Race holds what a round shares: start launches the race and polls until the sides
 * sleep, advance moves the clock and polls again, and the signal cancels the whole race from
 * outside. The sides write their endings to a log and the race writes its own to outcome, while
 * sleeperCount shows whether a loser left a sleep behind.
 */
#include "core/async/clock.h"
#include "core/async/first_of.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace pelko::async {
namespace {

struct Race {
    asio::io_context io;
    VirtualClock clock;
    std::string log;
    // Empty while the race still runs, which the tests print as "running".
    std::optional<std::string> outcome;
    asio::cancellation_signal signal;

    // Sleeps `hours` on the virtual clock, then ends with `value` or, when `fails`, an error.
    Awaitable<int> side(std::string name, int hours, int value, bool fails = false) {
        try {
            co_await clock.sleep(std::chrono::hours(hours));
        } catch (const Cancelled&) {
            log += name + " cancelled;";
            // Rethrown so that the side ends as cancelled instead of going on to the value below.
            throw;
        }
        // Logged before the failure is thrown, so a failing side also counts as "ended".
        log += name + " ended;";
        if (fails)
            throw std::runtime_error(name + " failed");
        co_return value;
    }

    void start(Awaitable<int> race) {
        // The awaitable can only be moved, hence the mutable lambda that owns it; co_spawn keeps
        // the lambda for as long as its coroutine runs.
        auto run = [this, race = std::move(race)]() mutable -> Awaitable<void> {
            try {
                outcome = std::to_string(co_await std::move(race));
            } catch (const Cancelled&) {
                outcome = "cancelled";
            } catch (const std::exception& e) {
                outcome = e.what();
            }
        };
        asio::co_spawn(io, std::move(run),
                       asio::bind_cancellation_slot(signal.slot(), asio::detached));
        settle();
    }

    void settle() {
        // An io_context that ran out of work stays stopped, and poll() would then return without
        // running anything.
        io.restart();
        io.poll();
    }
    void advance(int hours) {
        clock.advance(std::chrono::hours(hours));
        settle();
    }
};

TEST(FirstOf, TheFirstToEndWinsAndTheOtherIsCancelledBeforeItReturns) {
    struct Case {
        int hoursA, hoursB;
        bool aFails, bFails;
        std::string outcome, log;
    };
    // In the second row b wakes at hour 1 while a has an hour left: b logs its end, a is
    // cancelled, and the outcome is b's value 2.
    const Case cases[] = {
        {1, 2, false, false, "1", "a ended;b cancelled;"},
        {2, 1, false, false, "2", "b ended;a cancelled;"},
        // A failure wins as a value would: it does not wait out the other side.
        {1, 2, true, false, "a failed", "a ended;b cancelled;"},
        {2, 1, false, true, "b failed", "b ended;a cancelled;"},
    };
    for (const auto& c : cases) {
        Race race;
        race.start(
            firstOf(race.side("a", c.hoursA, 1, c.aFails), race.side("b", c.hoursB, 2, c.bFails)));
        EXPECT_FALSE(race.outcome);
        race.advance(1);
        EXPECT_EQ(race.outcome.value_or("running"), c.outcome);
        EXPECT_EQ(race.log, c.log);
        EXPECT_EQ(race.clock.sleeperCount(), 0u);
    }
}

TEST(FirstOf, TheCallersCancellationReachesBoth) {
    Race race;
    race.start(firstOf(race.side("a", 1, 1), race.side("b", 2, 2)));
    // The clock has not moved, so neither sleep is due and both sides can end only through the
    // cancellation.
    race.signal.emit(asio::cancellation_type::all);
    race.settle();
    EXPECT_EQ(race.outcome.value_or("running"), "cancelled");
    // Searched for separately, since the order in which the two sides are cancelled is left open.
    EXPECT_NE(race.log.find("a cancelled;"), std::string::npos) << race.log;
    EXPECT_NE(race.log.find("b cancelled;"), std::string::npos) << race.log;
    EXPECT_EQ(race.clock.sleeperCount(), 0u);
}

TEST(FirstOf, VoidSidesEndWithTheFirstOutcome) {
    asio::io_context io;
    VirtualClock clock;
    std::string outcome = "running";
    auto quick = []() -> Awaitable<void> {
        throw std::runtime_error("quick failed");
        co_return;
    };
    auto slow = [&]() -> Awaitable<void> { co_await clock.sleep(std::chrono::hours(1)); };
    auto run = [&]() -> Awaitable<void> {
        try {
            // The failing side is passed second: the winner is the one that ends first, not the
            // first argument. The clock never advances, so slow can leave its sleep only by being
            // cancelled.
            co_await firstOf(slow(), quick());
            outcome = "done";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
    };
    asio::co_spawn(io, run, asio::detached);
    io.poll();
    EXPECT_EQ(outcome, "quick failed");
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

} // namespace
} // namespace pelko::async
