// Relay connections end to end: the connector's mailbox handshake and pairing, the connection's
// requests, reads and close, and the pool's sharing of hubs, against the relay stand-in with a
// host behind it on loopback.
#include "core-client/relay/tests/relay_connection_fixture.h"
#include "core/errors/noise_error.h"

#include <boost/json.hpp>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::FakeHost;
using test_support::RelayConnectionFixture;
using test_support::RelayStandIn;
using test_support::RelayTestHost;

// One id goes both into the request and beside it to request(). The lambda captures the connection
// by value, so the pointer stays valid for as long as the coroutine needs it. A failed request is
// rethrown here by run.
LocalCoreFrame helloOver(RelayConnectionFixture& f, const std::shared_ptr<CoreRelayConnection>& c) {
    const Uuid id = Uuid::random();
    LocalCoreRequest request("hello", id);
    return f.run<LocalCoreFrame>([c, request, id] { return c->request(request, id); });
}

// Works for any reply whose JSON body is an object with a string under "host". Anything else
// throws and fails the calling test with an exception rather than a comparison.
std::string hostNamedIn(const LocalCoreFrame& frame) {
    auto body = boost::json::parse(std::string(frame.body.begin(), frame.body.end()));
    return std::string(body.as_object().at("host").as_string());
}

TEST(RelayConnection, CarriesRequestsSendsAndReceives) {
    // Each mode gets its own fixture, so the counts of hubs, handshakes and farewells below start
    // from zero both times.
    for (const CoreRelayMode mode : {CoreRelayMode::http, CoreRelayMode::websocket}) {
        SCOPED_TRACE(mode == CoreRelayMode::http ? "long polls" : "a websocket");
        RelayConnectionFixture f;
        // The handler returns the request's name under "host", which lets hostNamedIn read an echo
        // reply in the same way as a hello reply.
        f.fake.on("echo", [](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"host", r.body.at("name")}});
        });
        f.saveToken(RelayTestHost::token());
        auto first = f.connected(mode);
        ASSERT_TRUE(first);
        EXPECT_EQ(hostNamedIn(helloOver(f, first)), FakeHost::hostIdentity());

        const Uuid id = Uuid::random();
        LocalCoreRequest echo("echo", id);
        echo.name = "through the relay";
        // Unlike helloOver, this sends the frame and fetches the reply in two separate calls, so
        // send and receive are exercised without the pairing that request() does.
        f.run<void>([first, echo, id] {
            return first->send(LocalCoreFrame::forRequest(id, echo.encodedBody()));
        });
        LocalCoreFrame echoed = f.run<LocalCoreFrame>([first] { return first->receive(); });
        EXPECT_EQ(hostNamedIn(echoed), "through the relay");

        auto second = f.connected(mode);
        ASSERT_TRUE(second);
        // Two connections to one relay host have a session each and share a hub: two handshakes
        // are counted at the host but only one hub was made.
        EXPECT_NE(first->session(), second->session());
        EXPECT_EQ(first->hub(), second->hub());
        EXPECT_EQ(f.hubsMade(), 1u);
        EXPECT_EQ(f.relayHost.handshakeCount(), 2u);
        EXPECT_EQ(hostNamedIn(helloOver(f, second)), FakeHost::hostIdentity());

        f.run<void>([first] { return first->close(); });
        f.run<void>([second] { return second->close(); });
        // The farewells reach the host over loopback, so the test pumps until both have been
        // counted before it looks at the host's open sessions.
        EXPECT_TRUE(f.pumpUntil([&] { return f.relayHost.farewellCount() == 2; }));
        EXPECT_EQ(f.relayHost.openSessions(), 0u);
        EXPECT_EQ(f.openChannels(), 0u);
    }
}

TEST(RelayConnector, MailboxHandshakeFailuresLeaveNoSessionOpen) {
    struct Case {
        const char* name;
        std::optional<Bytes> saved;
        RelayTestHost::Handshake host;
        std::string expected;
        // False where the connect has to fail on the saved token, before the pool is asked for a
        // hub. A token must be exactly 32 bytes, so 31 and 33 are refused just like a missing one.
        bool hubMade;
    } cases[] = {
        {"another token", RelayTestHost::token(), RelayTestHost::Handshake::otherToken,
         "hostIdentityChanged", true},
        {"no saved token", std::nullopt, RelayTestHost::Handshake::answer, "credentialUnavailable",
         false},
        {"a token of 31 bytes", Bytes(31, 0xC1), RelayTestHost::Handshake::answer,
         "credentialUnavailable", false},
        {"a token of 33 bytes", Bytes(33, 0xC1), RelayTestHost::Handshake::answer,
         "credentialUnavailable", false},
        {"a host that never answers", RelayTestHost::token(), RelayTestHost::Handshake::silent,
         "local:timedOut", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayConnectionFixture f;
        if (c.saved)
            f.saveToken(*c.saved);
        f.relayHost.setHandshake(c.host);
        auto task = f.connect(f.connector());
        if (c.host == RelayTestHost::Handshake::silent) {
            // Only the 10-second race ends the wait: nothing earlier does.
            EXPECT_TRUE(f.pumpUntil([&] { return !f.relayHost.relay().fromDevice().empty(); }));
            // Time moves only after a device frame has reached the relay, so the connector is
            // already waiting for its answer. At 9,999 ms the task must still be pending, and 1 ms
            // more completes the 10,000.
            f.clock.advance(9'999ms);
            f.pumpFor(50ms);
            EXPECT_FALSE(task.isDone());
            f.clock.advance(1ms);
        }
        EXPECT_EQ(f.outcomeOf(task), c.expected);
        // outcomeOf has pumped until the task ended, so these counts describe the state after the
        // connector's own cleanup. The device must hold no channel in any row, even where the host
        // still counts a session.
        EXPECT_EQ(f.hubsMade(), c.hubMade ? 1u : 0u);
        EXPECT_EQ(f.openChannels(), 0u);
        EXPECT_EQ(f.relayHost.openSessions(),
                  c.host == RelayTestHost::Handshake::otherToken ? 1u : 0u); // the host's view
        // A timeout left asleep on the virtual clock after the connect has ended would be counted
        // here, in the rows that fail early as well as in the one that times out.
        EXPECT_EQ(f.clock.sleeperCount(), 0u);
    }
}

} // namespace
} // namespace pelko

namespace pelko {
namespace {

using test_support::RelayConnectionFixture;
using test_support::RelayTestHost;

TEST(RelayConnection, HostFlowsCloseTheConnectionAndAPingIsAnswered) {
    struct Case {
        const char* name;
        // The host's action for the row, as a pointer to a member function. It is called on the
        // fixture's relay host with the session of the connection under test.
        void (RelayTestHost::*inject)(const Bytes&);
        std::string expected;
    } cases[] = {
        {"busy", &RelayTestHost::sendBusy, "hostBusy"},
        {"closed", &RelayTestHost::sendClosed, "local:disconnected"},
        {"a ping, then the reply", &RelayTestHost::sendPing, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayConnectionFixture f;
        auto connection = f.enrolledConnection();
        ASSERT_TRUE(connection);
        // Taken before the host's message is injected, so in the ping row any growth beyond this
        // count is the device's answer to it.
        const std::size_t sent = f.relayHost.relay().fromDevice().size();
        (f.relayHost.*c.inject)(connection->session());
        auto read = f.start<LocalCoreFrame>([connection] { return connection->receive(); });
        if (c.expected == "none") {
            // The pong goes out before the reader sees the next frame.
            EXPECT_TRUE(
                f.pumpUntil([&] { return f.relayHost.relay().fromDevice().size() > sent; }));
            // The ping is dealt with inside the connection and never handed to the reader. The
            // read stays pending until the frame pushed next, whose body is an empty JSON object,
            // completes it.
            EXPECT_FALSE(read.isDone());
            f.fake.push(LocalCoreFrame::forRequest(Uuid::random(), Bytes{'{', '}'}));
        }
        EXPECT_EQ(f.outcomeOf(read), c.expected);
        if (c.expected != "none") {
            // The host's message alone must close the read gate and give the channel back, as the
            // test has not called close() yet. The close() further down then runs on a connection
            // that has already ended.
            EXPECT_TRUE(connection->reads()->isClosed());
            EXPECT_TRUE(f.pumpUntil([&] { return f.openChannels() == 0; }));
        }
        f.run<void>([connection] { return connection->close(); });
        EXPECT_EQ(f.openChannels(), 0u);
    }
}

TEST(RelayConnection, TheFarewellGoesOutOnlyBeforeTheDeadline) {
    const struct {
        const char* name;
        std::chrono::milliseconds late; // how long after the close its task first runs
        std::size_t farewells;
    } cases[] = {
        {"at once", std::chrono::milliseconds(0), 1},
        {"once the deadline has passed", std::chrono::milliseconds(1'000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayConnectionFixture f;
        auto connection = f.enrolledConnection();
        ASSERT_TRUE(connection);
        auto closing = connection->closeSession(); // fixes the deadline; its task has not run
        // The clock moves before anything is pumped, so the closing task first runs at this
        // virtual time. With 1,000 ms the deadline is already behind it, and the farewell must be
        // left out.
        f.clock.advance(c.late);
        EXPECT_TRUE(f.pumpUntil([&] { return closing.isDone(); }));
        // An expected farewell can be waited for, but a missing one cannot. That row pumps for 100
        // ms of real time, so that a farewell sent by mistake would have time to be counted.
        if (c.farewells > 0)
            EXPECT_TRUE(f.pumpUntil([&] { return f.relayHost.farewellCount() == c.farewells; }));
        else
            f.pumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(f.relayHost.farewellCount(), c.farewells);
        // With one farewell the host has 1 - 1 = 0 sessions open; with none it was never told and
        // still has 1. The subtraction is unsigned, so a row may only use 0 or 1.
        EXPECT_EQ(f.relayHost.openSessions(), 1 - c.farewells); // the host's view
        EXPECT_EQ(f.openChannels(), 0u);                        // released at the hub either way
    }
}

TEST(RelayConnection, ARequestWithoutReplyTimesOutAfterTenSecondsAndCloses) {
    RelayConnectionFixture f;
    // An empty action makes the host take the hello and give no reply, which leaves the request
    // waiting for its timeout.
    f.fake.on("hello", [](const test_support::FakeHost::Request&) {
        return test_support::FakeHost::Action{};
    });
    auto connection = f.enrolledConnection();
    ASSERT_TRUE(connection);
    const Uuid id = Uuid::random();
    LocalCoreRequest hello("hello", id);
    auto request =
        f.start<LocalCoreFrame>([connection, hello, id] { return connection->request(hello, id); });
    // The hello must have reached the host before the clock moves, so that the 10 seconds are
    // measured on a request that is already under way.
    EXPECT_TRUE(f.pumpUntil([&] { return f.fake.requestCount("hello") == 1; }));
    // A receive meanwhile waits at the read gate, which the request holds until its reply.
    auto reader = f.start<LocalCoreFrame>([connection] { return connection->receive(); });
    f.pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(connection->reads()->waitingCount(), 1u);
    f.clock.advance(std::chrono::milliseconds(9'999));
    f.pumpFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(request.isDone());
    f.clock.advance(std::chrono::milliseconds(1));
    // The two waiters end differently: the request reports its own timeout, while the receive
    // queued behind it only learns that the connection has closed.
    EXPECT_EQ(f.outcomeOf(request), "local:timedOut");
    EXPECT_EQ(f.outcomeOf(reader), "local:disconnected");
    EXPECT_TRUE(connection->writes()->isClosed());
    // The timeout has already begun the close and fixed its deadline. Two further closes, 500 ms
    // apart on the virtual clock, must leave that deadline where it was and not extend it.
    const auto deadline = connection->closing().deadline();
    auto first = connection->closeSession();
    f.clock.advance(std::chrono::milliseconds(500));
    auto second = connection->closeSession();
    EXPECT_EQ(connection->closing().deadline(), deadline);
    f.run<void>([connection] { return connection->close(); });
    // Neither closing task is awaited by itself. Both must have ended by the time close() has
    // returned.
    EXPECT_TRUE(first.isDone() && second.isDone());
    EXPECT_TRUE(f.pumpUntil([&] { return f.openChannels() == 0; }));
}

} // namespace
} // namespace pelko
