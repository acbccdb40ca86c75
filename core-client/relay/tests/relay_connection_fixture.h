/*
 * Runs the connector, its pool and its hubs as coroutines on one io_context that moves only while
 * the test thread pumps it. Helpers start a coroutine as a task, pump until it ends and then take
 * its result or its error. Pumping is bounded by real time, because the host behind the relay
 * answers from threads of its own, while the connection's deadlines stand still until the test
 * advances the virtual clock. Each hub the pool asks for is noted as it is made, and the
 * destructor uses those notes to end the hubs and wait for their tasks.
 */
#pragma once

// A relay connector against the relay stand-in with a host behind it (RelayTestHost and a
// FakeHost), both on loopback: its races run on a virtual clock that the test moves, its hubs
// come from a pool of its own, its credentials from memory.

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/relay/core_relay_connector.h"
#include "core-client/relay/core_relay_hub.h"
#include "core-client/relay/core_relay_pool.h"
#include "core-client/relay/testing/relay_test_host.h"
#include "core-client/relay/tests/relay_hub_fixture.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko::test_support {

class RelayConnectionFixture {
  public:
    RelayConnectionFixture() {
        // The key pair, the mailbox token and the host record all go by the same `reference`.
        store->insert(reference, NoiseKeyPair());
        pool = CoreRelayPool::make(
            io.get_executor(), [this](CoreRelayHost host, Bytes token, CoreRelayMode mode) {
                return makeHub(this, std::move(host), std::move(token), mode);
            });
    }
    // The order matters: hubs are failed while the io_context can still run their endings, then
    // the pool lets go of them, then their tasks drain. The last 10 ms run handlers still queued.
    // Members are destroyed after this, when nothing pumps any more.
    ~RelayConnectionFixture() {
        for (auto& weak : hubs)
            if (auto hub = weak.lock()) {
                auto ending =
                    start<void>([hub] { return hub->fail(std::make_exception_ptr(Cancelled())); });
                pumpUntil([&] { return ending.isDone(); });
            }
        pool.reset();
        pumpUntil([&] { return liveHubTasks() == 0; }, std::chrono::seconds(5));
        pumpFor(std::chrono::milliseconds(10));
    }

    // One virtual clock serves the connector, the races and the close deadline, so a single
    // advance moves all three.
    CoreRelayConnectorOptions options() {
        CoreRelayConnectorOptions o;
        o.pool = pool;
        o.clock = &clock;
        o.connection.raceClock = &clock;
        o.connection.closeClock = CoreRelayCloseClock::uptime(clock);
        return o;
    }
    CoreRelayConnector connector(CoreRelayMode mode = CoreRelayMode::http,
                                 std::optional<CoreEnrollmentInvitation> invitation = {}) {
        return CoreRelayConnector(relayHost.record(reference), store, std::move(invitation), false,
                                  mode, options());
    }
    // Expiry is reckoned from the virtual wall clock: a `validFor` of -1 s gives an invitation
    // that ran out a second ago. Passing `relay` changes the endpoint alone; identity, key and
    // secret still match the test host.
    CoreEnrollmentInvitation invitation(std::chrono::seconds validFor = std::chrono::hours(1),
                                        std::optional<CoreRelayEndpoint> relay = std::nullopt) {
        const CoreRelayHost host = relayHost.record(reference);
        CoreEnrollmentInvitation::Fields fields;
        fields.hostID = host.hostID();
        fields.hostPublicKey = host.hostPublicKey();
        fields.relay = relay ? *relay : host.endpoint();
        fields.expiresAt = clock.wallNow() + validFor;
        fields.invitationID = Bytes(16, 0x91);
        fields.secret = RelayTestHost::invitationSecret();
        return CoreEnrollmentInvitation(std::move(fields));
    }
    void saveToken(Bytes token) {
        run<void>([this, token]() { return store->storeMailboxToken(token, reference); });
    }
    std::optional<Bytes> savedToken() {
        return run<std::optional<Bytes>>([this]() { return store->mailboxToken(reference); });
    }

    // Returns at once, leaving the caller to pump or to move the clock in the middle of a connect.
    // The task's closure shares ownership of the connector, which keeps it alive while its
    // coroutine is suspended.
    async::TaskHandle<std::shared_ptr<CoreFrameConnection>> connect(CoreRelayConnector c) {
        auto shared = std::make_shared<CoreRelayConnector>(std::move(c));
        return start<std::shared_ptr<CoreFrameConnection>>(
            [shared]() -> async::Awaitable<std::shared_ptr<CoreFrameConnection>> {
                co_return co_await shared->connect();
            });
    }
    // Does not move the virtual clock, so it suits connects that need no deadline to pass. One
    // that fails throws its error from here; one that hangs adds a test failure and yields null.
    std::shared_ptr<CoreRelayConnection> connected(CoreRelayMode mode = CoreRelayMode::http) {
        auto task = connect(connector(mode));
        if (!pumpUntil([&] { return task.isDone(); })) {
            ADD_FAILURE() << "the connect did not end";
            return nullptr;
        }
        auto connection = runTask(task);
        return std::dynamic_pointer_cast<CoreRelayConnection>(connection);
    }
    // A connection made with the host's token saved beforehand, as after an enrollment.
    std::shared_ptr<CoreRelayConnection>
    enrolledConnection(CoreRelayMode mode = CoreRelayMode::http) {
        saveToken(RelayTestHost::token());
        return connected(mode);
    }
    // The error a connect ended with, by name.
    template <class T> std::string outcomeOf(const async::TaskHandle<T>& task) {
        if (!pumpUntil([&] { return task.isDone(); }))
            return "still running";
        try {
            runTask(task);
        } catch (...) {
            return kindOf(std::current_exception());
        }
        return "none";
    }

    // ---- Running ---------------------------------------------------------------------------
    template <class Done>
    bool pumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Real time, not the virtual clock. `done` is checked before each pass, so a condition
        // that already holds runs no handler. It is called between polls, which lets it pump the
        // context itself, as a condition using counters() would.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            io.restart();
            // Nothing was ready: the sleep gives sockets and the host's threads time to produce
            // work.
            if (io.poll() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void pumpFor(std::chrono::milliseconds span) {
        // The condition never holds, so the whole span is spent; this is for showing that
        // something does not happen.
        pumpUntil([] { return false; }, span);
    }
    template <class T> async::TaskHandle<T> start(std::function<async::Awaitable<T>()> make) {
        return async::spawnTask(io.get_executor(), async::emptyContext(), std::move(make));
    }
    template <class T> T runTask(const async::TaskHandle<T>& task) {
        return runCoroutine(io, [&] { return task.result(); });
    }
    // Pumps the shared context, so other pending tasks move on too, even when the caller merely
    // reads a counter through hubsMade() or counters().
    template <class T> T run(std::function<async::Awaitable<T>()> make) {
        auto task = start<T>(std::move(make));
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return runTask(task);
    }
    std::size_t hubsMade() {
        return run<std::size_t>([this] { return pool->hubsMade(); });
    }
    CoreRelayHub::Counters counters(const std::shared_ptr<CoreRelayHub>& hub) {
        return run<CoreRelayHub::Counters>([hub] { return hub->counters(); });
    }
    // Channels still open on every hub the pool made that still lives.
    std::size_t openChannels() {
        std::size_t open = 0;
        for (auto& weak : hubs)
            if (auto hub = weak.lock())
                open += counters(hub).channels;
        return open;
    }
    // Includes hubs that are already gone, since their counters are held apart from them.
    int liveHubTasks() const {
        int live = 0;
        for (const auto& tasks : hubTasks)
            live += tasks->load();
        return live;
    }
    // Moves the virtual clock on once `sleepers` waits are on it.
    bool advanceWhenWaiting(std::size_t sleepers, std::chrono::milliseconds by) {
        // Advancing too early would shift the deadline: a 300 ms wait begun after a 300 ms advance
        // falls due at 600, not 300. The count takes in every wait on the clock, whoever began it.
        // On a timeout the clock still moves and the result is false.
        const bool waiting = pumpUntil([&] { return clock.sleeperCount() >= sleepers; });
        clock.advance(by);
        return waiting;
    }

    // Declared before `io` so that it is destroyed after it: coroutines still suspended there may
    // hold waits on this clock.
    async::VirtualClock clock;
    boost::asio::io_context io;
    FakeHost fake;
    // Needs the path of `fake`, so it must stay declared after it.
    RelayTestHost relayHost{fake.path()};
    const Uuid reference = Uuid::random();
    std::shared_ptr<CoreMemoryCredentialStore> store =
        std::make_shared<CoreMemoryCredentialStore>();
    std::shared_ptr<CoreRelayPool> pool;
    // Weak, so that this list does not keep a hub alive after the pool and its connections have
    // dropped it.
    std::vector<std::weak_ptr<CoreRelayHub>> hubs;
    std::vector<std::shared_ptr<const std::atomic<int>>> hubTasks;
    // Fails each hub it makes before the pool opens a channel on it.
    bool failNewHubs = false;

  private:
    // Static with parameters by value: they live in the coroutine's frame and survive its
    // suspensions, whatever becomes of the lambda that called it.
    static async::Awaitable<std::shared_ptr<CoreRelayHub>>
    makeHub(RelayConnectionFixture* self, CoreRelayHost host, Bytes token, CoreRelayMode mode) {
        auto http = std::make_shared<CoreRelayHTTP>(self->io.get_executor());
        auto hub = CoreRelayHub::make(self->io.get_executor(), host.endpoint(), std::move(token),
                                      mode, http);
        // Noted before a possible failure, so the destructor also waits for the tasks of a hub
        // that was failed at birth.
        self->hubs.push_back(hub);
        self->hubTasks.push_back(hub->liveTasks());
        // The failed hub is still returned, so the pool gets a dead hub and not an exception.
        if (self->failNewHubs)
            co_await hub->fail(std::make_exception_ptr(LocalCoreError::disconnected()));
        co_return hub;
    }
};

} // namespace pelko::test_support
