// An open direct connection: the length rules of its records both ways, frames cut into
// several records, flow records, what is left after a close or a cancelled receive, and
// requests and sends written at once.
#include "core-client/direct/core_direct_connection.h"
#include "core-client/direct/tests/direct_test_support.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/task.h"
#include "core/base/testing/error_case.h"
#include "core/errors/noise_error.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test_support::caseOf;
using test_support::DirectPeer;
using test_support::failureOf;
using test_support::FakeHost;
using test_support::NoiseTestHost;
using test_support::runCoroutine;
using Injection = NoiseTestHost::Injection;

struct Open {
    DirectPeer peer;
    asio::io_context io;
    std::shared_ptr<CoreDirectConnection> connection;

    explicit Open(CoreDirectOptions options = {}) {
        peer.host.on("echo", [](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"echo", r.body.at("name")}});
        });
        connection = runCoroutine(io, [&] {
            return CoreDirectConnection::open(peer.record(), peer.device, std::nullopt, options);
        });
    }

    std::string echo(const std::string& name) {
        const Uuid id = Uuid::random();
        LocalCoreRequest request("echo", id);
        request.name = name;
        LocalCoreFrame reply = runCoroutine(io, [&] { return connection->request(request, id); });
        EXPECT_TRUE(LocalCoreClient::decodeResponse(reply, id).succeeded);
        auto body = boost::json::parse(std::string(reply.body.begin(), reply.body.end()));
        return std::string(body.as_object().at("echo").as_string());
    }

    // Every operation of a connection that has ended.
    void expectEveryOperationDisconnected() {
        const Uuid id = Uuid::random();
        const LocalCoreRequest hello("hello", id);
        std::function<void()> operations[] = {
            [&] { runCoroutine(io, [&] { return connection->request(hello, id); }); },
            [&] {
                runCoroutine(io, [&] {
                    return connection->send(LocalCoreFrame::forRequest(Uuid::random(), {}));
                });
            },
            [&] { runCoroutine(io, [&] { return connection->receive(); }); },
        };
        for (auto& operation : operations)
            EXPECT_EQ(caseOf<LocalCoreError>(failureOf(operation)),
                      LocalCoreError::Case::disconnected);
    }
};

TEST(DirectFraming, LengthsOutsideTheRecordLimitsAreRefusedBothWays) {
    struct Case {
        std::uint32_t length;
        bool accepted;
    } cases[] = {{32, false}, {33, true}, {262'144, true}, {262'145, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Sending: the frame of a record outside the limits is never made, so nothing is
        // written for it.
        auto framing = failureOf([&] { CoreDirectConnection::framed(Bytes(c.length, 7)); });
        EXPECT_EQ(caseOf<NoiseError>(framing),
                  c.accepted ? std::nullopt : std::optional(NoiseError::Case::malformed));

        // Receiving: a record of an accepted length that opens to nothing is read and dropped,
        // so the reply behind it arrives; another length ends the connection.
        Open open;
        open.peer.tcp.injectBeforeNextFrame({Injection::Kind::rawLength, c.length});
        if (c.accepted) {
            EXPECT_EQ(open.echo("after a record of " + std::to_string(c.length)),
                      "after a record of " + std::to_string(c.length));
            continue;
        }
        auto failure = failureOf([&] { open.echo("never"); });
        EXPECT_EQ(caseOf<NoiseError>(failure), NoiseError::Case::malformed);
        open.expectEveryOperationDisconnected();
    }
}

TEST(DirectFraming, AFrameOfSeveralRecordsIsReadUnderTheRequestsOneDeadline) {
    // 300,000 bytes of reply body: three records of the host's channel.
    const std::string large(300'000, 'x');
    {
        Open open;
        EXPECT_EQ(open.echo(large), large);
    }
    // Each pause alone is inside the deadline; the two together are not.
    CoreDirectOptions options;
    options.exchangeTimeout = 600ms;
    Open open(options);
    open.peer.tcp.pauseBetweenRecords(400ms);
    auto failure = failureOf([&] { open.echo(large); });
    EXPECT_EQ(caseOf<LocalCoreError>(failure), LocalCoreError::Case::timedOut);
    open.expectEveryOperationDisconnected();
}

// A host's busy or closing record ends the read that meets it with `disconnected`, and the
// connection with it.
TEST(DirectFraming, ABusyOrClosingRecordEndsTheConnection) {
    for (auto kind : {Injection::Kind::busy, Injection::Kind::closed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Open open;
        open.peer.tcp.injectBeforeNextFrame({kind, 0});
        auto failure = failureOf([&] { open.echo("never"); });
        EXPECT_EQ(caseOf<LocalCoreError>(failure), LocalCoreError::Case::disconnected);
        open.expectEveryOperationDisconnected();
    }
}

TEST(DirectFraming, AfterACloseOrACancelledReceiveEverythingIsDisconnected) {
    {
        Open open;
        open.connection->shutdown();
        open.connection->shutdown();
        open.expectEveryOperationDisconnected();
        runCoroutine(open.io, [&] { return open.connection->close(); });
        for (int i = 0; i < 100 && open.peer.tcp.farewellCount() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(open.peer.tcp.farewellCount(), 1u);
    }
    Open open;
    auto receive = [&]() -> async::Awaitable<void> { co_await open.connection->receive(); };
    auto task = async::spawnTask(open.io.get_executor(), async::emptyContext(), receive);
    asio::steady_timer timer(open.io, 100ms);
    timer.async_wait([task](boost::system::error_code) { task.cancel(); });
    const auto started = std::chrono::steady_clock::now();
    auto failure = failureOf([&] {
        runCoroutine(open.io, [&]() -> async::Awaitable<void> { co_await task.result(); });
    });
    EXPECT_TRUE(async::isCancellation(failure)) << "not a cancellation";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    open.expectEveryOperationDisconnected();
}

TEST(DirectFraming, RequestsAndSendsAtOnceReachTheHostInSealedOrder) {
    Open open;
    std::atomic<int> notes{0};
    open.peer.host.on("note", [&](const FakeHost::Request&) {
        ++notes;
        return FakeHost::Action{};
    });
    constexpr int kSends = 40;
    constexpr int kRequests = 10;
    std::vector<async::TaskHandle<void>> tasks;
    for (int i = 0; i < kSends + kRequests; ++i) {
        auto body = [&open, i]() -> async::Awaitable<void> {
            if (i % 5 == 4) {
                const Uuid id = Uuid::random();
                LocalCoreRequest request("echo", id);
                request.name = std::string(20'000, 'r');
                co_await open.connection->request(request, id);
            } else {
                LocalCoreRequest note("note", Uuid::random());
                note.name = std::string(150'000, 's'); // two records each
                co_await open.connection->send(
                    LocalCoreFrame::forRequest(Uuid::random(), note.encodedBody()));
            }
        };
        tasks.push_back(async::spawnTask(open.io.get_executor(), async::emptyContext(), body));
    }
    runCoroutine(open.io, [&]() -> async::Awaitable<void> {
        for (auto& task : tasks)
            co_await task.result();
    });
    // A record out of order would have ended the host's channel: this one would not arrive.
    EXPECT_EQ(open.echo("still in order"), "still in order");
    EXPECT_EQ(notes.load(), kSends);
}

} // namespace
} // namespace pelko
