// Pairing through the relay's "pair" call: its retries, the answers it refuses, and the mailbox
// token it saves before the pool is asked for a hub.
#include "core-client/relay/tests/relay_connection_fixture.h"
#include "core/errors/noise_error.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::RelayConnectionFixture;
using test_support::RelayStandIn;
using test_support::RelayTestHost;

std::size_t pairCalls(RelayConnectionFixture& f) {
    std::size_t calls = 0;
    for (const auto& request : f.relayHost.relay().server().received())
        calls += request.target.ends_with("/pair") ? 1 : 0;
    return calls;
}

TEST(RelayPairing, UnknownMailboxIsTriedAgainAfter100And200Milliseconds) {
    RelayConnectionFixture f;
    auto& relay = f.relayHost.relay();
    relay.script(RelayStandIn::error(403, "unknown-mailbox"));
    relay.script(RelayStandIn::error(403, "unknown-mailbox"));
    auto task = f.connect(f.connector(CoreRelayMode::http, f.invitation()));
    for (const auto wait : {100ms, 200ms}) {
        // Read before the next attempt has been pumped, so this is the count to wait for: 0 + 1 =
        // 1 in the first round, 1 + 1 = 2 in the second.
        const std::size_t before = pairCalls(f) + 1;
        // The race's timer and the wait between attempts.
        ASSERT_TRUE(
            f.pumpUntil([&] { return pairCalls(f) == before && f.clock.sleeperCount() == 2; }));
        // Stops one millisecond short, at 99 and then 199 ms, and pumps so that a retry that came
        // too early would show in the count.
        f.clock.advance(wait - 1ms);
        f.pumpFor(30ms);
        EXPECT_EQ(pairCalls(f), before);
        f.clock.advance(1ms);
    }
    EXPECT_EQ(f.outcomeOf(task), "none");
    EXPECT_EQ(pairCalls(f), 3u);
    EXPECT_EQ(relay.pairings().size(), 1u); // the one the host answered
    EXPECT_EQ(f.savedToken(), RelayTestHost::token());
    EXPECT_EQ(f.hubsMade(), 1u);
    // The task is already done; running it again just hands over its connection, which has to be
    // closed for the channel count to return to 0.
    auto connection = std::dynamic_pointer_cast<CoreRelayConnection>(f.runTask(task));
    f.run<void>([connection] { return connection->close(); });
    EXPECT_EQ(f.openChannels(), 0u);
}

TEST(RelayPairing, RefusedAndUnusableAnswersEndThePairing) {
    // The calls field is the total number of pair requests, the first included. The oversized body
    // has 1,048,577 bytes, one more than 1 MiB (1,048,576), so it is the smallest that breaks the
    // limit.
    struct Case {
        const char* name;
        std::vector<RelayStandIn::Answer> scripted;
        RelayTestHost::Handshake host;
        std::string expected;
        std::size_t calls;
    } cases[] = {
        {"403 with another code",
         {RelayStandIn::error(403, "bad-auth")},
         RelayTestHost::Handshake::answer,
         "*",
         1},
        {"403 with an undecodable body",
         {RelayStandIn::reply(403, {}, "not json")},
         RelayTestHost::Handshake::answer,
         "*",
         1},
        {"unknown-mailbox three times",
         {RelayStandIn::error(403, "unknown-mailbox"), RelayStandIn::error(403, "unknown-mailbox"),
          RelayStandIn::error(403, "unknown-mailbox")},
         RelayTestHost::Handshake::answer,
         "mailboxUnavailable",
         3},
        {"a busy host", {}, RelayTestHost::Handshake::busyAfter, "hostBusy", 1},
        {"an answer without a token",
         {},
         RelayTestHost::Handshake::garbledReply,
         "noise:decryptionFailed",
         1},
        {"a reply over 1 MiB",
         {RelayStandIn::reply(200, {}, std::string(1'048'577, 'x'))},
         RelayTestHost::Handshake::answer,
         "local:invalidEnvelope",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayConnectionFixture f;
        for (const auto& answer : c.scripted)
            f.relayHost.relay().script(answer);
        f.relayHost.setHandshake(c.host);
        auto task = f.connect(f.connector(CoreRelayMode::http, f.invitation()));
        // There is one wait fewer than there are calls: 3 calls advance by 100 and then 200 ms,
        // and 1 call skips the loop. The 2 stands for the race's timer plus the wait itself.
        for (std::size_t wait = 1; wait < c.calls; ++wait)
            EXPECT_TRUE(f.advanceWhenWaiting(2, 100ms * wait));
        const std::string outcome = f.outcomeOf(task);
        // "*": the relay failure of that status, whichever it is, but never a retry.
        if (c.expected != "*")
            EXPECT_EQ(outcome, c.expected);
        else
            EXPECT_NE(outcome, "none");
        EXPECT_EQ(pairCalls(f), c.calls);
        // A pairing that failed must leave no token, no hub and no timer still running.
        EXPECT_EQ(f.savedToken(), std::nullopt);
        EXPECT_EQ(f.hubsMade(), 0u);
        EXPECT_EQ(f.clock.sleeperCount(), 0u);
    }
}

TEST(RelayPairing, TheTokenIsSavedBeforeTheHubIsAskedFor) {
    RelayConnectionFixture f;
    // Pairing succeeds here and only the hubs fail, three in a row, so the token can be present
    // only if it was saved before the first of them.
    f.failNewHubs = true;
    auto task = f.connect(f.connector(CoreRelayMode::http, f.invitation()));
    EXPECT_EQ(f.outcomeOf(task), "local:disconnected");
    EXPECT_EQ(f.savedToken(), RelayTestHost::token());
    EXPECT_EQ(f.hubsMade(), 3u);
    EXPECT_EQ(f.openChannels(), 0u);
}

TEST(RelayPairing, ABadInvitationIsRefusedBeforeAnyChannel) {
    struct Case {
        const char* name;
        std::chrono::seconds validFor;
        std::optional<CoreRelayEndpoint> relay;
        std::string expected;
    } cases[] = {
        {"expired a second ago", -1s, std::nullopt, "invitationExpired"},
        {"for another relay", 1h,
         CoreRelayEndpoint("https://other.example", RelayTestHost::route()), "hostIdentityChanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayConnectionFixture f;
        // Neither invitation may cause any traffic: the age and the relay are checked before a
        // pair request is sent or the pool is used.
        auto task = f.connect(f.connector(CoreRelayMode::http, f.invitation(c.validFor, c.relay)));
        EXPECT_EQ(f.outcomeOf(task), c.expected);
        EXPECT_EQ(pairCalls(f), 0u);
        EXPECT_EQ(f.hubsMade(), 0u);
    }
}

} // namespace
} // namespace pelko
