/*
 * Drives connect, disconnect and confirmConnection against the fake host, mostly while an attempt
 * is still in flight. Callers that arrive during an attempt share it, so the tests hold back the
 * hello's reply, begin calls with start(), and use runUntil() to reach the moment at which they
 * cancel or disconnect. The generation read through state() marks which stretch of the client's
 * life a connection belongs to: a teardown replaces it, while a later connect keeps the one it
 * finds. Two small wrappers around the local connector record the order in which connections are
 * closed.
 */
#include "core-client/local_client/testing/client_fixture.h"
#include "core/base/testing/open_descriptors.h"
#include "core/platform/strings_table.h"

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using namespace std::chrono_literals;
namespace asio = boost::asio;

using ConnectionTest = ClientFixture;

using test_support::descriptorsReturnTo;
using test_support::openDescriptors;

// Connections to the fake host that note in a shared log when they are closed.
class NotedConnection final : public CoreFrameConnection {
  public:
    NotedConnection(std::shared_ptr<CoreFrameConnection> inner, std::string name,
                    std::shared_ptr<std::vector<std::string>> log)
        : inner_(std::move(inner)), name_(std::move(name)), log_(std::move(log)) {}
    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest& request,
                                             const Uuid& id) override {
        return inner_->request(request, id);
    }
    async::Awaitable<void> send(LocalCoreFrame frame) override {
        return inner_->send(std::move(frame));
    }
    async::Awaitable<LocalCoreFrame> receive() override { return inner_->receive(); }
    // Not noted in the log, so the log holds calls to close() and nothing else.
    void shutdown() noexcept override { inner_->shutdown(); }
    async::Awaitable<void> close() override {
        // This is a plain function that hands back the inner awaitable, so the name is logged when
        // close() is called and not when the closing completes. The log therefore shows the order
        // in which closes were asked for.
        log_->push_back(name_);
        return inner_->close();
    }
    std::optional<CoreReachedProcess> reached() const override { return inner_->reached(); }

  private:
    std::shared_ptr<CoreFrameConnection> inner_;
    std::string name_;
    // One vector shared by the test and the connections of several clients, so that their closes
    // fall into a single order.
    std::shared_ptr<std::vector<std::string>> log_;
};

class NotedConnector final : public CoreFrameConnector {
  public:
    NotedConnector(std::string path, std::string name,
                   std::shared_ptr<std::vector<std::string>> log)
        : local_(std::move(path)), name_(std::move(name)), log_(std::move(log)) {}
    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override {
        auto connection = co_await local_.connect();
        // The wrapper takes over the local connection, and the client sees just the wrapper. If
        // the local connect throws, nothing is wrapped and nothing is logged.
        co_return std::make_shared<NotedConnection>(std::move(connection), name_, log_);
    }

  private:
    CoreLocalConnector local_;
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

TEST_F(ConnectionTest, TenConcurrentConnectsShareOneAttemptAndOneHello) {
    // The 50 ms delay keeps the attempt open long enough for all ten calls to join it.
    host_.on("hello", [](const FakeHost::Request& r) {
        return delayed(FakeHost::ok(r, FakeHost::helloFields()), 50ms);
    });
    std::vector<std::shared_ptr<test_support::Outcome>> outcomes;
    for (int i = 0; i < 10; ++i)
        outcomes.push_back(start([&] { return client_->connect(); }));
    runUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o->done(); });
    });
    for (auto& o : outcomes)
        EXPECT_EQ(o->value, "ok");
    EXPECT_EQ(host_.connectionCount(), 1u);
    EXPECT_EQ(host_.requestCount("hello"), 1u);
    auto s = state();
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.host->text(), FakeHost::hostIdentity());
    // Connected: no traffic at all.
    EXPECT_EQ(run([&] { return client_->connect(); }).text(), FakeHost::hostIdentity());
    // This counts requests of all ops, so a check of another kind sent by the second connect()
    // would show up too. The one request is the first hello.
    EXPECT_EQ(host_.requests().size(), 1u);
}

TEST_F(ConnectionTest, DisconnectWhileCallersWaitFailsEachOnceAndInstallsNothing) {
    host_.on("hello", [](const FakeHost::Request& r) {
        return delayed(FakeHost::ok(r, FakeHost::helloFields()), 300ms);
    });
    std::vector<std::shared_ptr<test_support::Outcome>> outcomes;
    for (int i = 0; i < 3; ++i)
        outcomes.push_back(start([&] { return client_->connect(); }));
    // Once the host has the hello, its reply is up to 300 ms away, so the disconnect meets an
    // attempt in flight.
    runUntil([&] { return host_.requestCount("hello") >= 1; });
    const Uuid before = state().generation;
    auto teardown = start([&] { return client_->disconnect(); });
    runUntil([&] { return teardown->done(); });
    // Only the teardown was awaited, so the waiting callers must have been failed by the time
    // disconnect() finishes.
    for (auto& o : outcomes)
        EXPECT_EQ(o->value, "disconnected");
    auto s = state();
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(s.connecting);
    EXPECT_FALSE(s.disconnecting);
    EXPECT_NE(s.generation, before);
    // A connect afterwards starts a new attempt under the new generation.
    host_.on("hello",
             [](const FakeHost::Request& r) { return FakeHost::ok(r, FakeHost::helloFields()); });
    EXPECT_EQ(failureOf([&] { run([&] { return client_->connect(); }); }), "ok");
    // The abandoned attempt had opened a connection too, so this is the second.
    EXPECT_EQ(host_.connectionCount(), 2u);
    // Connecting does not change the generation; the disconnect had already replaced it.
    EXPECT_EQ(state().generation, s.generation);
}

TEST_F(ConnectionTest, ADisconnectDuringTheHelloClosesTheSocketTheAttemptOpened) {
    // One full round first, so the runtime's own descriptors exist before counting.
    run([&] { return client_->connect(); });
    run([&] { return client_->disconnect(); });
    // The baseline is taken after the host has seen the first socket close. A descriptor still on
    // its way out would raise the count and could hide a leak of one.
    ASSERT_TRUE(host_.waitForClose(1));
    const std::size_t descriptors = openDescriptors();

    host_.on("hello", [](const FakeHost::Request& r) {
        return delayed(FakeHost::ok(r, FakeHost::helloFields()), 300ms);
    });
    auto waiting = start([&] { return client_->connect(); });
    // The first round sent one hello, so the second belongs to the attempt under test.
    runUntil([&] { return host_.requestCount("hello") >= 2; });
    auto teardown = start([&] { return client_->disconnect(); });
    runUntil([&] { return teardown->done() && waiting->done(); });
    EXPECT_EQ(waiting->value, "disconnected");
    // The number of closes adds up over the test: one from the first round, one from the abandoned
    // attempt.
    EXPECT_TRUE(host_.waitForClose(2));
    EXPECT_TRUE(descriptorsReturnTo(descriptors));
}

TEST_F(ConnectionTest, CancellingOneWaiterThenTheOnlyOne) {
    host_.on("hello", [](const FakeHost::Request& r) {
        return delayed(FakeHost::ok(r, FakeHost::helloFields()), 200ms);
    });
    asio::cancellation_signal first;
    auto cancelled = start([&] { return client_->connect(); }, &first);
    // A second caller on the same attempt. Because it stays, cancelling the first must end that
    // caller's wait and leave the attempt running.
    auto staying = start([&] { return client_->connect(); });
    runUntil([&] { return host_.requestCount("hello") >= 1; });
    runFor(10ms);
    first.emit(asio::cancellation_type::all);
    runUntil([&] { return cancelled->done() && staying->done(); });
    EXPECT_EQ(cancelled->value, "cancelled");
    EXPECT_EQ(staying->value, "ok");
    EXPECT_TRUE(state().connected);

    // The only waiter of a fresh client goes: the attempt is abandoned and torn down.
    auto lonely = makeClient();
    asio::cancellation_signal only;
    auto alone = start([&] { return lonely->connect(); }, &only);
    runUntil([&] { return host_.requestCount("hello") >= 2; });
    runFor(10ms);
    const Uuid before = run([&] { return lonely->state(); }).generation;
    only.emit(asio::cancellation_type::all);
    // The caller may be done while the teardown still runs, so the flags are polled as well; the
    // new generation is checked after that.
    runUntil([&] {
        auto s = run([&] { return lonely->state(); });
        return alone->done() && !s.connecting && !s.disconnecting;
    });
    EXPECT_EQ(alone->value, "cancelled");
    auto s = run([&] { return lonely->state(); });
    EXPECT_FALSE(s.connected);
    // An abandoned attempt replaces the generation just as an explicit disconnect does.
    EXPECT_NE(s.generation, before);
}

TEST_F(ConnectionTest, FailedAttemptsReachEveryWaiterAndLeaveTheClientUsable) {
    host_.on("hello", [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "IncompatibleProtocol");
    });
    auto a = start([&] { return client_->connect(); });
    auto b = start([&] { return client_->connect(); });
    runUntil([&] { return a->done() && b->done(); });
    EXPECT_EQ(a->value, "host:IncompatibleProtocol");
    // Both callers get the error of the attempt they shared.
    EXPECT_EQ(b->value, a->value);
    EXPECT_FALSE(state().connected);
    // The failure is not remembered: the same client connects as soon as the host accepts the
    // hello.
    host_.on("hello",
             [](const FakeHost::Request& r) { return FakeHost::ok(r, FakeHost::helloFields()); });
    EXPECT_EQ(failureOf([&] { run([&] { return client_->connect(); }); }), "ok");

    // No listener at all.
    std::filesystem::remove(host_.path());
    // client_ is connected and would not dial again, so a new client has to meet the missing
    // socket. The error has no "host:" prefix, since no host answered.
    auto other = makeClient();
    EXPECT_EQ(failureOf([&] { run([&] { return other->connect(); }); }), "unavailable");
}

TEST_F(ConnectionTest, TheHostServiceProfileIsNamedByTheLocalizedTextWithAFreshIdEachTime) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    // The name has to come from the table under this key, with its non-ASCII letter intact.
    table->set("g.9cf774bce281e25ff2c4", "Hôte local");
    platform::ScopedStringsTable installed(table);
    // Neither client connects, so nothing needs to listen at this path.
    auto first = LocalCoreClient::forSocketPath(io_.get_executor(), "/tmp/one.sock", database_);
    auto second = LocalCoreClient::forSocketPath(io_.get_executor(), "/tmp/one.sock", database_);
    EXPECT_EQ(first->profile().name, "Hôte local");
    // The path is the same for both, so the id cannot be derived from it.
    EXPECT_NE(first->profile().id, second->profile().id);
}

TEST(LocalCoreClientTiming, ConnectDurationsAreClamped) {
    // Durations are cut to whole milliseconds and kept within 0 to 600,000. So 1900 us gives 1, -5
    // ms gives 0, and 700,000 ms and a whole year both give 600,000.
    struct Row {
        std::chrono::steady_clock::duration elapsed;
        std::int64_t expected;
    } rows[] = {{-5ms, 0},
                {0ms, 0},
                {1900us, 1},
                {600'000ms, 600'000},
                {700'000ms, 600'000},
                {std::chrono::hours(24 * 365), 600'000}};
    for (const auto& row : rows)
        EXPECT_EQ(LocalCoreClient::measuredMilliseconds(row.elapsed), row.expected);
}

TEST_F(ConnectionTest, ConfirmConnectionChecksGenerationAndIdentity) {
    run([&] { return client_->connect(); });
    const Uuid current = state().generation;
    EXPECT_EQ(failureOf([&] { run([&] { return client_->confirmConnection(current); }); }), "ok");
    // Confirming sends a hello over the connection in use: one came from connect(), the second
    // from here.
    EXPECT_EQ(host_.requestCount("hello"), 2u);
    // A generation that is not the current one gets the same error as a lost connection.
    EXPECT_EQ(failureOf([&] { run([&] { return client_->confirmConnection(Uuid::random()); }); }),
              "disconnected");

    // The host now answers as another host that replaced the bound one: the binding moves, but
    // the connection this generation relied on spoke for the old identity.
    const std::string next(32, 'b');
    host_.on("hello", [next](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", next}, {"replaces", FakeHost::hostIdentity()}});
    });
    EXPECT_NE(failureOf([&] { run([&] { return client_->confirmConnection(current); }); }), "ok");
    // The client may end up disconnected or connected under the new identity. What it must not do
    // is still report the old identity as connected.
    EXPECT_FALSE(state().connected && state().host->text() == FakeHost::hostIdentity());
}

TEST_F(ConnectionTest, ADisconnectTakesTheAuxiliaryClientsDownBeforeItClosesItsOwnConnection) {
    // Filled by both clients' connections; the order of its entries is the result of the test.
    auto closed = std::make_shared<std::vector<std::string>>();
    auto clientOf = [&](const std::string& name) {
        CoreHostProfile profile{Uuid::random(), name,
                                CoreConnectionProfile::localSocket(host_.path())};
        return LocalCoreClient::make(io_.get_executor(), profile, database_,
                                     std::make_shared<NotedConnector>(host_.path(), name, closed));
    };
    auto main = clientOf("main");
    auto auxiliary = clientOf("auxiliary");
    run([&] { return main->connect(); });
    run([&] { return auxiliary->connect(); });
    run([&] {
        // The auxiliary client is handed over on main's own strand. run() waits for the coroutine,
        // so the locals it captured by reference outlive it.
        return main->onStrand([&]() -> async::Awaitable<void> {
            main->holdAuxiliaryClient(auxiliary);
            co_return;
        });
    });
    run([&] { return main->disconnect(); });
    // Nobody disconnected the auxiliary client directly. The exact list also shows that close()
    // was called once on either connection.
    EXPECT_EQ(*closed, (std::vector<std::string>{"auxiliary", "main"}));
    EXPECT_FALSE(run([&] { return auxiliary->state(); }).connected);
}

} // namespace
} // namespace pelko
