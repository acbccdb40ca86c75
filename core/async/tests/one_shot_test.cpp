/*
 * Checks that one delivery to a OneShot ends every wait on it, whether it is a value, an error or
 * the object's destruction, and that a value is kept for those who wait later. The first test does
 * this across real threads and counts in atomics. The others drive an io_context by hand: poll()
 * parks the waiters, then the delivery is made and run() lets them finish.
 */
#include "core/async/engine.h"
#include "core/async/one_shot.h"
#include "core/async/task_context.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace pelko::async {
namespace {

TEST(OneShot, ManyWaitersOnManyThreadsAllResumedOnce) {
    constexpr int kWaiters = 200;
    asio::thread_pool pool(4);
    OneShot<int> shot;
    std::atomic<int> resumed{0}, sum{0}, started{0};
    std::vector<Strand> strands;
    // 200 waiters over 8 strands make 25 on each, and different strands may run in parallel on the
    // pool's 4 threads.
    for (int i = 0; i < 8; ++i)
        strands.push_back(makeStrand(pool.get_executor()));
    for (int i = 0; i < kWaiters; ++i) {
        asio::co_spawn(
            strands[i % strands.size()],
            [&]() -> Awaitable<void> {
                ++started;
                int v = co_await shot.wait();
                sum += v;
                ++resumed;
            },
            asio::detached);
    }
    // Nothing is delivered yet, so the sum reaches 200 only when every coroutine is parked in
    // wait(). Delivering sooner would let some of them find the value already there.
    while (shot.waiterCount() + resumed.load() < kWaiters)
        std::this_thread::yield();
    // Delivered from a thread outside the pool.
    std::thread deliverer([&] { EXPECT_TRUE(shot.resume(3)); });
    deliverer.join();
    // The first delivery stands: later ones report false, and the sum stays 3 * 200 = 600.
    EXPECT_FALSE(shot.resume(4));
    EXPECT_FALSE(shot.fail(std::make_exception_ptr(std::runtime_error("late"))));
    // Returns once the coroutines have ended, so the counters are final and the locals they refer
    // to were alive throughout.
    pool.join();
    EXPECT_EQ(resumed.load(), kWaiters);
    EXPECT_EQ(sum.load(), 3 * kWaiters);
    EXPECT_EQ(shot.waiterCount(), 0u);
}

TEST(OneShot, WaiterAfterDeliveryGetsTheValueAtOnce) {
    asio::io_context io;
    OneShot<std::string> shot;
    shot.resume("done");
    std::string got;
    asio::co_spawn(
        io, [&]() -> Awaitable<void> { got = co_await shot.wait(); }, asio::detached);
    io.run();
    EXPECT_EQ(got, "done");
}

TEST(OneShot, CancellingOneWaiterLeavesTheOthers) {
    asio::io_context io;
    OneShot<int> shot;
    asio::cancellation_signal cancelOne;
    std::vector<std::string> outcome(3);
    for (int i = 0; i < 3; ++i) {
        // The index is copied because the coroutine runs after the loop has moved on; co_spawn
        // keeps its own copy of the lambda.
        auto body = [&, i]() -> Awaitable<void> {
            try {
                outcome[i] = std::to_string(co_await shot.wait());
            } catch (const Cancelled&) {
                outcome[i] = "cancelled";
            }
        };
        if (i == 1)
            asio::co_spawn(io, body,
                           asio::bind_cancellation_slot(cancelOne.slot(), asio::detached));
        else
            asio::co_spawn(io, body, asio::detached);
    }
    // Runs what is ready and returns, where run() would block on the three parked coroutines.
    io.poll();
    ASSERT_EQ(shot.waiterCount(), 3u);
    cancelOne.emit(asio::cancellation_type::all);
    io.poll();
    EXPECT_EQ(outcome[1], "cancelled");
    EXPECT_EQ(shot.waiterCount(), 2u);
    // Still empty: the cancellation of waiter 1 did not resume its neighbour.
    EXPECT_EQ(outcome[0], "");
    shot.resume(9);
    io.run();
    EXPECT_EQ(outcome, (std::vector<std::string>{"9", "cancelled", "9"}));
}

TEST(OneShot, ErrorAndDestructionReachEveryWaiter) {
    asio::io_context io;
    std::vector<std::string> outcome;
    // Must stay alive until run() returns, since the coroutines reach outcome through this
    // lambda's captures.
    auto wait = [&](OneShot<int>& shot) -> Awaitable<void> {
        try {
            co_await shot.wait();
            outcome.push_back("value");
        } catch (const Cancelled&) {
            outcome.push_back("cancelled");
        } catch (const std::runtime_error& e) {
            outcome.push_back(e.what());
        }
    };
    auto failing = std::make_unique<OneShot<int>>();
    auto dropped = std::make_unique<OneShot<int>>();
    asio::co_spawn(io, wait(*failing), asio::detached);
    asio::co_spawn(io, wait(*dropped), asio::detached);
    io.poll();
    failing->fail(std::make_exception_ptr(std::runtime_error("refused")));
    dropped.reset();
    io.run();
    // Sorted because the order in which the two waiters resume is not under test.
    std::sort(outcome.begin(), outcome.end());
    EXPECT_EQ(outcome, (std::vector<std::string>{"cancelled", "refused"}));
}

} // namespace
} // namespace pelko::async
