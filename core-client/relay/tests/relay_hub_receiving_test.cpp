// The relay hub's receiving half against the relay stand-in: polls and their back-off, the
// pinned host connection, delivery to inboxes, channels and their closing, the websocket's
// messages and heartbeat, and the one failure that ends everything.
#include "core-client/relay/tests/relay_hub_fixture.h"
#include "core/channel/relay_channel.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::frameFor;
using test_support::kindOf;
using test_support::runCoroutine;
using test_support::sessionOf;
using StandIn = test_support::RelayStandIn;
using Answer = StandIn::Answer;

// The header a successful reply must carry. Tests that script replies by hand add it so that the
// hub does not reject them for its absence.
const std::pair<std::string, std::string> kPinned{"Pelko-Host-Connection",
                                                  StandIn::kHostConnection};

// Builds a reply body with the hub's own outgoing record framing, one record after another in the
// given order. No frames give an empty body.
std::string batchOf(const std::vector<Bytes>& frames) {
    std::string body;
    for (const auto& frame : frames) {
        const Bytes record = CoreRelayEgress::frameRecord(frame);
        body.append(record.begin(), record.end());
    }
    return body;
}

class RelayHubReceiving : public ::testing::Test, public test_support::RelayHubFixture {};

// Tests on this class run once per mode, each time with a new fixture, so what they expect has to
// hold for long polls and for the websocket.
class RelayHubBothModes : public ::testing::TestWithParam<CoreRelayMode>,
                          public test_support::RelayHubFixture {};

TEST_F(RelayHubReceiving, PollsFromTheCursorTheRelayLastNamed) {
    makeHub(CoreRelayMode::http);
    const Bytes a = sessionOf(1);
    // Scripted before anything is pumped, so the very first poll gets this reply.
    relay.script(StandIn::reply(200, {kPinned, {"Pelko-Rseq", "7"}}, batchOf({frameFor(a, 1, 9)})));
    auto inbox = open(a);
    auto got = read(inbox);
    ASSERT_TRUE(pumpUntil([&] { return got.isDone(); }));
    EXPECT_EQ(outcomeOf(got), "none");
    // The wait after the first reply must be on record before the clock moves. 250 ms is counted
    // from the epoch and not from the present moment.
    ASSERT_TRUE(pumpUntil([&] { return waits.size() >= 2; }));
    advanceTo(250ms);
    ASSERT_TRUE(pumpUntil([&] { return callsOf("GET").size() >= 2; }));
    const auto polls = callsOf("GET");
    EXPECT_EQ(polls[0].path, "recv?after=0&wait=25000");
    // The cursor is the number in the relay's header and not a count of frames: one frame arrived,
    // and the next poll asks from 7.
    EXPECT_EQ(polls[1].path, "recv?after=7&wait=25000");
    EXPECT_EQ(elapsed(polls[1].at), 250ms); // the next pace slot, with no other delay
    EXPECT_EQ(counters().cursor, 7u);
}

TEST_F(RelayHubReceiving, AReplyWithoutASequenceAboveTheCursorDeliversNothing) {
    const struct {
        const char* why;
        std::optional<std::string> sequence;
    } rows[] = {{"missing", std::nullopt}, {"not a number", "7a"}, {"the cursor", "0"}};
    // Each row needs a hub of its own, because the failure it provokes ends that hub for good.
    for (const auto& row : rows) {
        test_support::RelayHubFixture fixture;
        fixture.makeHub(CoreRelayMode::http);
        const Bytes a = sessionOf(1);
        std::vector<std::pair<std::string, std::string>> headers{kPinned};
        if (row.sequence)
            headers.emplace_back("Pelko-Rseq", *row.sequence);
        fixture.relay.script(StandIn::reply(200, headers, batchOf({frameFor(a, 1, 9)})));
        auto inbox = fixture.open(a);
        auto got = fixture.read(inbox); // a waiting reader would get a delivered frame at once
        EXPECT_EQ(fixture.outcomeOf(got), "local:wrongResponse") << row.why;
        EXPECT_EQ(fixture.failure(), "local:wrongResponse") << row.why;
    }
}

TEST_F(RelayHubReceiving, EmptyPollsBackOffAndASlowOneStartsAgain) {
    makeHub(CoreRelayMode::http);
    // Seven quick empty replies, the slow one and one more make the nine back-offs compared below.
    for (int i = 0; i < 7; ++i)
        relay.script(StandIn::reply(204, {kPinned}));
    relay.script(StandIn::reply(204, {kPinned})); // the slow one
    relay.script(StandIn::reply(204, {kPinned}));
    open(sessionOf(1));
    std::vector<std::chrono::milliseconds> backoffs;
    // Waits alternate: the pace slot of a poll, then the back-off after its empty reply.
    for (std::size_t next = 0; backoffs.size() < 9;) {
        ASSERT_TRUE(pumpUntil([&] { return waits.size() > next; }));
        // Takes in every wait added since the last round. Index 0 is a pace slot and index 1 a
        // back-off, so the odd ones are collected.
        for (; next < waits.size(); ++next) {
            if (next % 2 == 1)
                backoffs.push_back(waits[next].delay());
        }
        // The seventh back-off is on record and the eighth poll has not started yet, so this makes
        // exactly that poll slow.
        if (backoffs.size() == 7)
            slowNextCall = true;
        // Goes straight to the latest deadline. A pace slot may already have passed during a long
        // back-off, and then there is nothing to advance.
        if (waits.back().until > clock.now())
            clock.advance(waits.back().until - clock.now());
    }
    // The delay doubles from 50 ms to 1,600 ms, and the next doubling, 3,200, is held at 2,000.
    // The slow poll brings it back to 50 ms, and the quick one after it is expected to give 50 ms
    // again.
    EXPECT_EQ(backoffs, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 200ms, 400ms, 800ms,
                                                                1600ms, 2000ms, 50ms, 50ms}));
    // Back-off does not replace pacing: after a 50 ms back-off the next poll still has to wait for
    // its slot, 250 ms after the previous one.
    const auto polls = callsOf("GET");
    for (std::size_t i = 1; i < polls.size(); ++i)
        EXPECT_GE(polls[i].at - polls[i - 1].at, 250ms) << "poll " << i;
}

TEST_F(RelayHubReceiving, ASuccessMustNameTheHostConnectionItPinned) {
    // The value has to be 32 characters of lower-case hex: the second row has 31, and the third
    // has the right length but capital letters. Nothing is pinned yet, so these fail on form
    // alone.
    const struct {
        const char* why;
        std::vector<std::pair<std::string, std::string>> headers;
    } rows[] = {
        {"absent", {}},
        {"short", {{"Pelko-Host-Connection", "0123456789abcdef0123456789abcde"}}},
        {"upper case", {{"Pelko-Host-Connection", "0123456789ABCDEF0123456789abcdef"}}},
    };
    for (const auto& row : rows) {
        test_support::RelayHubFixture fixture;
        fixture.makeHub(CoreRelayMode::http);
        fixture.relay.script(StandIn::reply(204, row.headers));
        auto inbox = fixture.open(sessionOf(1));
        EXPECT_EQ(fixture.outcomeOf(fixture.read(inbox)), "invalidBackendResponse") << row.why;
    }

    makeHub(CoreRelayMode::http);
    relay.script(StandIn::reply(204, {kPinned}));
    // Well formed, but different from the value the first reply pinned. That is another error than
    // a malformed one, and it reaches the readers of both channels.
    relay.script(StandIn::reply(204, {{"Pelko-Host-Connection", std::string(32, 'f')}}));
    auto first = open(sessionOf(1));
    auto second = open(sessionOf(2));
    auto readFirst = read(first), readSecond = read(second);
    ASSERT_TRUE(pumpUntil([&] { return waits.size() >= 2; }));
    // First past the back-off after the empty reply, then, once the third wait is on record, past
    // the pace slot. Only then does the second poll go out.
    clock.advance(waits.back().until - clock.now());
    ASSERT_TRUE(pumpUntil([&] { return waits.size() >= 3; }));
    clock.advance(waits.back().until - clock.now());
    EXPECT_EQ(outcomeOf(readFirst), "backendRestarting");
    EXPECT_EQ(outcomeOf(readSecond), "backendRestarting");
    const auto polls = callsOf("GET");
    // No third poll may follow, since the changed host connection has ended the hub.
    ASSERT_EQ(polls.size(), 2u);
}

TEST_P(RelayHubBothModes, FramesReachTheirChannelsAndAFullInboxDropsOnlyItsOwn) {
    const Bytes a = sessionOf(1), b = sessionOf(2), stranger = sessionOf(3);
    // This frame and the stranger's must be passed over: the first carries the counter reserved
    // for empty frames, and the second belongs to a session without a channel. Neither may fail
    // the hub.
    Bytes empty = frameFor(a, RelayChannel::emptyFrameCounter, 0);
    std::vector<Bytes> batch{frameFor(stranger, 1, 1), empty, frameFor(b, 1, 2)};
    // One more than the 64 records an inbox holds.
    for (std::uint8_t i = 0; i < 65; ++i)
        batch.push_back(frameFor(a, i + 1, i));
    // Comes after the frame that overflows a's inbox, so its arrival shows that delivery to b goes
    // on afterwards.
    batch.push_back(frameFor(b, 2, 3));
    relay.queueFromHost(batch);
    makeHub(GetParam());
    // Both opens are started before io is pumped. Opening them one after the other could let the
    // batch arrive while b has no channel yet, and its frames would be lost.
    auto openA = start<std::shared_ptr<CoreRelayInbox>>([this, a] { return hub->openChannel(a); });
    auto openB = start<std::shared_ptr<CoreRelayInbox>>([this, b] { return hub->openChannel(b); });
    ASSERT_TRUE(pumpUntil([&] { return openA.isDone() && openB.isDone(); }));
    auto inboxA = runCoroutine(io, [&] { return openA.result(); });
    auto inboxB = runCoroutine(io, [&] { return openB.result(); });
    ASSERT_TRUE(pumpUntil([&] { return inboxA->isClosed() || inboxB->queuedFrames() == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return inboxB->queuedFrames() == 2; }));
    EXPECT_EQ(run<Bytes>([&] { return inboxB->next(); }), frameFor(b, 1, 2));
    EXPECT_EQ(run<Bytes>([&] { return inboxB->next(); }), frameFor(b, 2, 3));
    // Even the first read fails, so the 64 records that did fit are not handed out. The hub stays
    // open, and only b's channel is still counted.
    EXPECT_EQ(outcomeOf(read(inboxA)), "receiveBufferFull");
    EXPECT_FALSE(closed());
    EXPECT_EQ(counters().channels, 1u);
}

TEST_P(RelayHubBothModes, ChannelsOpenOncePerSessionAndAtMostThirtyTwo) {
    makeHub(GetParam());
    auto first = open(sessionOf(0));
    // A second open of the same session is refused, and the first inbox must go on working.
    auto again =
        start<std::shared_ptr<CoreRelayInbox>>([this] { return hub->openChannel(sessionOf(0)); });
    EXPECT_EQ(outcomeOf(again), "local:disconnected");
    EXPECT_FALSE(first->isClosed());
    // Sessions 1 to 31 join session 0, which makes 32. The next one, 99, is refused without harm
    // to the hub or to the channels it has.
    for (std::uint8_t i = 1; i < 32; ++i)
        open(sessionOf(i));
    auto extra =
        start<std::shared_ptr<CoreRelayInbox>>([this] { return hub->openChannel(sessionOf(99)); });
    EXPECT_EQ(outcomeOf(extra), "local:disconnected");
    EXPECT_FALSE(closed());
    EXPECT_EQ(counters().channels, 32u);
}

TEST_P(RelayHubBothModes, TheLastReleaseEndsTheHubAfterItsTransportShutDown) {
    makeHub(GetParam());
    const Bytes a = sessionOf(1), b = sessionOf(2);
    open(a);
    auto inboxB = open(b);
    // Neither closing nor releasing a may touch the hub or b's inbox while b still has its
    // channel.
    run([&] { return hub->beginClosing(a); });
    EXPECT_FALSE(closed());
    run([&] { return hub->release(a); });
    EXPECT_FALSE(closed());
    EXPECT_FALSE(inboxB->isClosed());
    // The counter is shared separately from the hub, so it can still be read after hub.reset()
    // below.
    const auto tasks = hub->liveTasks();
    EXPECT_GT(tasks->load(), 0);
    run([&] { return hub->release(b); });
    EXPECT_EQ(failure(), "local:disconnected");
    // Checked without further pumping, so the transport must already be closed when the last
    // release returns.
    EXPECT_TRUE(http->isClosed());
    auto late =
        start<std::shared_ptr<CoreRelayInbox>>([this] { return hub->openChannel(sessionOf(3)); });
    EXPECT_EQ(outcomeOf(late), "local:disconnected");
    // Drops the test's own reference; the count then has to reach zero, which shows that no hub
    // task keeps running after the end.
    hub.reset();
    EXPECT_TRUE(pumpUntil([&] { return tasks->load() == 0; }));
}

TEST_P(RelayHubBothModes, AClosingChannelPastItsDeadlineEndsTheHub) {
    makeHub(GetParam());
    const Bytes a = sessionOf(1);
    auto inbox = open(a);
    run([&] { return hub->beginClosing(a); });
    EXPECT_FALSE(closed()); // nothing in flight, deadline not passed
    // Called directly, with no timer or clock involved. The channel's expiry ends the whole hub
    // and not just this channel, which the closed inbox confirms.
    run([&] { return hub->expireClosing(a); });
    EXPECT_EQ(failure(), "local:disconnected");
    EXPECT_TRUE(inbox->isClosed());
}

TEST_P(RelayHubBothModes, TheFirstFailureStays) {
    makeHub(GetParam());
    auto inbox = open(sessionOf(1));
    // This read is pending when the failure comes, while the open further down comes after it.
    // Both must report the first error, not the wrongResponse given second.
    auto reading = read(inbox);
    run([&] {
        return hub->fail(std::make_exception_ptr(
            CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::hostBusy)));
    });
    run([&] { return hub->fail(std::make_exception_ptr(LocalCoreError::wrongResponse())); });
    EXPECT_EQ(failure(), "hostBusy");
    EXPECT_EQ(outcomeOf(reading), "hostBusy");
    auto late =
        start<std::shared_ptr<CoreRelayInbox>>([this] { return hub->openChannel(sessionOf(2)); });
    EXPECT_EQ(outcomeOf(late), "hostBusy");
    EXPECT_EQ(counters().channels, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, RelayHubBothModes,
                         ::testing::Values(CoreRelayMode::http, CoreRelayMode::websocket),
                         [](const auto& info) {
                             // These words become part of the test names, so a failure shows which
                             // mode it came from.
                             return info.param == CoreRelayMode::http ? "http" : "websocket";
                         });

TEST_F(RelayHubReceiving, WebsocketMessagesOfEveryKind) {
    const struct {
        const char* why;
        // Kind byte first, then the text: 2 introduces an error code. The row with 129 letters
        // joins two strings because "a" is a hex digit and, written directly after \x02, would be
        // read as part of the escape.
        std::string message;
        std::string expected;
    } rows[] = {
        {"error code", "\x02host-offline", "hostDisconnected"},
        {"rate limited", "\x02rate-limited", "rateLimited"},
        {"129 bytes of code", "\x02" + std::string(129, 'a'), "invalidBackendResponse"},
        {"unknown code", "\x02nope", "invalidBackendResponse"},
        {"empty", "", "invalidBackendResponse"},
        {"unknown kind", "\x03" + batchOf({frameFor(sessionOf(1), 1, 1)}),
         "invalidBackendResponse"},
    };
    for (const auto& row : rows) {
        test_support::RelayHubFixture fixture;
        Answer upgrade;
        upgrade.upgrade = test_support::LoopbackHTTPServer::WebSocketScript{{{false, row.message}}};
        // Scripted before the hub is made, so it answers the hub's upgrade request, and the row's
        // message is the first thing to arrive on the new socket.
        fixture.relay.script(upgrade);
        fixture.makeHub(CoreRelayMode::websocket);
        auto inbox = fixture.open(sessionOf(1));
        EXPECT_EQ(fixture.outcomeOf(fixture.read(inbox)), row.expected) << row.why;
    }
}

TEST_F(RelayHubReceiving, TheWebsocketIsPingedEveryThirtySecondsUntilAPingFails) {
    makeHub(CoreRelayMode::websocket);
    auto inbox = open(sessionOf(1));
    // Only the heartbeat sleeps on the clock in this mode.
    const auto sleeping = [&] { return clock.sleeperCount() == 1; };
    // The heartbeat must already be asleep before the clock moves. Otherwise its 30 seconds would
    // start from the later time, and the ping would not fall due at 29,999 + 1 ms.
    ASSERT_TRUE(pumpUntil(sleeping));
    clock.advance(29'999ms);
    pumpFor(20ms);
    EXPECT_EQ(pings, 0);
    clock.advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return pings == 1; }));
    // Sleeping again means the ping has completed, so the next 30 seconds count from here.
    ASSERT_TRUE(pumpUntil(sleeping)); // the pong came back
    clock.advance(30s);
    ASSERT_TRUE(pumpUntil([&] { return pings == 2; }));
    ASSERT_TRUE(pumpUntil(sleeping));
    EXPECT_FALSE(closed());
    // Set while the heartbeat sleeps, so the third ping is the one that fails. Its error must
    // reach the reader and the hub's lifetime unchanged.
    pingFailure = std::make_exception_ptr(
        CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::hostTimedOut));
    clock.advance(30s);
    EXPECT_EQ(outcomeOf(read(inbox)), "hostTimedOut");
    EXPECT_EQ(failure(), "hostTimedOut");
}

} // namespace
} // namespace pelko
