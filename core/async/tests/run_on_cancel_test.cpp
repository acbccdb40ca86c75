// Cancelling a caller while its body runs on another actor's strand, at every moment from before
// the hop to after the body's end. Each round must end once, without touching freed state.

#include "core/async/actor.h"
#include "core/async/engine.h"
#include "core/async/task.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace pelko::async {
namespace {

TEST(RunOnCancellation, CancelRacingTheHopAndTheBodyEndsEveryRoundOnce) {
    Engine engine;
    constexpr int kRounds = 3000;
    std::atomic<int> ends{0};
    for (int round = 0; round < kRounds; ++round) {
        auto caller = engine.makeStrand();
        auto actor = engine.makeBlockingStrand();
        auto body = [actor, &ends]() -> Awaitable<void> {
            try {
                co_await runBlocking(actor, [] { return 1; });
            } catch (const std::exception&) {
            }
            ++ends;
        };
        auto task = spawnTask(caller, emptyContext(), body);
        if (round % 3 != 0)
            std::this_thread::yield();
        task.cancel();
        while (!task.isDone())
            std::this_thread::yield();
    }
    EXPECT_EQ(ends.load(), kRounds);
}

} // namespace
} // namespace pelko::async
