// The relay waiting objects under many threads at once: pushers, readers, acquirers, runners and
// closers race, and every party ends with its own outcome.
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_gate.h"
#include "core-client/relay/core_relay_inbox.h"
#include "core-client/relay/core_relay_operations.h"
#include "core/relay/core_relay_connection_failure.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

namespace pelko {
namespace {

namespace asio = boost::asio;
constexpr int kThreads = 8;

TEST(RelayWaitingObjectsThreads, PushersAndOneReaderKeepEachPushersOrder) {
    asio::thread_pool pool(kThreads);
    auto inbox = CoreRelayInbox::make();
    constexpr int kPerPusher = 500;
    std::atomic<int> refused{0};
    // Collects frames until the inbox throws, which happens when the test closes it, and then
    // returns all it has read.
    auto read = [inbox]() -> async::Awaitable<std::vector<Bytes>> {
        std::vector<Bytes> got;
        try {
            while (true)
                got.push_back(co_await inbox->next());
        } catch (const LocalCoreError&) {
        }
        co_return got;
    };
    // The strand keeps the handlers of this coroutine from running at the same time on two of the
    // pool's threads.
    auto reading = asio::co_spawn(asio::make_strand(pool), read(), asio::use_future);
    std::vector<std::thread> pushers;
    for (int p = 0; p < kThreads; ++p) {
        pushers.emplace_back([&, p] {
            for (int i = 0; i < kPerPusher; ++i) {
                try {
                    // A frame names its pusher and its index in two bytes, since 500 does not fit
                    // in one: index 300 becomes 1 and 44, and 1 << 8 | 44 gives 300 again.
                    inbox->push(Bytes{static_cast<std::uint8_t>(p),
                                      static_cast<std::uint8_t>(i >> 8),
                                      static_cast<std::uint8_t>(i)});
                } catch (const CoreRelayConnectionFailure&) {
                    // A frame refused because the queue is full is not pushed again, so the reader
                    // may see gaps in a pusher's indexes.
                    ++refused;
                }
            }
        });
    }
    for (auto& pusher : pushers)
        pusher.join();
    // Let the reader take what is queued, then close.
    while (inbox->queuedFrames() > 0)
        std::this_thread::yield();
    inbox->close();
    inbox->push(Bytes{9}); // dropped without error
    const auto got = reading.get();
    // Each of the 4,000 frames was either read or refused, so none was lost and none came twice.
    EXPECT_EQ(static_cast<int>(got.size()) + refused.load(), kThreads * kPerPusher);
    std::map<int, int> last;
    for (const auto& frame : got) {
        ASSERT_EQ(frame.size(), 3u);
        const int index = frame[1] << 8 | frame[2];
        auto [at, fresh] = last.emplace(frame[0], index);
        if (!fresh) {
            // Indexes of one pusher must rise but need not be consecutive, because refused frames
            // leave gaps. Frames of different pushers may be mixed in any way.
            EXPECT_LT(at->second, index);
            at->second = index;
        }
    }
    EXPECT_EQ(inbox->queuedFrames(), 0u);
    pool.join();
}

TEST(RelayWaitingObjectsThreads, TheGateLetsOneThroughAtATimeUntilItCloses) {
    asio::thread_pool pool(kThreads);
    auto gate = CoreRelayGate::make();
    std::atomic<int> inside{0}, most{0}, passes{0}, refusedFull{0}, sentAway{0};
    // One caller holds the gate and 32 may wait, so with 48 up to 15 can be refused at a time.
    constexpr int kCallers = 48; // more than may wait: some are refused and try again
    // Each caller passes 100 times; a refusal only sends it round again. Counting refusals as
    // turns let refused callers spend all their turns while the gate was full, so the callers
    // could all end before the 1,000 passes the test waits for.
    auto caller = [&]() -> async::Awaitable<void> {
        for (int i = 0; i < 100;) {
            try {
                co_await gate->acquire();
            } catch (const LocalCoreError& e) {
                // Only a closed gate ends a caller early. Any other case is taken to mean that the
                // gate was full.
                if (e.errorCase() == LocalCoreError::Case::disconnected) {
                    ++sentAway;
                    co_return;
                }
                ++refusedFull;
                continue;
            }
            const int now = ++inside;
            int seen = most.load();
            // Raises the maximum without a lock. When another thread changed it first, the
            // exchange loads the new value into seen and the loop compares again.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            ++passes;
            ++i;
            // Must come before the release. Otherwise the next caller could enter while this one
            // is still counted, and most would reach 2 although the gate did its work.
            --inside;
            gate->release();
        }
    };
    std::vector<std::future<void>> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.push_back(asio::co_spawn(asio::make_strand(pool), caller(), asio::use_future));
    // The callers can make 48 * 100 = 4,800 passes, so 1,000 are reached before they run out of
    // turns.
    while (passes.load() < 1'000)
        std::this_thread::yield();
    std::thread closer([&] { gate->close(); });
    closer.join();
    for (auto& c : callers)
        c.get();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GE(passes.load(), 1'000);
    EXPECT_EQ(gate->waitingCount(), 0u);
    EXPECT_TRUE(gate->isClosed());
    pool.join();
}

TEST(RelayWaitingObjectsThreads, OperationsStartedAndClosedFromManyThreadsAllEnd) {
    asio::thread_pool pool(kThreads);
    auto operations = CoreRelayOperations::make();
    std::atomic<int> finished{0}, cancelled{0}, refused{0};
    // Ends only by being cancelled, as nobody waits an hour here. That is why finished has to be 0
    // at the end.
    auto body = []() -> async::Awaitable<int> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::use_awaitable);
        co_return 1;
    };
    auto runner = [&]() -> async::Awaitable<void> {
        try {
            co_await operations->run(asio::make_strand(pool), body);
            ++finished;
        } catch (const LocalCoreError&) {
            ++refused;
        } catch (...) {
            ++cancelled;
        }
    };
    constexpr int kRunners = 200;
    std::vector<std::future<void>> runners;
    for (int r = 0; r < kRunners; ++r) {
        runners.push_back(asio::co_spawn(asio::make_strand(pool), runner(), asio::use_future));
        // The close is joined inside the loop, so runners 101 to 199 start on a closed table and
        // at least 99 refusals are certain. The earlier ones may be cancelled or refused,
        // depending on how far they got.
        if (r == kRunners / 2) {
            std::thread([&] { operations->close(); }).join();
        }
    }
    auto idle =
        asio::co_spawn(asio::make_strand(pool), operations->waitUntilIdle(), asio::use_future);
    std::thread([&] { operations->close(); }).join(); // a second close changes nothing
    // The runners use the lambda and the counters by reference, so all of them must have ended
    // before the counters are read and before the test returns.
    for (auto& r : runners)
        r.get();
    idle.get();
    EXPECT_EQ(finished.load(), 0);
    EXPECT_EQ(cancelled.load() + refused.load(), kRunners);
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(operations->activeCount(), 0u);
    pool.join();
}

} // namespace
} // namespace pelko
