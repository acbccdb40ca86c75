// The relay stand-in answers the relay's calls as the engine's transport makes them.
#include "core-client/relay/core_relay_socket.h"
#include "core-client/relay/testing/relay_standin.h"
#include "core/http/relay_http.h"
#include "core/relay/core_relay_connection_failure.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace pelko {
namespace {

namespace asio = boost::asio;
using Relay = CoreRelayConnectionFailure;

// Builds a 40-byte frame filled with the tag, so frames in a test can be told apart: frame(7) is a
// 1 followed by 39 sevens.
Bytes frame(std::uint8_t tag) {
    Bytes out(40, tag);
    out[0] = 1; // the relay frame's version
    return out;
}

class RelayStandInTest : public ::testing::Test {
  protected:
    // Runs a coroutine to its end on the test's own thread, since no other thread runs io_.
    // Whatever the coroutine throws comes out of future.get(), which the tests that expect a
    // transport error rely on.
    template <class T> T await(async::Awaitable<T> work) {
        auto future = asio::co_spawn(io_, std::move(work), asio::use_future);
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // A context that has run out of work stays stopped, and run_one_for would then return
            // at once without running anything. The 10 ms limit means the future is looked at
            // again even when no handler becomes ready.
            io_.restart();
            io_.run_one_for(std::chrono::milliseconds(10));
        }
        return future.get();
    }

    // Makes one request to the fixture's own route and waits for the answer. An empty
    // authorization means the right mailbox credentials, so a test that wants them refused must
    // pass some other text.
    CoreRelayHTTPResponse call(std::string method, const std::string& path, Bytes body = {},
                               std::string authorization = "") {
        CoreRelayHTTPRequest request{
            std::move(method), relay_.url(2, path), std::move(body), {}, std::chrono::seconds(10)};
        request.headers.emplace_back("Authorization",
                                     authorization.empty() ? mailbox_ : authorization);
        return await(http_.request(std::move(request), CoreRelayHTTP::kMaxBodyLimit));
    }

    // Reads the answer as a relay failure with the time fixed at 5,000 ms, so that a Retry-After
    // answer gives the same deadline on each run.
    Relay failureOf(const CoreRelayHTTPResponse& answer) {
        return Relay::fromResponse(answer.status, answer.body, answer.retryAfter,
                                   std::chrono::system_clock::time_point(), 5'000);
    }

    // The order of these members matters because they are built from top to bottom: mailbox_ and
    // relay_ read the ones above them, and http_ takes its executor from io_. Destruction runs the
    // other way, so http_ goes before the context it uses.
    const Bytes route_ = Bytes(16, 0xab);
    const Bytes token_ = Bytes(32, 7);
    const Bytes secret_ = Bytes(32, 9);
    const std::string mailbox_ = "Pelko-Mailbox " + coreBase64URLEncode(token_);
    test_support::RelayStandIn relay_{route_, token_, secret_};
    asio::io_context io_;
    CoreRelayHTTP http_{io_.get_executor()};
};

TEST_F(RelayStandInTest, SendsAndLongPollsThroughTheMailbox) {
    const Bytes batch = CoreRelayEgress::frameRecord(frame(1));
    auto sent = call("POST", "send?hold=0", batch);
    EXPECT_EQ(sent.status, 202);
    EXPECT_EQ(sent.hostConnection, test_support::RelayStandIn::kHostConnection);
    EXPECT_EQ(relay_.fromDevice(), std::vector<Bytes>{frame(1)});

    // Nothing has come from the host yet, so the poll ends with 204 and no frames once its wait of
    // 50 is over.
    EXPECT_EQ(call("GET", "recv?after=0&wait=50").status, 204);
    // The host's frames come from a second thread because this one is busy inside call(). The
    // pause gives the poll below time to arrive first and be left waiting.
    std::thread host([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        relay_.queueFromHost(std::vector<Bytes>{frame(2), frame(3)});
    });
    auto polled = call("GET", "recv?after=0&wait=25000");
    // A std::thread must be joined before it is destroyed, or the program is terminated, so this
    // comes ahead of the checks.
    host.join();
    EXPECT_EQ(polled.status, 200);
    // Two frames were queued after cursor 0, so the answer's cursor is 2. It is compared as text,
    // as the response holds it.
    EXPECT_EQ(polled.sequence, "2");
    EXPECT_EQ(CoreRelayEgress::frames(polled.body), (std::vector<Bytes>{frame(2), frame(3)}));
}

TEST_F(RelayStandInTest, RefusesWrongCredentialsAndUnknownRoutes) {
    EXPECT_EQ(failureOf(call("GET", "recv?after=0&wait=0", {}, "Pelko-Mailbox AAAA")),
              Relay(Relay::Case::routingAuthorizationRejected));
    // The mailbox credentials are right for send and recv but are refused for pairing, which takes
    // its own key.
    EXPECT_EQ(failureOf(call("POST", "pair", {1}, mailbox_)),
              Relay(Relay::Case::routingAuthorizationRejected));
    // Built by hand because call() can only reach the fixture's route. The credentials are the
    // right ones, so the route alone leads to the different failure expected below.
    CoreRelayHTTPRequest elsewhere{"GET",
                                   relay_.base() + "/v2/r/00/recv?after=0&wait=0",
                                   {},
                                   {{"Authorization", mailbox_}},
                                   std::chrono::seconds(5)};
    EXPECT_EQ(failureOf(await(http_.request(elsewhere, 1'024))),
              Relay(Relay::Case::mailboxUnavailable));

    relay_.setPairingAnswer({frame(4), frame(5)});
    // The pairing key is derived from secret_ and not from the mailbox token, so the two kinds of
    // credentials cannot stand for each other.
    const auto pairKey = "Pelko-Pair " + coreBase64URLEncode(CoreRelayEgress::pairingKey(secret_));
    auto paired = call("POST", "pair", {1, 2, 3}, pairKey);
    EXPECT_EQ(paired.status, 200);
    EXPECT_EQ(CoreRelayEgress::frames(paired.body), (std::vector<Bytes>{frame(4), frame(5)}));
    // Only the accepted request is on record. The body {1} sent earlier with mailbox credentials
    // left nothing here.
    EXPECT_EQ(relay_.pairings(), std::vector<Bytes>{(Bytes{1, 2, 3})});
}

TEST_F(RelayStandInTest, ScriptedAnswersComeFirst) {
    using StandIn = test_support::RelayStandIn;
    // Each scripted answer serves one request, in the order given. The requests below are all the
    // same poll, so what differs between them comes from the script alone.
    relay_.script(StandIn::reply(429, {{"Retry-After", "120"}}));
    relay_.script(StandIn::error(503, "host-offline"));
    relay_.script(StandIn::reply(302, {{"Location", relay_.base() + "/elsewhere"}}));
    // One byte more than 1 MiB, which is 1,048,576 bytes, to go over the body limit that call()
    // passes to the transport.
    relay_.script(StandIn::reply(200, {}, std::string(1'048'577, 'x')));
    // 120 seconds are 120,000 ms, and added to the fixed time of 5,000 ms in failureOf they make
    // 125,000.
    EXPECT_EQ(failureOf(call("GET", "recv?after=0&wait=0")), Relay::rateLimitedUntil(125'000));
    EXPECT_EQ(failureOf(call("GET", "recv?after=0&wait=0")), Relay(Relay::Case::hostDisconnected));
    // The redirect comes back to the caller as it is; had it been followed, the status would not
    // be 302.
    EXPECT_EQ(call("GET", "recv?after=0&wait=0").status, 302);
    try {
        call("GET", "recv?after=0&wait=0");
        // Reached only when call() does not throw, so a body that is let through fails the test.
        ADD_FAILURE() << "an oversized body";
    } catch (const CoreRelayHTTPError& e) {
        EXPECT_EQ(e.errorCase(), CoreRelayHTTPErrorCase::tooLarge);
    }
    test_support::LoopbackHTTPServer::Answer dropped;
    dropped.drop = true;
    relay_.script(dropped);
    EXPECT_THROW(call("GET", "recv?after=0&wait=0"), CoreRelayHTTPError);
}

TEST_F(RelayStandInTest, TheWebsocketCarriesFramesBothWays) {
    relay_.queueFromHost(frame(6));
    auto [task, ping] = http_.openWebSocket(
        {"GET", relay_.url(2, "ws"), {}, {{"Authorization", mailbox_}}, std::chrono::seconds(5)});
    auto socket = CoreRelaySocket::websocket(task, ping);
    const Bytes message = await(socket.receive());
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message[0], 1);
    // The first byte of a message is 1 and the frame records start after it, so it is cut off
    // before they are read.
    EXPECT_EQ(CoreRelayEgress::frames(ByteView(message).subspan(1)), std::vector<Bytes>{frame(6)});
    Bytes outgoing{1};
    const Bytes record = CoreRelayEgress::frameRecord(frame(7));
    outgoing.insert(outgoing.end(), record.begin(), record.end());
    await(socket.send(outgoing));
    await(socket.ping()); // answered after the message before it was read
    // This needs no waiting or retrying, because the answered ping shows that the message has
    // already been taken in.
    EXPECT_EQ(relay_.fromDevice(), std::vector<Bytes>{frame(7)});
    // What the host sends once the socket is up comes over it too, one message per batch.
    relay_.queueFromHost(std::vector<Bytes>{frame(8), frame(9)});
    const Bytes later = await(socket.receive());
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later[0], 1);
    EXPECT_EQ(CoreRelayEgress::frames(ByteView(later).subspan(1)),
              (std::vector<Bytes>{frame(8), frame(9)}));
    await(http_.closeAndWait());
}

// With the right credentials, calls the stand-in cannot read get 400 and end only themselves:
// the test program goes on and the next call is served.
TEST_F(RelayStandInTest, CallsItCannotReadGet400AndTheNextIsServed) {
    const Bytes garbage{0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
    // A valid record without its last byte, so only its end is wrong.
    Bytes cut = CoreRelayEgress::frameRecord(frame(1));
    cut.pop_back();
    const struct {
        const char* name;
        const char* method;
        const char* path;
        Bytes body;
    } rows[] = {
        {"cursor not a number", "GET", "recv?after=abc&wait=0", {}},
        {"cursor of 2^70", "GET", "recv?after=1180591620717411303424&wait=0", {}},
        {"signed cursor", "GET", "recv?after=-1&wait=0", {}},
        {"wait not a number", "GET", "recv?after=0&wait=soon", {}},
        {"empty wait", "GET", "recv?after=0&wait=", {}},
        {"garbage send body", "POST", "send?hold=0", garbage},
        {"send body cut short", "POST", "send?hold=0", cut},
    };
    for (const auto& row : rows) {
        const auto answer = call(row.method, row.path, row.body);
        EXPECT_EQ(answer.status, 400) << row.name;
        EXPECT_EQ(toString(answer.body), "{\"error\":\"bad-request\"}") << row.name;
        EXPECT_EQ(call("POST", "send?hold=0", CoreRelayEgress::frameRecord(frame(2))).status, 202)
            << row.name;
    }
    // Seven rows give exactly seven copies of frame(2), so neither of the two unreadable send
    // bodies added a frame.
    EXPECT_EQ(relay_.fromDevice(), std::vector<Bytes>(std::size(rows), frame(2)));
    // The highest cursor there is still reads.
    relay_.queueFromHost(frame(3));
    // This cursor is 2^64 - 1, the largest value of an unsigned 64-bit number, while the 2^70 in
    // the rows above does not fit and gets 400.
    const auto top = call("GET", "recv?after=18446744073709551615&wait=0");
    EXPECT_EQ(top.status, 200);
    EXPECT_EQ(top.sequence, "18446744073709551615");
}

TEST_F(RelayStandInTest, AFramesMessageItCannotReadEndsOnlyItsWebsocket) {
    auto [task, ping] = http_.openWebSocket(
        {"GET", relay_.url(2, "ws"), {}, {{"Authorization", mailbox_}}, std::chrono::seconds(5)});
    auto socket = CoreRelaySocket::websocket(task, ping);
    // The leading 1 is what a readable message starts with, so it is the 64 bytes after it that
    // cannot be read as frames.
    Bytes garbage{1};
    garbage.insert(garbage.end(), 64, 0xff);
    await(socket.send(garbage));
    // The send itself succeeds, and the end of the websocket shows only at the next receive.
    EXPECT_ANY_THROW(await(socket.receive()));
    await(http_.closeAndWait());
    EXPECT_TRUE(relay_.fromDevice().empty());

    // The next websocket is served as ever.
    CoreRelayHTTP again{io_.get_executor()};
    auto [next, nextPing] = again.openWebSocket(
        {"GET", relay_.url(2, "ws"), {}, {{"Authorization", mailbox_}}, std::chrono::seconds(5)});
    auto second = CoreRelaySocket::websocket(next, nextPing);
    Bytes outgoing{1};
    const Bytes record = CoreRelayEgress::frameRecord(frame(7));
    outgoing.insert(outgoing.end(), record.begin(), record.end());
    await(second.send(outgoing));
    // As in the test above, the answered ping makes sure the frame has been taken in before
    // fromDevice() is read.
    await(second.ping());
    EXPECT_EQ(relay_.fromDevice(), std::vector<Bytes>{frame(7)});
    await(again.closeAndWait());
}

} // namespace
} // namespace pelko
