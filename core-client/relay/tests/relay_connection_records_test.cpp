// What a relay connection does with the records its channel yields, on a hub against the relay
// stand-in: replies go out before the envelope that came with them is handed over, a record with
// neither is passed over, and a frame whose sealing yields nothing sends nothing.
#include "core-client/protocol/local_core_frame.h"
#include "core-client/relay/core_relay_connection.h"
#include "core-client/relay/tests/relay_hub_fixture.h"

#include <deque>
#include <stdexcept>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::frameFor;
using test_support::sessionOf;

struct ConnectionRig : test_support::RelayHubFixture {
    // An HTTP hub whose first poll holds the pace slot at 0, and a connection on its session 1
    // whose channel opens records into `opened`, one result per record, and seals nothing.
    void connect() {
        makeHub(CoreRelayMode::http);
        auto inbox = open(session);
        ASSERT_TRUE(pumpUntil([&] { return relay.server().count() >= 1; }));
        CoreRelayChannel channel;
        channel.seal = [](ByteView) { return std::vector<Bytes>{}; };
        channel.receive = [this](ByteView) {
            CoreRemoteClient::Received next = opened.front();
            opened.pop_front();
            return next;
        };
        channel.makeCloseRecord = []() -> Bytes { throw std::runtime_error("no farewell here"); };
        CoreRelayConnectionOptions options;
        options.raceClock = &clock;
        options.closeClock = CoreRelayCloseClock::uptime(clock);
        connection = std::make_shared<CoreRelayConnection>(io.get_executor(), Bytes(32, 0x21), hub,
                                                           session, inbox, channel, options);
    }
    void closeConnection() {
        auto connection = std::exchange(this->connection, nullptr);
        run([connection] { return connection->close(); });
    }

    const Bytes session = sessionOf(1);
    std::deque<CoreRemoteClient::Received> opened;
    std::shared_ptr<CoreRelayConnection> connection;
};

CoreRemoteClient::Received yielding(std::optional<Bytes> reply, std::optional<Bytes> envelope) {
    CoreRemoteClient::Received received;
    received.reply = std::move(reply);
    received.envelope = std::move(envelope);
    return received;
}

TEST(RelayConnectionRecords, RepliesLeaveBeforeTheirEnvelopeAndEmptyRecordsArePassedOver) {
    const Bytes reply = frameFor(sessionOf(1), 5, 0xEE);
    const LocalCoreFrame first = LocalCoreFrame::forRequest(Uuid::random(), Bytes{'{', '}'});
    const LocalCoreFrame second = LocalCoreFrame::forRequest(Uuid::random(), Bytes{'[', ']'});
    const struct {
        const char* name;
        std::vector<CoreRemoteClient::Received> records;
        std::vector<Bytes> sent;
        Bytes returned;
    } cases[] = {
        {"a reply and an envelope", {yielding(reply, first.encoded())}, {reply}, first.encoded()},
        {"neither, then an envelope",
         {yielding(std::nullopt, std::nullopt), yielding(std::nullopt, second.encoded())},
         {},
         second.encoded()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionRig fixture;
        fixture.connect();
        std::vector<Bytes> records;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            fixture.opened.push_back(c.records[i]);
            records.push_back(frameFor(fixture.session, i + 1, 0x30));
        }
        fixture.relay.queueFromHost(records); // the poll waiting at the stand-in takes them
        auto connection = fixture.connection;
        auto reading =
            fixture.start<LocalCoreFrame>([connection] { return connection->receive(); });
        ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.opened.empty(); }));
        if (!c.sent.empty()) {
            // The reply waits for its spacing and pace slot, and the envelope waits for it.
            fixture.pumpFor(10ms);
            EXPECT_FALSE(reading.isDone());
            fixture.advanceTo(1s);
        }
        ASSERT_EQ(fixture.outcomeOf(reading), "none");
        EXPECT_EQ(fixture.relay.fromDevice(), c.sent);
        const LocalCoreFrame frame =
            test_support::runCoroutine(fixture.io, [&] { return reading.result(); });
        EXPECT_EQ(frame.encoded(), c.returned);
        EXPECT_FALSE(connection->reads()->isClosed());
        fixture.closeConnection();
    }
}

TEST(RelayConnectionRecords, AFrameWhoseSealingYieldsNoRecordSendsNothing) {
    ConnectionRig rig;
    rig.connect();
    auto connection = rig.connection;
    auto sending = rig.start<void>([connection] {
        return connection->send(LocalCoreFrame::forRequest(Uuid::random(), Bytes{'{', '}'}));
    });
    EXPECT_EQ(rig.outcomeOf(sending), "none");
    EXPECT_EQ(rig.counters().outgoing, 0u);
    rig.advanceTo(1s);
    rig.pumpFor(10ms);
    EXPECT_TRUE(rig.callsOf("POST").empty());
    EXPECT_TRUE(rig.relay.fromDevice().empty());
    EXPECT_FALSE(connection->writes()->isClosed());
    rig.closeConnection();
}

} // namespace
} // namespace pelko
