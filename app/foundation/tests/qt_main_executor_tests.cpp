/*
 * Exercises an Asio executor whose work runs on the Qt event loop: order, thread, coroutines,
 * timers and the fate of pending work when its context is destroyed. Handlers run only while a
 * test pumps events, so the tests first post or spawn, then pump, then check. The last two tests
 * put the context in an inner block, which makes its destruction a step of the test.
 */
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core/async/main_executor.h"

#include <QThread>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace pelko::app {
namespace {

namespace asio = boost::asio;

TEST(QtMainExecutor, PostedWorkRunsInOrderOnTheEventLoopThread) {
    QtMainContext context;
    async::MainExecutor main = context.get_executor();
    std::vector<int> order;
    std::thread::id ranOn;
    // Posting from another thread lands on the GUI thread all the same.
    std::thread other([&] {
        for (int i = 0; i < 3; ++i)
            asio::post(main, [&, i] {
                order.push_back(i);
                ranOn = std::this_thread::get_id();
            });
    });
    // After the join all three posts have been made, yet nothing has run because this thread has
    // not pumped events. The handlers then touch order and ranOn on this thread alone, so neither
    // needs a lock.
    other.join();
    EXPECT_TRUE(order.empty()); // never inline
    ASSERT_TRUE(testing::processEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtMainExecutor, RunsCoroutinesAndTimersAndComparesByContext) {
    QtMainContext context;
    QtMainContext other;
    EXPECT_EQ(context.get_executor(), context.get_executor());
    EXPECT_NE(context.get_executor(), other.get_executor());
    async::MainExecutor main = context.get_executor();
    // The addresses are compared: the query must give back this very context, not an equal one.
    EXPECT_EQ(&asio::query(main, asio::execution::context), &context);

    bool finished = false;
    std::thread::id resumedOn;
    asio::co_spawn(
        main,
        [&]() -> asio::awaitable<void> {
            // The timer takes the coroutine's own executor, so its completion comes back through
            // the Qt event loop and the code after co_await runs on the test's thread.
            asio::steady_timer timer(co_await asio::this_coro::executor);
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(asio::use_awaitable);
            resumedOn = std::this_thread::get_id();
            finished = true;
        },
        asio::detached);
    ASSERT_TRUE(testing::processEventsUntil([&] { return finished; }));
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(QtMainExecutor, WorkLeftQueuedIsDroppedWithTheContext) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    bool ran = false;
    {
        QtMainContext context;
        // Moving alive into the handler makes the handler its only owner. A copy left in the test
        // would keep watch from ever expiring.
        asio::post(context.get_executor(), [&ran, alive = std::move(alive)] { ran = true; });
    }
    // Checked before events are drained, so the handler must have been destroyed along with the
    // context and not by a later event.
    EXPECT_TRUE(watch.expired());
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(ran);
}

// A coroutine whose timer's completion is still queued when the context goes: dropping it ends
// the frame, and the timer in it, while the timer's service still exists.
TEST(QtMainExecutor, AQueuedTimerCompletionIsDroppedBeforeTheServicesGo) {
    bool resumed = false;
    {
        QtMainContext context;
        asio::steady_timer* waiting = nullptr;
        asio::co_spawn(
            context.get_executor(),
            [&]() -> asio::awaitable<void> {
                // With an hour to go, the timer cannot expire by itself during the test; only the
                // cancel below ends the wait.
                asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
                // This points into the coroutine's frame, so it may be used only while the
                // coroutine is still suspended.
                waiting = &timer;
                co_await timer.async_wait(asio::use_awaitable);
                resumed = true;
            },
            asio::detached);
        ASSERT_TRUE(testing::processEventsUntil([&] { return waiting != nullptr; }));
        waiting->cancel(); // its completion is now queued on the event loop
    }
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(resumed);
}

} // namespace
} // namespace pelko::app
