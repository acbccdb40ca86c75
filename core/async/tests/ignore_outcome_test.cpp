/*
 * Awaits small steps through ignoreOutcome and checks what reaches the caller. The first test lets
 * the steps end with a value, an error and a cancellation of their own; the second cancels the
 * caller itself, with Asio's check for it on and then off. The coroutines set local flags by
 * reference, which are read once run() has returned.
 */
#include "core/async/cancellation.h"
#include "core/async/ignore_outcome.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pelko::async {
namespace {

TEST(IgnoreOutcome, DropsAValueAnErrorAndACancellationOfTheStep) {
    asio::io_context io;
    int ran = 0;
    // The count alone would reach 3 even if the last wait threw, so this shows that the caller got
    // past it.
    bool wentOn = false;
    auto value = [&]() -> Awaitable<int> {
        ++ran;
        co_return 7;
    };
    auto failing = [&]() -> Awaitable<void> {
        ++ran;
        throw std::runtime_error("the step failed");
        co_return;
    };
    auto cancelled = [&]() -> Awaitable<void> {
        ++ran;
        throw Cancelled();
        co_return;
    };
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            co_await ignoreOutcome(value());
            co_await ignoreOutcome(failing());
            co_await ignoreOutcome(cancelled());
            wentOn = true;
        },
        asio::detached);
    io.run();
    EXPECT_EQ(ran, 3);
    EXPECT_TRUE(wentOn);
}

// The wait is a co_await of the caller's: a caller already cancelled (with Asio's check on)
// leaves there, and the step never runs; with the check off it runs and the caller goes on.
TEST(IgnoreOutcome, ACallerAlreadyCancelledLeavesAtTheWaitUnlessItsCheckIsOff) {
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "check on" : "check off");
        asio::io_context io;
        asio::cancellation_signal signal;
        bool ran = false;
        bool wentOn = false;
        std::exception_ptr left;
        auto step = [&]() -> Awaitable<void> {
            // Calling step() only creates the coroutine, and its body starts when awaited, so this
            // tells whether the wait got that far.
            ran = true;
            co_return;
        };
        asio::co_spawn(
            io,
            [&]() -> Awaitable<void> {
                co_await asio::this_coro::throw_if_cancelled(checked);
                // Cancelled while it waits here; the wait itself does not fail.
                co_await asio::post(
                    co_await asio::this_coro::executor,
                    asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
                try {
                    co_await ignoreOutcome(step());
                    wentOn = true;
                } catch (...) {
                    left = std::current_exception();
                }
            },
            asio::bind_cancellation_slot(signal.slot(), asio::detached));
        // The coroutine has not started yet. Asio passes a signal to a spawned coroutine through
        // its executor, so the cancellation queues behind the start and arrives during the post.
        signal.emit(asio::cancellation_type::all);
        io.run();
        EXPECT_EQ(ran, !checked);
        EXPECT_EQ(wentOn, !checked);
        // With the check off nothing is caught and left stays null, which must not count as a
        // cancellation.
        EXPECT_EQ(isCancellation(left), checked);
    }
}

} // namespace
} // namespace pelko::async
