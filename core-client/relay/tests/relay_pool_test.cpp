// The relay pool: which requests share a hub, and what replaces a hub that has gone or failed.
#include "core-client/relay/tests/relay_connection_fixture.h"

namespace pelko {
namespace {

using test_support::RelayConnectionFixture;
using test_support::RelayTestHost;

using Opened = CoreRelayPool::Opened;

// Asks a pool for hubs under varying device keys and modes, and watches through the count of hubs
// made and of pool entries whether one was shared, replaced or swept. A session is eight bytes
// filled with one number, and whoever opens it has to release it on the hub it came from. Hubs end
// once their channels are released, so most tests finish by releasing what they opened.
Opened open(RelayConnectionFixture& f, Bytes device, CoreRelayMode mode, std::uint8_t session) {
    const CoreRelayHost host = f.relayHost.record(f.reference);
    return f.run<Opened>([&f, host, device, mode, session] {
        return f.pool->hub(host, device, RelayTestHost::token(), Bytes(8, session), mode);
    });
}

std::size_t entries(RelayConnectionFixture& f) {
    return f.run<std::size_t>([&f] { return f.pool->entryCount(); });
}

// Element i is released as session first + i, so the vector must hold consecutive sessions in the
// order they were opened.
void releaseAll(RelayConnectionFixture& f, std::vector<Opened>& opened, std::uint8_t first) {
    for (std::size_t i = 0; i < opened.size(); ++i) {
        auto hub = opened[i].hub;
        const Bytes session(8, static_cast<std::uint8_t>(first + i));
        f.run<void>([hub, session] { return hub->release(session); });
    }
}

TEST(RelayPool, OneKeySharesAHubAndTheModesUseTwo) {
    RelayConnectionFixture f;
    const Bytes device(32, 1);
    std::vector<Opened> opened{open(f, device, CoreRelayMode::http, 1),
                               open(f, device, CoreRelayMode::http, 2),
                               open(f, device, CoreRelayMode::websocket, 3),
                               open(f, Bytes(32, 2), CoreRelayMode::http, 4)};
    // Device and mode both belong to the key. Of the four requests only the first two agree in
    // both, which makes 3 hubs, and even those two get an inbox each.
    EXPECT_EQ(opened[0].hub, opened[1].hub);
    EXPECT_NE(opened[0].inbox, opened[1].inbox);
    EXPECT_NE(opened[0].hub, opened[2].hub);
    EXPECT_NE(opened[0].hub, opened[3].hub);
    EXPECT_EQ(f.hubsMade(), 3u);
    releaseAll(f, opened, 1);
}

TEST(RelayPool, GoneAndFailedHubsAreReplaced) {
    RelayConnectionFixture f;
    {
        // The inner scope drops the test's own references to the hubs, without which the weak
        // pointers below would never expire.
        std::vector<Opened> gone{open(f, Bytes(32, 1), CoreRelayMode::http, 1),
                                 open(f, Bytes(32, 2), CoreRelayMode::http, 2)};
        releaseAll(f, gone, 1);
    }
    // Both hubs have ended; asking for the first key replaces it and sweeps the other.
    ASSERT_TRUE(f.pumpUntil([&] {
        for (auto& weak : f.hubs)
            if (!weak.expired())
                return false;
        return true;
    }));
    // Expired hubs keep their entries until the pool is next asked: 2 entries remain here, and the
    // request below brings them down to 1.
    EXPECT_EQ(entries(f), 2u);
    std::vector<Opened> fresh{open(f, Bytes(32, 1), CoreRelayMode::http, 3)};
    EXPECT_EQ(f.hubsMade(), 3u);
    EXPECT_EQ(entries(f), 1u);

    // Holding the failed hub keeps its address in use, so the comparison below cannot be fooled by
    // a new hub at the same place. It also shows that a hub still alive is replaced once it has
    // failed.
    auto failed = fresh[0].hub;
    f.run<void>([failed] { return failed->fail(std::make_exception_ptr(Cancelled())); });
    fresh.push_back(open(f, Bytes(32, 1), CoreRelayMode::http, 4));
    EXPECT_NE(fresh[1].hub, failed);
    EXPECT_EQ(f.hubsMade(), 4u);
    releaseAll(f, fresh, 3);
}

TEST(RelayPool, AHubFailingBeforeEveryOpenEndsOnTheThirdTry) {
    RelayConnectionFixture f;
    // Each hub fails before its channel opens, so the pool makes another and gives up with the
    // error after the third.
    f.failNewHubs = true;
    const CoreRelayHost host = f.relayHost.record(f.reference);
    auto task = f.start<Opened>([&f, host] {
        return f.pool->hub(host, Bytes(32, 1), RelayTestHost::token(), Bytes(8, 1),
                           CoreRelayMode::http);
    });
    EXPECT_EQ(f.outcomeOf(task), "local:disconnected");
    EXPECT_EQ(f.hubsMade(), 3u);
}

TEST(RelayPool, ACancelledCallerGetsCancelledBeforeAnyHubIsMade) {
    RelayConnectionFixture f;
    const CoreRelayHost host = f.relayHost.record(f.reference);
    // The return type is spelled out because a coroutine's cannot be deduced.
    auto task = f.start<Opened>([&f, host]() -> async::Awaitable<Opened> {
        co_await f.clock.sleep(std::chrono::hours(1)); // cancelled here, then asks the pool
        co_return co_await f.pool->hub(host, Bytes(32, 1), RelayTestHost::token(), Bytes(8, 1),
                                       CoreRelayMode::http);
    });
    // Lets the task reach its sleep, so that the cancel hits a task already under way.
    f.pumpFor(std::chrono::milliseconds(5));
    task.cancel();
    EXPECT_EQ(f.outcomeOf(task), "cancelled");
    EXPECT_EQ(f.hubsMade(), 0u);
}

} // namespace
} // namespace pelko
