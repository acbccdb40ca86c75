/*
 * Drives a TaskGroup by hand on one io_context, with a VirtualClock in place of real time, so a
 * test decides when tasks run, sleep and end. The tests alternate between an action, such as a
 * spawn, a cancel, a close or a clock advance, and settle(), which runs the handlers that the
 * action made ready. A wait on ended() sits in a detached coroutine that sets a flag when it
 * returns, so a test can see that the wait is still going on without blocking itself. The
 * coroutines write to locals of the test by reference, so these must outlive the last settle().
 */
#include "core/async/clock.h"
#include "core/async/task_group.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace pelko::async {
namespace {

// Runs what is ready on `io` until nothing is.
void settle(asio::io_context& io) {
    // A poll that runs out of work leaves the context stopped, and a stopped context runs nothing,
    // so a second settle() would do nothing without this.
    io.restart();
    // Unlike run(), poll() does not block, so a task asleep on the virtual clock cannot hang the
    // test.
    io.poll();
}

// The pointer must not be null, as rethrowing a null one is undefined, and it must hold a
// std::exception, as anything else passes through the catch.
std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(TaskGroup, CancelAllEndsEveryRunningTaskAndEndedWaitsForThem) {
    asio::io_context io;
    VirtualClock clock;
    TaskGroup group;
    int cancelled = 0;
    auto sleeper = [&]() -> Awaitable<void> {
        try {
            co_await clock.sleep(std::chrono::hours(1));
        } catch (const Cancelled&) {
            ++cancelled;
            // Without the rethrow the task would end normally, and the check on takeFailures()
            // below would not show that cancellations are left out of the failures.
            throw;
        }
    };
    for (int i = 0; i < 3; ++i)
        group.spawn(io.get_executor(), emptyContext(), sleeper);
    // Brings the three tasks into their sleep, so that the cancel below meets waiting tasks.
    settle(io);
    EXPECT_EQ(group.size(), 3u);

    bool ended = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await group.ended();
            ended = true;
        },
        asio::detached);
    settle(io);
    // The clock is not advanced in this test, so only a cancellation can end the sleeps and with
    // them this wait.
    EXPECT_FALSE(ended);

    group.cancelAll();
    settle(io);
    EXPECT_TRUE(ended);
    EXPECT_EQ(cancelled, 3);
    EXPECT_TRUE(group.empty());
    // A cancelled sleep must also take its entry out of the clock.
    EXPECT_EQ(clock.sleeperCount(), 0u);
    // Cancellations are the group's own doing: none is a failure.
    EXPECT_TRUE(group.takeFailures().empty());
}

TEST(TaskGroup, EndedWaitsForTasksThatJoinWhileItWaitsAndForAddedHandles) {
    asio::io_context io;
    VirtualClock clock;
    TaskGroup group;
    std::string order;
    // The returned closure owns its hours and name but shares the clock and the string, so `order`
    // records the sequence in which the sleeps end.
    auto sleep = [&](int hours, std::string name) {
        return [&clock, &order, hours, name]() -> Awaitable<void> {
            co_await clock.sleep(std::chrono::hours(hours));
            order += name;
        };
    };
    // The closures are named because a lambda coroutine reads its captures through the closure
    // object, which therefore has to outlive the coroutine.
    auto first = sleep(1, "a");
    group.spawn(io.get_executor(), emptyContext(), first);
    bool ended = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await group.ended();
            ended = true;
        },
        asio::detached);
    settle(io);

    // A task started elsewhere and handed over, and one spawned from a coroutine.
    auto second = sleep(3, "c");
    // By now ended() is already waiting, and it began when the first task was the only member.
    group.add(spawnTask(io.get_executor(), emptyContext(), second));
    auto third = sleep(2, "b");
    asio::co_spawn(
        io, [&]() -> Awaitable<void> { co_await group.spawn(io.get_executor(), third); },
        asio::detached);
    // An empty handle has no task behind it; the size of 3 below shows that it is not counted.
    group.add(TaskHandle<void>());
    settle(io);
    EXPECT_EQ(group.size(), 3u);

    // The sleeps all begin at the same virtual time, so hour 1 ends "a", hour 2 "b" and hour 3
    // "c". The check comes before the advance: in rounds 2 and 3 it shows that the wait outlasts
    // "a", the one task it began with, and then "b".
    for (int hour = 1; hour <= 3; ++hour) {
        EXPECT_FALSE(ended) << hour;
        clock.advance(std::chrono::hours(1));
        settle(io);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(order, "abc");
}

TEST(TaskGroup, ATaskThatEndsWhileOthersRunLeavesTheGroup) {
    asio::io_context io;
    VirtualClock clock;
    TaskGroup group;
    auto quick = []() -> Awaitable<int> { co_return 4; };
    auto slow = [&]() -> Awaitable<void> { co_await clock.sleep(std::chrono::hours(1)); };
    auto quickTask = group.spawn(io.get_executor(), emptyContext(), quick);
    auto slowTask = group.spawn(io.get_executor(), emptyContext(), slow);
    settle(io);
    EXPECT_TRUE(quickTask.isDone());
    // Two tasks were spawned and the quick one has ended, so only the sleeper still counts.
    EXPECT_EQ(group.size(), 1u);
    // The ended task's handle still gives its result.
    int value = 0;
    asio::co_spawn(
        io, [&]() -> Awaitable<void> { value = co_await quickTask.result(); }, asio::detached);
    settle(io);
    EXPECT_EQ(value, 4);

    bool ended = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await group.ended();
            ended = true;
        },
        asio::detached);
    settle(io);
    EXPECT_FALSE(ended);
    clock.advance(std::chrono::hours(1));
    settle(io);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(slowTask.isDone());
}

TEST(TaskGroup, FailuresAreKeptUntilTakenOnce) {
    asio::io_context io;
    VirtualClock clock;
    TaskGroup group;
    auto failing = [](std::string text) {
        return [text]() -> Awaitable<void> {
            // The co_return after this is never reached, but it makes the lambda a coroutine, so
            // the error is raised inside the task and not by the call that creates it.
            throw std::runtime_error(text);
            co_return;
        };
    };
    auto firstFailure = failing("first");
    auto secondFailure = failing("second");
    auto sleeper = [&]() -> Awaitable<void> { co_await clock.sleep(std::chrono::hours(1)); };
    group.spawn(io.get_executor(), emptyContext(), firstFailure);
    group.spawn(io.get_executor(), emptyContext(), sleeper);
    // Lets the first task fail before the second joins, which fixes the order of the two errors
    // checked below.
    settle(io);
    // A task that joins later prunes the failed one; its error stays in the group.
    group.spawn(io.get_executor(), emptyContext(), secondFailure);
    // Nothing has settled since the second spawn, yet that task must still fail with its own
    // error: its body has no wait at which a cancellation could surface. The sleeper is the one
    // that ends cancelled, and it must not add a third failure.
    group.cancelAll();
    settle(io);
    asio::co_spawn(io, group.ended(), asio::detached);
    settle(io);

    const auto failures = group.takeFailures();
    // An assertion that stops the test, because the next lines index into the vector.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(messageOf(failures[0]), "first");
    EXPECT_EQ(messageOf(failures[1]), "second");
    EXPECT_TRUE(group.takeFailures().empty());
}

TEST(TaskGroup, ACancelledWaitReturnsAndLeavesTheTasksRunning) {
    asio::io_context io;
    VirtualClock clock;
    TaskGroup group;
    auto sleeper = [&]() -> Awaitable<void> { co_await clock.sleep(std::chrono::hours(1)); };
    auto task = group.spawn(io.get_executor(), emptyContext(), sleeper);
    // Lives outside the coroutine because the test emits through it while the coroutine waits.
    asio::cancellation_signal signal;
    bool returned = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await group.ended();
            returned = true;
        },
        asio::bind_cancellation_slot(signal.slot(), asio::detached));
    settle(io);
    // Asio coroutines react by default to terminal cancellation, which `all` includes.
    signal.emit(asio::cancellation_type::all);
    settle(io);
    // The flag is set after the await, so it also shows that ended() returned normally and did not
    // throw.
    EXPECT_TRUE(returned);
    EXPECT_FALSE(task.isDone());
    EXPECT_EQ(group.size(), 1u);
    // Ends the sleeper, and shows that the group can still cancel it after the abandoned wait.
    group.cancelAll();
    settle(io);
    EXPECT_TRUE(task.isDone());
}

TEST(TaskGroup, CloseCancelsTheRunningAndRefusesLaterTasks) {
    asio::io_context io;
    VirtualClock clock;
    TaskGroup group;
    int cancelled = 0;
    auto sleeper = [&]() -> Awaitable<void> {
        try {
            co_await clock.sleep(std::chrono::hours(1));
        } catch (const Cancelled&) {
            ++cancelled;
            throw;
        }
    };
    const auto first = group.spawnUnlessClosed(io.get_executor(), emptyContext(), sleeper);
    ASSERT_TRUE(first);
    settle(io);
    EXPECT_EQ(group.size(), 1u);
    EXPECT_FALSE(group.isClosed());

    bool ended = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await group.ended();
            ended = true;
        },
        asio::detached);
    settle(io);
    EXPECT_FALSE(ended);

    group.close();
    EXPECT_TRUE(group.isClosed());
    bool ran = false;
    auto refused = [&]() -> Awaitable<void> {
        ran = true;
        co_return;
    };
    EXPECT_FALSE(group.spawnUnlessClosed(io.get_executor(), emptyContext(), refused));
    // One settle serves two checks: it delivers the cancellation to the sleeper, and it would give
    // a wrongly accepted task the chance to set `ran`.
    settle(io);
    EXPECT_TRUE(ended);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(ran) << "a refused task never starts";
    EXPECT_TRUE(group.empty());
    EXPECT_TRUE(group.takeFailures().empty());
}

// A close that comes while a task is being started (here: from the task's own first step, which
// the executor may run inside the start) still cancels that task, and the group waits for it.
TEST(TaskGroup, ACloseWhileATaskStartsCancelsIt) {
    asio::io_context io;
    VirtualClock clock;
    TaskGroup group;
    bool sawCancellation = false;
    auto closing = [&]() -> Awaitable<void> {
        // Runs before the task has reached any wait, so the cancellation has to be remembered
        // until the sleep below, or has to reach the task once it sleeps.
        group.close();
        try {
            co_await clock.sleep(std::chrono::hours(1));
        } catch (const Cancelled&) {
            sawCancellation = true;
        }
    };
    bool ended = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            const auto task = group.spawnUnlessClosed(io.get_executor(), emptyContext(), closing);
            // The start counts as accepted, since the group was still open when it was asked.
            EXPECT_TRUE(task);
            co_await group.ended();
            ended = true;
        },
        asio::detached);
    settle(io);
    EXPECT_TRUE(sawCancellation);
    // Nobody advances the clock, so the wait could only end through the cancelled sleep.
    EXPECT_TRUE(ended);
    EXPECT_TRUE(group.empty());
}

} // namespace
} // namespace pelko::async
