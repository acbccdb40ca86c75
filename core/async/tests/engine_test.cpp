#include "core/async/engine.h"
#include "core/async/task_context.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <future>
#include <gtest/gtest.h>

namespace pelko::async {
namespace {

// A coroutine still waiting on one context while holding a strand of the other: destroying the
// engine destroys its frame, and the strand it holds must find its context alive.
TEST(Engine, DestroyedWithFramesHoldingStrandsOfTheOtherContext) {
    for (bool onIo : {true, false}) {
        auto engine = std::make_unique<Engine>();
        std::promise<void> waiting;
        auto where = onIo ? engine->executor() : engine->blockingExecutor();
        auto body = [held = onIo ? engine->makeBlockingStrand() : engine->makeStrand(),
                     &waiting]() -> Awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
            waiting.set_value();
            co_await timer.async_wait(asio::use_awaitable);
            asio::post(held, [] {});
        };
        asio::co_spawn(where, std::move(body), asio::detached);
        waiting.get_future().wait();
        engine.reset();
    }
}

TEST(Engine, StopIsIdempotentAndDropsPendingWork) {
    Engine engine;
    bool ran = false;
    engine.stop();
    asio::post(engine.blockingExecutor(), [&ran] { ran = true; });
    engine.stop();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace pelko::async
