// What a cancelled caller sees after each kind of hop: always pelko::Cancelled, never Asio's
// aborted operation; and a blocking body that had not started does not run.

#include "core/async/engine.h"
#include "core/async/run_on.h"
#include "core/async/task.h"
#include "core/async/tests/queued_caller.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>

namespace pelko::async {
namespace {

Awaitable<int> waitAnHour() {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
    co_return 1;
}

// Runs `operation` as a caller on `io`, cancels it once it is waiting, and names what it threw.
std::string endOfCancelled(asio::io_context& io, std::function<Awaitable<int>()> operation) {
    std::string end = "none";
    asio::cancellation_signal signal;
    auto caller = [&]() -> Awaitable<void> {
        try {
            co_await operation();
            end = "value";
        } catch (const Cancelled&) {
            end = "Cancelled";
        } catch (const boost::system::system_error& e) {
            end = "system_error: " + e.code().message();
        }
    };
    asio::co_spawn(io, caller, asio::bind_cancellation_slot(signal.slot(), asio::detached));
    io.poll();
    signal.emit(asio::cancellation_type::all);
    io.run();
    io.restart();
    return end;
}

TEST(Cancellation, EveryHopGivesTheCallerCancelled) {
    asio::io_context io;
    Strand strand = makeStrand(io.get_executor());
    struct Case {
        const char* name;
        std::function<Awaitable<int>()> operation;
    };
    const Case cases[] = {
        {"runOn, body aborted", [&] { return runOn(strand, waitAnHour); }},
        {"withContext, body aborted", [] { return withContext(emptyContext(), waitAnHour()); }},
        // A body that carries on after its cancellation: Asio throws at its next co_await.
        {"runOn, body awaits after its cancellation",
         [&] {
             return runOn(strand, [&]() -> Awaitable<int> {
                 try {
                     co_await waitAnHour();
                 } catch (...) {
                     // The body ignores its cancellation on purpose: the test is about the hop.
                 }
                 co_return co_await runBlocking(strand, [] { return 1; });
             });
         }},
        {"withContext, body awaits after its cancellation",
         [&] {
             return withContext(emptyContext(), []() -> Awaitable<int> {
                 try {
                     co_await waitAnHour();
                 } catch (...) {
                     // The body ignores its cancellation on purpose: the test is about the scope.
                 }
                 asio::steady_timer timer(co_await asio::this_coro::executor);
                 co_await timer.async_wait(asio::use_awaitable);
                 co_return 1;
             }());
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endOfCancelled(io, c.operation), "Cancelled") << c.name;
}

TEST(Cancellation, ATaskAbortedInsideEndsAsCancelled) {
    asio::io_context io;
    auto task = spawnTask(io.get_executor(), emptyContext(), waitAnHour);
    io.poll();
    task.cancel();
    std::string end;
    auto awaiter = [&]() -> Awaitable<void> {
        try {
            co_await task.result();
        } catch (const Cancelled&) {
            end = "Cancelled";
        }
    };
    asio::co_spawn(io, awaiter, asio::detached);
    io.run();
    EXPECT_EQ(end, "Cancelled");
}

// The blocking strand is busy when the caller asks; the caller is cancelled before its body's
// turn comes: the body never runs and the caller gets Cancelled.
TEST(Cancellation, ABlockingBodyNotYetStartedDoesNotRun) {
    asio::thread_pool pool(1);
    Strand blocking = makeStrand(pool.get_executor());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> busy;
    asio::post(blocking, [&busy, released] {
        busy.set_value();
        released.wait();
    });
    busy.get_future().wait();

    asio::io_context io;
    bool ran = false;
    const std::string end = endOfCallerCancelledWhileQueued(
        io, [&] { return runBlocking(blocking, [&ran] { ran = true; }); }, release);
    pool.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(end, "Cancelled");
}

} // namespace
} // namespace pelko::async
