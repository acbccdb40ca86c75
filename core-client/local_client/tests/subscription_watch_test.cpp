/*
 * Drives a subscription watch directly through its public fields, using a connection that counts
 * how it is ended and a reading task that blocks until it is cancelled. Everything shares one
 * io_context, which runs only inside runCoroutine or a poll, so a reader makes progress only while
 * a teardown or stop is awaited or the context is polled by hand. The tests pin down who may
 * proceed, what a teardown ends and clears, and that it leaves alone what a newer watch has put in
 * place.
 */
#include "core-client/local_client/local_core_subscription_watch.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using test_support::runCoroutine;

// A connection that only counts how it was ended.
class CountingConnection final : public CoreFrameConnection {
  public:
    // With no co_ keyword in the body this is not a coroutine: the error is thrown at the call
    // itself, not when the result is awaited.
    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest&, const Uuid&) override {
        throw LocalCoreError::disconnected();
    }
    async::Awaitable<void> send(LocalCoreFrame) override { co_return; }
    async::Awaitable<LocalCoreFrame> receive() override { throw LocalCoreError::disconnected(); }
    void shutdown() noexcept override { ++shutdowns; }
    async::Awaitable<void> close() override {
        ++closes;
        co_return;
    }
    // Counted apart, so a test can tell a connection that was shut down from one that was also
    // closed.
    int shutdowns = 0;
    int closes = 0;
};

class SubscriptionWatchTest : public testing::Test {
  protected:
    // A reading task that waits until it is cancelled; `hook` runs once it was.
    async::TaskHandle<void> reader(std::function<void()> hook = {}) {
        auto body = [hook]() -> async::Awaitable<void> {
            // Nothing ever sets this, so cancellation is the one way out of the wait.
            async::OneShot<std::monostate> never;
            try {
                co_await never.wait();
            } catch (const Cancelled&) {
                if (hook)
                    hook();
                // Rethrown so the task still ends as cancelled. The hook has run by then, so
                // whoever waits for the task sees its changes.
                throw;
            }
        };
        return async::spawnTask(io_.get_executor(), async::emptyContext(), body);
    }

    // Declared before the watch and so destroyed after it: a task handle left in the watch goes
    // before the context its task runs on.
    asio::io_context io_;
    LocalCoreSubscriptionWatch watch_;
};

TEST_F(SubscriptionWatchTest, RequireCurrentFailsUnlessTheWatchIsCurrentAndLive) {
    const Uuid id = Uuid::random();
    // Each failing row differs from the first in one field, so a failure points at one condition.
    struct Case {
        const char* name;
        std::optional<Uuid> watchID;
        bool disconnecting;
        bool cancelled;
        bool passes;
    } cases[] = {
        {"current", id, false, false, true},
        {"no watch", std::nullopt, false, false, false},
        {"another watch", Uuid::random(), false, false, false},
        {"disconnecting", id, true, false, false},
        {"cancelled task", id, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watch_.watchID = c.watchID;
        if (c.passes)
            EXPECT_NO_THROW(watch_.requireCurrent(id, c.disconnecting, c.cancelled));
        else
            EXPECT_THROW(watch_.requireCurrent(id, c.disconnecting, c.cancelled), Cancelled);
    }
}

TEST_F(SubscriptionWatchTest, TearDownEndsTheReaderAndTheConnectionAndClearsTheFields) {
    auto connection = std::make_shared<CountingConnection>();
    watch_.subscription = connection;
    watch_.watcher = reader();
    watch_.watcherID = Uuid::random();
    runCoroutine(io_, [&] { return watch_.tearDown(); });
    EXPECT_EQ(connection->shutdowns, 1);
    EXPECT_EQ(connection->closes, 1);
    EXPECT_FALSE(watch_.watcher.valid());
    EXPECT_EQ(watch_.watcherID, std::nullopt);
    EXPECT_EQ(watch_.subscription, nullptr);
    // Nothing to tear down: the fields stay cleared and nothing fails.
    runCoroutine(io_, [&] { return watch_.tearDown(); });
    EXPECT_EQ(watch_.subscription, nullptr);
}

TEST_F(SubscriptionWatchTest, TearDownLeavesANewerReadingTaskInPlace) {
    auto old = std::make_shared<CountingConnection>();
    auto newer = std::make_shared<CountingConnection>();
    const Uuid newerID = Uuid::random();
    watch_.subscription = old;
    watch_.watcherID = Uuid::random();
    // While the teardown waits for the old reader, a new watch puts its own in place.
    watch_.watcher = reader([&] {
        // Runs inside the cancelled old reader, so the fields already belong to the newer watch
        // when the teardown goes on.
        watch_.subscription = newer;
        watch_.watcher = reader();
        watch_.watcherID = newerID;
    });
    runCoroutine(io_, [&] { return watch_.tearDown(); });
    // The old connection is closed although the field now names the newer one.
    EXPECT_EQ(old->closes, 1);
    EXPECT_EQ(watch_.subscription, newer);
    EXPECT_EQ(watch_.watcherID, newerID);
    EXPECT_TRUE(watch_.watcher.valid());
    EXPECT_EQ(newer->shutdowns, 0);
    // The replacement reader is still blocked. It is cancelled and the context polled so that it
    // unwinds here; without the restart, a context that had stopped would run nothing.
    watch_.watcher.cancel();
    io_.restart();
    io_.poll();
}

TEST_F(SubscriptionWatchTest, StopIfCurrentActsOnlyForTheCurrentWatch) {
    auto connection = std::make_shared<CountingConnection>();
    const Uuid id = Uuid::random();
    watch_.watchID = id;
    watch_.subscription = connection;
    runCoroutine(io_, [&] { return watch_.stopIfCurrent(Uuid::random()); });
    EXPECT_EQ(watch_.watchID, id);
    EXPECT_EQ(connection->shutdowns, 0);
    EXPECT_EQ(watch_.subscription, connection);
    runCoroutine(io_, [&] { return watch_.stopIfCurrent(id); });
    EXPECT_EQ(watch_.watchID, std::nullopt);
    EXPECT_EQ(connection->closes, 1);
    EXPECT_EQ(watch_.subscription, nullptr);
}

} // namespace
} // namespace pelko
