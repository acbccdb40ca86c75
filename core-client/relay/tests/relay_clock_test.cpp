// The hub's continuous clock and the close clock, over a virtual clock.
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_clock.h"
#include "core-client/relay/core_relay_closing.h"
#include "core/async/task.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// How one wait ended: `done` is set on return and on throw alike, `error` only on a throw, so a
// wait that ran out has `done` with a null `error`.
struct Waited {
    bool done = false;
    std::exception_ptr error;
};

// Starts the wait without running it to its end; `out` is written by reference when the wait ends,
// so it has to live as long as the task may run.
async::TaskHandle<void> waitOn(asio::io_context& io, std::function<async::Awaitable<void>()> wait,
                               Waited& out) {
    auto body = [wait = std::move(wait), &out]() -> async::Awaitable<void> {
        try {
            co_await wait();
        } catch (...) {
            // Kept here instead of leaving the task, so the test can look at it after any later
            // poll.
            out.error = std::current_exception();
        }
        out.done = true;
    };
    return async::spawnTask(io.get_executor(), async::emptyContext(), body);
}

void poll(asio::io_context& io) {
    // An io_context that ran out of work stays stopped, and poll() would then run nothing.
    io.restart();
    io.poll();
}

TEST(RelayClock, CountsNanosecondsFromItsEpoch) {
    async::VirtualClock clock;
    const CoreRelayClock relay = CoreRelayClock::continuous(clock);
    EXPECT_EQ(relay.elapsedNanoseconds(), 0u);
    clock.advance(1500ms);
    EXPECT_EQ(relay.elapsedNanoseconds(), 1'500'000'000u);

    CoreRelayClock early = relay;
    // One nanosecond before the epoch would be -1, which the unsigned count cannot hold; the read
    // must throw, not wrap round.
    early.read = [&] { return relay.epoch - 1ns; };
    try {
        early.elapsedNanoseconds();
        ADD_FAILURE() << "an instant before the epoch";
    } catch (const LocalCoreError& e) {
        EXPECT_EQ(e.errorCase(), LocalCoreError::Case::invalidEnvelope);
    }
}

TEST(RelayClock, WaitsUntilANanosecondOfItsOwn) {
    asio::io_context io;
    async::VirtualClock clock;
    const CoreRelayClock relay = CoreRelayClock::continuous(clock);
    // Targets count from the epoch, not from the call: at 10 ms the 5 ms target has passed and the
    // 50 ms one is 40 ms away, hence the steps of 39 and 1.
    clock.advance(10ms);
    Waited due, past, far;
    waitOn(
        io, [&] { return relay.waitUntil(50'000'000); }, due);
    waitOn(
        io, [&] { return relay.waitUntil(5'000'000); }, past);
    waitOn(
        io, [&] { return relay.waitUntil(1'000'000'000'000'000'000); }, far);
    poll(io);
    EXPECT_TRUE(past.done);
    EXPECT_FALSE(due.done);
    clock.advance(39ms);
    poll(io);
    EXPECT_FALSE(due.done);
    clock.advance(1ms);
    poll(io);
    EXPECT_TRUE(due.done);
    EXPECT_FALSE(far.done);
}

TEST(RelayCloseClock, ReadsAndWaitsInWholeMillisecondsOfUptime) {
    asio::io_context io;
    // 5'000'700 us is 5000.7 ms. The later steps lead to 5999.7, still short of 6'000, and then to
    // 6000.7.
    async::VirtualClock clock(async::Clock::TimePoint(5'000'700us));
    const CoreRelayCloseClock close = CoreRelayCloseClock::uptime(clock);
    EXPECT_EQ(close.now(), 5'000u); // the fraction is dropped

    Waited past, due, cancelled, far;
    waitOn(
        io, [&] { return close.waitUntil(4'000); }, past);
    waitOn(
        io, [&] { return close.waitUntil(6'000); }, due);
    auto task = waitOn(
        io, [&] { return close.waitUntil(7'000); }, cancelled);
    // 10^12 ms is 10^18 ns, about 31 years, which still fits a signed 64-bit count of nanoseconds.
    waitOn(
        io, [&] { return close.waitUntil(1'000'000'000'000); }, far);
    poll(io);
    EXPECT_TRUE(past.done);
    EXPECT_FALSE(past.error);
    EXPECT_FALSE(due.done);
    task.cancel();
    // The cancelled wait ends when its coroutine next runs, so `cancelled` is read after this
    // poll.
    poll(io);
    ASSERT_TRUE(cancelled.done);
    EXPECT_THROW(std::rethrow_exception(cancelled.error), Cancelled);
    clock.advance(999ms);
    poll(io);
    EXPECT_FALSE(due.done);
    clock.advance(1ms);
    poll(io);
    EXPECT_TRUE(due.done);
    EXPECT_FALSE(due.error);
    EXPECT_FALSE(far.done);
}

} // namespace
} // namespace pelko
