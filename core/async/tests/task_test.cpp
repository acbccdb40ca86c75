/*
 * Exercises single tasks from spawnTask() to their end: how a handle gives out a value, an error
 * or a cancellation, how ended() differs from result(), and how a task inherits its context. Tasks
 * meant to finish sleep for a millisecond on a real timer, while those meant to be cancelled sleep
 * for an hour, so a lost cancellation shows as a hang or a failed check. Tests that need a task to
 * be still waiting step the context with poll() or run_one(), and the others use run(), which
 * returns when no work is left. One test uses a thread pool, to cancel from a foreign thread.
 */
#include "core/async/clock.h"
#include "core/async/engine.h"
#include "core/async/task.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace pelko::async {
namespace {

// Turns the three ways a task can end into one string: its number, "cancelled" or the error's
// text. It blocks until the context is out of work, so the task must be able to end by itself or
// be cancelled before the call.
std::string outcomeOf(asio::io_context& io, const TaskHandle<int>& task) {
    std::string outcome;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            // Cancelled is caught ahead of the general handler, so a cancellation reads
            // "cancelled" whatever its own text is.
            try {
                outcome = std::to_string(co_await task.result());
            } catch (const Cancelled&) {
                outcome = "cancelled";
            } catch (const std::exception& e) {
                outcome = e.what();
            }
        },
        asio::detached);
    io.run();
    // run() leaves the context stopped; restarting it lets the caller go on with the same one.
    io.restart();
    return outcome;
}

// The parameters are taken by value and so live in the coroutine's frame, which matters because
// the body first runs after the call has returned.
Awaitable<int> sleepy(std::chrono::milliseconds d, int value) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
    co_return value;
}

// The unreachable co_return makes this a coroutine, so the error comes out when the result is
// awaited and not when broken() is called.
Awaitable<int> broken() {
    throw std::runtime_error("broken");
    co_return 0;
}

TEST(TaskHandle, ResultErrorAndCancellation) {
    asio::io_context io;
    auto ok = spawnTask(io.get_executor(), emptyContext(),
                        [] { return sleepy(std::chrono::milliseconds(1), 4); });
    EXPECT_EQ(outcomeOf(io, ok), "4");
    EXPECT_TRUE(ok.isDone());

    auto failing = spawnTask(io.get_executor(), emptyContext(), broken);
    EXPECT_EQ(outcomeOf(io, failing), "broken");

    // A timer aborted by the cancellation surfaces as pelko::Cancelled.
    auto cancelled = spawnTask(io.get_executor(), emptyContext(),
                               [] { return sleepy(std::chrono::hours(1), 1); });
    // Takes the task as far as its timer, so that the cancel aborts a wait in progress. run()
    // would sit here for the full hour.
    io.poll();
    cancelled.cancel();
    cancelled.cancel(); // idempotent
    EXPECT_EQ(outcomeOf(io, cancelled), "cancelled");
}

TEST(TaskHandle, CancelFromAnotherThreadAndManyAwaiters) {
    asio::thread_pool pool(3);
    // Three threads serve the pool; the strand keeps the task's own steps from overlapping.
    Strand strand = makeStrand(pool.get_executor());
    auto task = spawnTask(strand, emptyContext(), [] { return sleepy(std::chrono::hours(1), 1); });
    // Atomic because the awaiters run directly on the pool, where several may add to it at once.
    std::atomic<int> cancelledSeen{0};
    for (int i = 0; i < 5; ++i)
        asio::co_spawn(
            pool,
            [&]() -> Awaitable<void> {
                try {
                    co_await task.result();
                } catch (const Cancelled&) {
                    ++cancelledSeen;
                }
            },
            asio::detached);
    // Nothing orders this cancel against the five awaiters: some may already be waiting and others
    // may ask for the result only afterwards. All five must see the cancellation either way.
    std::thread([&] { task.cancel(); }).join();
    // Waits for the outstanding work, so the count is final and the locals captured by reference
    // are no longer in use.
    pool.join();
    EXPECT_EQ(cancelledSeen.load(), 5);
}

TEST(TaskHandle, VoidTaskAndCooperativeCheck) {
    asio::io_context io;
    int steps = 0;
    auto loop = [&]() -> Awaitable<void> {
        for (;;) {
            ++steps;
            co_await throwIfCancelled();
            auto executor = co_await asio::this_coro::executor;
            // Posting hands the thread back in each round, which lets run_one() return and the
            // test get its turn to cancel.
            co_await asio::post(executor, asio::use_awaitable);
        }
    };
    auto task = spawnTask(io.get_executor(), emptyContext(), loop);
    // Steps by single handlers, because the loop has no end of its own and run() would not return
    // before the cancel.
    io.run_one();
    io.run_one();
    task.cancel();
    bool cancelled = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            try {
                co_await task.result();
            } catch (const Cancelled&) {
                cancelled = true;
            }
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(cancelled);
    // A lower bound only, as the number of rounds depends on how many handlers it takes to start
    // the task.
    EXPECT_GE(steps, 1);
}

// A result that can only be moved and has no default constructor.
struct Ticket {
    explicit Ticket(int n) : number(std::make_unique<int>(n)) {}
    std::unique_ptr<int> number;
};

TEST(SpawnTask, InheritsTheContextKeepsOwningCapturesAndMovesTheResultOut) {
    asio::io_context io;
    const Uuid correlation = Uuid::random();
    // This context is given to the parent alone; the child can only see the correlation by
    // inheriting it.
    auto bound = emptyContext()->with([&](TaskContext& c) { c.correlation = correlation; });
    auto owned = std::make_shared<std::string>("owned");
    std::string seen;
    std::string second;
    auto parent = [&]() -> Awaitable<void> {
        // Owning a capture, the callable is named before the co_await.
        auto work = [owned, &seen]() -> Awaitable<Ticket> {
            auto context = co_await currentContext();
            seen = *owned + (context->correlation ? " inherited" : "");
            co_return Ticket(7);
        };
        // This overload takes no context argument and is awaited, so it can pick up the context of
        // the coroutine that calls it.
        auto task = co_await spawnTask(io.get_executor(), work);
        // Reading the result moves the Ticket out of the task. The second read below must
        // therefore throw a logic_error and not hand out a Ticket whose pointer is null.
        Ticket ticket = co_await task.result();
        seen += " " + std::to_string(*ticket.number);
        try {
            co_await task.result();
        } catch (const std::logic_error&) {
            second = "taken";
        }
    };
    asio::co_spawn(io, withContext(bound, parent()), asio::detached);
    io.run();
    EXPECT_EQ(seen, "owned inherited 7");
    EXPECT_EQ(second, "taken");
    // The closure and its copies each held a reference while they lived. A count of 1 leaves just
    // the local, so the ended task has kept no capture alive.
    EXPECT_EQ(owned.use_count(), 1);
}

TEST(WithContext, KeepsAResultWithoutDefaultConstructor) {
    asio::io_context io;
    int number = 0;
    auto ticket = []() -> Awaitable<Ticket> { co_return Ticket(3); };
    auto caller = [&]() -> Awaitable<void> {
        // The value has to cross withContext() without an empty Ticket being made first to receive
        // it.
        Ticket t = co_await withContext(emptyContext(), ticket());
        number = *t.number;
    };
    asio::co_spawn(io, caller, asio::detached);
    io.run();
    EXPECT_EQ(number, 3);
}

TEST(SpawnTask, ADroppedHandleLeavesTheTaskRunning) {
    asio::io_context io;
    bool finished = false;
    {
        // The context has not run when the handle goes out of scope, so the timer wait and the
        // write to `finished` both come after the drop.
        auto handle = spawnTask(io.get_executor(), emptyContext(), [&]() -> Awaitable<void> {
            co_await sleepy(std::chrono::milliseconds(1), 0);
            finished = true;
        });
    }
    io.run();
    EXPECT_TRUE(finished);
}

// On an executor that never runs work inline, cancelling and then dropping the handle at once,
// before or after the task ends, must leave nothing that refers into the task's state.
TEST(TaskHandle, CancelOnANeverInlineExecutorOutlivesTheDroppedHandle) {
    asio::io_context io;
    // On this executor even work submitted from the context's own thread is queued, so it runs
    // later and not inside the call that submits it.
    const asio::any_io_executor never =
        asio::require(io.get_executor(), asio::execution::blocking.never);
    VirtualClock clock;
    for (const bool endedFirst : {false, true}) {
        bool cancelled = false;
        {
            auto handle = spawnTask(never, emptyContext(), [&]() -> Awaitable<void> {
                try {
                    if (!endedFirst)
                        co_await clock.sleep(std::chrono::hours(1));
                } catch (const Cancelled&) {
                    cancelled = true;
                }
            });
            if (endedFirst)
                io.run();
            io.restart();
            // In the sleeping case the context has not run yet, so the task's body starts only in
            // the run below, when the handle is already gone. In the other case the task is over
            // and the cancel must have no effect.
            handle.cancel();
        }
        io.run();
        io.restart();
        // Expects true for the sleeping task and false for the one that had ended, so a late
        // cancel must not reach the body.
        EXPECT_EQ(cancelled, !endedFirst) << (endedFirst ? "ended first" : "sleeping");
        EXPECT_EQ(clock.sleeperCount(), 0u);
    }
}

// ended() waits for the end of a task whatever it ended with, leaves a result that can only be
// moved to its reader, and returns when the waiter itself is cancelled.
TEST(TaskHandle, EndedWaitsForTheEndAndThrowsNothing) {
    asio::io_context io;
    VirtualClock clock;
    auto failing = spawnTask(io.get_executor(), emptyContext(), broken);
    auto sleeping = spawnTask(io.get_executor(), emptyContext(), [&]() -> Awaitable<int> {
        co_await clock.sleep(std::chrono::hours(1));
        co_return 1;
    });
    auto ticket = spawnTask(io.get_executor(), emptyContext(),
                            []() -> Awaitable<Ticket> { co_return Ticket(5); });
    std::string seen;
    auto waiter = [&]() -> Awaitable<void> {
        // If ended() passed on the task's error, the waiter would stop here and `seen` would stay
        // empty.
        co_await failing.ended();
        seen += failing.isDone() ? "failed " : "early ";
        co_await ticket.ended();
        // An empty handle has nothing to wait for. If this did not return, the 5 would never be
        // appended.
        co_await TaskHandle<int>().ended();
        // The Ticket is still there to be moved out, since ended() only waited for it.
        seen += std::to_string(*(co_await ticket.result()).number);
    };
    asio::co_spawn(io, waiter, asio::detached);
    io.poll();
    io.restart();
    EXPECT_EQ(seen, "failed 5");

    // Cancelled before anyone waits, so the waiter below may find the task still ending or already
    // done.
    sleeping.cancel();
    bool cancelledEnded = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await sleeping.ended();
            cancelledEnded = sleeping.isDone();
        },
        asio::detached);
    io.poll();
    io.restart();
    EXPECT_TRUE(cancelledEnded);

    // The waiter's own cancellation ends its wait; the task runs on.
    auto longer = spawnTask(io.get_executor(), emptyContext(), [&]() -> Awaitable<int> {
        co_await clock.sleep(std::chrono::hours(1));
        co_return 2;
    });
    asio::cancellation_signal signal;
    bool returned = false;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await longer.ended();
            returned = true;
        },
        asio::bind_cancellation_slot(signal.slot(), asio::detached));
    io.poll();
    io.restart();
    signal.emit(asio::cancellation_type::all);
    io.poll();
    io.restart();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(longer.isDone());
    // Ends the task that outlived its waiter, so no sleeper is left when the locals go away.
    longer.cancel();
    io.poll();
    EXPECT_TRUE(longer.isDone());
}

TEST(Outcome, CancellationIsRecognised) {
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(Cancelled{})));
    // Asio reports an aborted wait as this error, so it has to count as a cancellation just as
    // Cancelled does.
    EXPECT_TRUE(isCancellation(
        std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
    // A null pointer means that there was no error at all, which is not a cancellation.
    EXPECT_FALSE(isCancellation(nullptr));
}

} // namespace
} // namespace pelko::async
