/*
 * Checks the order and exclusiveness of turns by letting several coroutines write to one string. A
 * caller marks its name when its turn begins and again before it ends, with a timer wait between
 * that leaves the thread free for the others.
 */
#include "core/async/turn_queue.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace pelko::async {
namespace {

// Each caller takes a turn, waits on a timer while holding it (leaving the strand), and writes
// where it began and ended; overlapping turns would interleave the marks.
Awaitable<void> takeTurn(TurnQueue& turns, std::string& marks, char name) {
    // Held until the coroutine's locals are destroyed, so the second mark is written before the
    // next caller gets in. If the wait is cancelled this throws, and no mark is written.
    auto turn = co_await turns.next();
    marks += name;
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
    co_await timer.async_wait(asio::use_awaitable);
    marks += name;
}

TEST(TurnQueue, CallersTakeWholeTurnsInTheOrderTheyAsked) {
    asio::io_context io;
    TurnQueue turns(io.get_executor());
    std::string marks;
    for (char name : {'a', 'b', 'c'})
        asio::co_spawn(io, takeTurn(turns, marks, name), asio::detached);
    io.run();
    // Without turns all three would mark before the first timer fired, giving a string that starts
    // with "abc".
    EXPECT_EQ(marks, "aabbcc");
}

TEST(TurnQueue, ACallerCancelledWhileWaitingNeverHoldsTheTurn) {
    asio::io_context io;
    TurnQueue turns(io.get_executor());
    std::string marks;
    asio::cancellation_signal cancel;
    std::string waiterOutcome;
    asio::co_spawn(io, takeTurn(turns, marks, 'a'), asio::detached);
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            try {
                co_await takeTurn(turns, marks, 'b');
                waiterOutcome = "took a turn";
            } catch (const Cancelled&) {
                waiterOutcome = "cancelled";
            }
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    asio::co_spawn(io, takeTurn(turns, marks, 'c'), asio::detached);
    // Takes "a" to its timer and leaves "b" and "c" queued behind it, so the cancel meets "b"
    // while it waits.
    io.poll();
    cancel.emit(asio::cancellation_type::all);
    io.run();
    EXPECT_EQ(waiterOutcome, "cancelled");
    // If the cancelled request stayed in the queue, it would take the slot with nobody to free it,
    // and "c" would never write.
    EXPECT_EQ(marks, "aacc");
}

} // namespace
} // namespace pelko::async
