// Races between the runtime's building blocks and threads that deliver, cancel, produce and
// finish at the same time. Each round checks that nothing is resumed twice or lost; run them
// under ASan/TSan as well.

#include "core/async/actor.h"
#include "core/async/async_stream.h"
#include "core/async/engine.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"
#include "core/async/task_context.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelko::async {
namespace {

template <class Pred> void spinUntil(Pred pred) {
    while (!pred())
        std::this_thread::yield();
}

// Half the waiters are cancelled (each on its own strand, as Asio requires) while another
// thread delivers the value. Every waiter ends exactly once; a waiter that was not cancelled
// always gets the value; a cancelled one gets the value or Cancelled, whichever came first.
TEST(ConcurrencyStress, OneShotDeliveryRacesCancellationOfSomeWaiters) {
    constexpr int kRounds = 40;
    constexpr int kWaiters = 64;
    asio::thread_pool pool(4);
    for (int round = 0; round < kRounds; ++round) {
        auto shot = std::make_unique<OneShot<int>>();
        std::vector<Strand> strands;
        std::vector<std::unique_ptr<asio::cancellation_signal>> signals;
        std::vector<std::atomic<int>> ends(kWaiters);
        std::vector<std::atomic<int>> values(kWaiters);
        std::atomic<int> finished{0};
        for (int i = 0; i < kWaiters; ++i) {
            strands.push_back(makeStrand(pool.get_executor()));
            signals.push_back(std::make_unique<asio::cancellation_signal>());
            auto body = [&, i]() -> Awaitable<void> {
                try {
                    values[i] = co_await shot->wait();
                } catch (const Cancelled&) {
                    values[i] = -1;
                }
                ++ends[i];
                ++finished;
            };
            asio::co_spawn(strands[i], body,
                           asio::bind_cancellation_slot(signals[i]->slot(), asio::detached));
        }
        spinUntil([&] { return shot->waiterCount() == kWaiters; });
        std::thread canceller([&] {
            for (int i = 0; i < kWaiters; i += 2)
                asio::dispatch(strands[i],
                               [&, i] { signals[i]->emit(asio::cancellation_type::all); });
        });
        std::thread deliverer([&] { EXPECT_TRUE(shot->resume(round)); });
        canceller.join();
        deliverer.join();
        spinUntil([&] { return finished.load() == kWaiters; });
        // Late cancellations find nothing to resume.
        for (int i = 0; i < kWaiters; ++i)
            asio::dispatch(strands[i], [&, i] { signals[i]->emit(asio::cancellation_type::all); });
        EXPECT_FALSE(shot->resume(round + 1));
        for (int i = 0; i < kWaiters; ++i) {
            EXPECT_EQ(ends[i].load(), 1) << "round " << round << " waiter " << i;
            if (i % 2) {
                EXPECT_EQ(values[i].load(), round) << "round " << round << " waiter " << i;
            } else {
                EXPECT_TRUE(values[i] == round || values[i] == -1);
            }
        }
        EXPECT_EQ(shot->waiterCount(), 0u);
        // Let the late emissions run before the signals go away.
        std::atomic<int> flushed{0};
        for (auto& strand : strands)
            asio::dispatch(strand, [&] { ++flushed; });
        spinUntil([&] { return flushed.load() == kWaiters; });
    }
    pool.join();
}

// Destroying a one-shot on one thread while waiters register on others: every waiter ends
// exactly once, with Cancelled.
TEST(ConcurrencyStress, OneShotDestroyedWhileWaitersArrive) {
    constexpr int kRounds = 40;
    constexpr int kWaiters = 32;
    asio::thread_pool pool(4);
    for (int round = 0; round < kRounds; ++round) {
        auto shot = std::make_unique<OneShot<int>>();
        std::atomic<int> cancelled{0}, other{0};
        std::vector<Awaitable<int>> waits;
        for (int i = 0; i < kWaiters; ++i)
            waits.push_back(shot->wait()); // holds the shared state, not the OneShot
        for (auto& wait : waits)
            asio::co_spawn(makeStrand(pool.get_executor()), std::move(wait),
                           [&](std::exception_ptr e, int) {
                               if (e && isCancellation(e))
                                   ++cancelled;
                               else
                                   ++other;
                           });
        std::thread([&] { shot.reset(); }).join();
        spinUntil([&] { return cancelled.load() + other.load() == kWaiters; });
        EXPECT_EQ(cancelled.load(), kWaiters);
        EXPECT_EQ(other.load(), 0);
    }
    pool.join();
}

struct StreamEnd {
    std::atomic<int> ends{0};
    std::atomic<int> hooks{0};
    std::string how; // written once by the consumer
    std::vector<int> seen;
};

Awaitable<void> consume(std::shared_ptr<AsyncStream<int>> stream, StreamEnd& end) {
    try {
        while (auto v = co_await stream->next())
            end.seen.push_back(*v);
        end.how = "finished";
    } catch (const Cancelled&) {
        end.how = "cancelled";
    } catch (const std::exception& e) {
        end.how = e.what();
    }
    ++end.ends;
}

// Several producers yield while one thread finishes and another cancels. The hook runs once,
// the consumer ends once, and each producer's values arrive in the order it yielded them.
TEST(ConcurrencyStress, StreamTerminationRacesProducers) {
    constexpr int kRounds = 60;
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 300;
    asio::thread_pool pool(3);
    for (int round = 0; round < kRounds; ++round) {
        for (Buffering buffering : {Buffering::unbounded, Buffering::newest}) {
            auto stream = std::make_shared<AsyncStream<int>>(buffering);
            StreamEnd end;
            std::mutex hookMutex;
            std::vector<Termination> why;
            stream->onTermination([&](Termination t) {
                std::lock_guard lock(hookMutex);
                why.push_back(t);
                ++end.hooks;
            });
            asio::co_spawn(makeStrand(pool.get_executor()), consume(stream, end), asio::detached);
            std::vector<std::thread> threads;
            for (int p = 0; p < kProducers; ++p)
                threads.emplace_back([&, p] {
                    for (int i = 0; i < kPerProducer; ++i)
                        stream->yield(p * kPerProducer + i);
                });
            threads.emplace_back([&] {
                std::this_thread::yield();
                stream->finish();
            });
            if (round % 2)
                threads.emplace_back([&] { stream->cancel(); });
            for (auto& t : threads)
                t.join();
            spinUntil([&] { return end.ends.load() == 1; });
            EXPECT_EQ(end.hooks.load(), 1);
            EXPECT_EQ(why.size(), 1u);
            EXPECT_TRUE(end.how == "finished" || end.how == "cancelled") << end.how;
            if (round % 2 == 0) {
                EXPECT_EQ(end.how, "finished");
            }
            std::vector<int> last(kProducers, -1);
            for (int v : end.seen) {
                int p = v / kPerProducer;
                EXPECT_GT(v, last[p]) << "producer " << p << " reordered";
                last[p] = v;
            }
            EXPECT_EQ(stream->yield(0), YieldResult::terminated);
            EXPECT_TRUE(stream->isTerminated());
        }
    }
    pool.join();
}

// A newest-only stream fed faster than its consumer reads: what the consumer sees only moves
// forward, and after finish() the last thing it sees is the last value yielded.
TEST(ConcurrencyStress, NewestOnlyStreamEndsOnTheNewestValue) {
    constexpr int kRounds = 30;
    constexpr int kValues = 2000;
    asio::thread_pool pool(2);
    for (int round = 0; round < kRounds; ++round) {
        auto stream = std::make_shared<AsyncStream<int>>(Buffering::newest);
        StreamEnd end;
        asio::co_spawn(makeStrand(pool.get_executor()), consume(stream, end), asio::detached);
        std::thread producer([&] {
            for (int i = 0; i < kValues; ++i)
                stream->yield(i);
            stream->finish();
        });
        producer.join();
        spinUntil([&] { return end.ends.load() == 1; });
        EXPECT_EQ(end.how, "finished");
        ASSERT_FALSE(end.seen.empty());
        EXPECT_EQ(end.seen.back(), kValues - 1);
        for (std::size_t i = 1; i < end.seen.size(); ++i)
            EXPECT_LT(end.seen[i - 1], end.seen[i]);
    }
    pool.join();
}

// Reads the context after a timer hop (resumed through the carried executor) and counts a
// mismatch when the correlation is not the expected one. A named coroutine with value
// parameters: a lambda coroutine called on a temporary would outlive its captures.
Awaitable<void> checkAfterTimer(std::optional<Uuid> expected, int hop,
                                std::atomic<int>& mismatches) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::microseconds(hop % 3));
    co_await timer.async_wait(asio::use_awaitable);
    if ((co_await currentContext())->correlation != expected)
        ++mismatches;
}

// Many tasks at once, each with its own correlation, hop between actors' strands on a shared
// pool and back; every hop sees the task's own values, never a neighbour's, and a rebinding
// inside a hop is undone when it returns.
TEST(ConcurrencyStress, ContextFollowsEachTaskAcrossStrands) {
    constexpr int kTasks = 64;
    constexpr int kHops = 20;
    asio::thread_pool pool(4);
    std::vector<Strand> actors;
    for (int i = 0; i < 5; ++i)
        actors.push_back(makeStrand(pool.get_executor()));
    std::atomic<int> mismatches{0}, done{0};
    for (int t = 0; t < kTasks; ++t) {
        auto mine = std::make_shared<TaskContext>();
        mine->correlation = Uuid::random();
        mine->parentCorrelation = Uuid::random();
        TaskContextPtr context = mine;
        auto body = [&actors, &mismatches, &done, context, t]() -> Awaitable<void> {
            auto check = [&](const TaskContext& seen) {
                if (seen.correlation != context->correlation ||
                    seen.parentCorrelation != context->parentCorrelation)
                    ++mismatches;
            };
            for (int hop = 0; hop < kHops; ++hop) {
                auto& actor = actors[(t + hop) % actors.size()];
                co_await runOn(actor, [&, hop]() -> Awaitable<void> {
                    check(*co_await currentContext());
                    auto inner = (co_await currentContext())->with([](TaskContext& c) {
                        c.correlation = Uuid::random();
                    });
                    co_await withContext(inner,
                                         checkAfterTimer(inner->correlation, hop, mismatches));
                    check(*co_await currentContext());
                });
                check(*co_await currentContext());
            }
            ++done;
        };
        asio::co_spawn(withContextExecutor(makeStrand(pool.get_executor()), context), body,
                       asio::detached);
    }
    spinUntil([&] { return done.load() == kTasks; });
    pool.join();
    EXPECT_EQ(mismatches.load(), 0);
}

Awaitable<int> slowValue(int value, int micros) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::microseconds(micros));
    co_await timer.async_wait(asio::use_awaitable);
    co_return value;
}

// cancel() from several threads racing the body's own completion: the task ends once, every
// awaiter sees the same end, and that end is the value or Cancelled.
TEST(ConcurrencyStress, TaskCancelRacesCompletion) {
    constexpr int kRounds = 200;
    constexpr int kAwaiters = 4;
    asio::thread_pool pool(4);
    for (int round = 0; round < kRounds; ++round) {
        Strand strand = makeStrand(pool.get_executor());
        auto task =
            spawnTask(strand, emptyContext(), [round] { return slowValue(round, round % 7); });
        std::atomic<int> values{0}, cancelled{0}, ended{0};
        for (int i = 0; i < kAwaiters; ++i)
            asio::co_spawn(
                makeStrand(pool.get_executor()),
                [&]() -> Awaitable<void> {
                    try {
                        if (co_await task.result() == round)
                            ++values;
                    } catch (const Cancelled&) {
                        ++cancelled;
                    }
                    ++ended;
                },
                asio::detached);
        std::thread a([&] { task.cancel(); });
        std::thread b([&] { task.cancel(); });
        a.join();
        b.join();
        spinUntil([&] { return ended.load() == kAwaiters; });
        EXPECT_TRUE(task.isDone());
        EXPECT_TRUE(values.load() == kAwaiters || cancelled.load() == kAwaiters)
            << values.load() << " values, " << cancelled.load() << " cancelled";
    }
    pool.join();
}

} // namespace
} // namespace pelko::async
