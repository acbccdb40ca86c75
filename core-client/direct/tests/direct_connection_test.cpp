// Opening a direct connection: what is checked before anything is dialled, that no socket
// outlives a failure, the one "direct_connect" interval, and frames through the channel.
#include "core-client/addressing/connection_error.h"
#include "core-client/direct/core_direct_connection.h"
#include "core-client/direct/core_direct_connector.h"
#include "core-client/direct/core_tcp_dial.h"
#include "core-client/direct/tests/direct_test_support.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/task.h"
#include "core/base/testing/error_case.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_trace.h"
#include "core/errors/noise_error.h"
#include "core/platform/signposter.h"

#include <arpa/inet.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using test_support::caseOf;
using test_support::descriptorsReturnTo;
using test_support::DirectPeer;
using test_support::failureOf;
using test_support::NoiseTestHost;
using test_support::openDescriptors;
using test_support::runCoroutine;
using test_support::warmUp;

// Counts what the recorder has gathered since it was created and resets nothing. A test that keeps
// one recorder over several cases must therefore compare with a running total.
std::size_t directIntervals(const platform::MemorySignpostRecorder& recorder) {
    std::size_t count = 0;
    for (const auto& record : recorder.records()) {
        if (record.name == "direct_connect" && record.category == "core-direct") {
            // A record with a message still counts, but it fails the calling test.
            EXPECT_EQ(record.message, "");
            ++count;
        }
    }
    return count;
}

// Runs `make()` as a task and cancels it after `after`.
template <class Make>
std::exception_ptr cancelledAfter(asio::io_context& io, std::chrono::milliseconds after,
                                  Make make) {
    // The task and the timer share one io_context, so the cancel is delivered by the same loop
    // that runs the task. The handler keeps its own copy of the task handle.
    auto task = async::spawnTask(io.get_executor(), async::emptyContext(), make);
    asio::steady_timer timer(io, after);
    timer.async_wait([task](boost::system::error_code) { task.cancel(); });
    // Waiting on the result brings the task's exception out to failureOf. Callers assert that the
    // pointer is not null, because a task that finished before the cancel would have no failure to
    // return.
    return failureOf(
        [&] { runCoroutine(io, [&]() -> async::Awaitable<void> { co_await task.result(); }); });
}

// Both invitations must be refused from their contents alone. The listener is up throughout, so a
// dial made too early would succeed and show in its connection count.
TEST(DirectConnection, FailuresBeforeTheHandshakeOpenNoSocketAndEndTheIntervalOnce) {
    DirectPeer peer;
    asio::io_context io;
    warmUp(io);
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scoped(recorder);

    const auto expired =
        peer.invitation(std::chrono::system_clock::now() - std::chrono::seconds(1));
    auto otherKey = peer.liveInvitation();
    // The host id is the test host's and the expiry lies a minute ahead, so neither can be the
    // reason for the refusal. That leaves the 32 bytes of 0x55 in the key's place.
    CoreEnrollmentInvitation::Fields fields{NoiseTestHost::hostID(),
                                            Bytes(32, 0x55),
                                            std::nullopt,
                                            std::nullopt,
                                            CoreDevicePermission::view,
                                            std::chrono::system_clock::now() +
                                                std::chrono::minutes(1),
                                            std::nullopt,
                                            std::nullopt,
                                            Bytes(16, 1),
                                            Bytes(32, 2)};
    struct Case {
        const char* name;
        CoreEnrollmentInvitation invitation;
        CoreConnectionError::Case expected;
    } cases[] = {
        {"expired", expired, CoreConnectionError::Case::invitationExpired},
        {"another host key", CoreEnrollmentInvitation(fields),
         CoreConnectionError::Case::hostIdentityChanged},
    };
    // Taken after the peer and the warmed-up io_context exist, so the descriptors they hold by
    // then belong to the baseline.
    const std::size_t before = openDescriptors();
    std::size_t expectedIntervals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto failure = failureOf([&] {
            runCoroutine(io, [&] {
                return CoreDirectConnection::open(peer.record(), peer.device, c.invitation);
            });
        });
        EXPECT_EQ(caseOf<CoreConnectionError>(failure), c.expected);
        // The descriptor count alone would miss a socket that was opened and closed again, so the
        // host's own count is checked too.
        EXPECT_EQ(peer.tcp.connectionCount(), 0u);
        EXPECT_TRUE(descriptorsReturnTo(before));
        // One recorder serves both cases, so the total must be 1 after the first and 2 after the
        // second. An interval left open or ended twice would break the sequence.
        EXPECT_EQ(directIntervals(*recorder), ++expectedIntervals);
    }
}

TEST(DirectConnection, ARefusedHandshakeClosesTheSocketBeforeTheError) {
    // The three failures belong to three different error types, and caseOf needs its type at
    // compile time. The table therefore holds this tag, and the switch below picks the type.
    enum class Expected { pairingNotRecognized, decryptionFailed, timedOut };
    struct Case {
        const char* name;
        NoiseTestHost::Handshake handshake;
        Expected expected;
    } cases[] = {
        {"host hangs up", NoiseTestHost::Handshake::hangUp, Expected::pairingNotRecognized},
        {"answer with a mailbox token", NoiseTestHost::Handshake::extraValue,
         Expected::decryptionFailed},
        {"host stays silent", NoiseTestHost::Handshake::silent, Expected::timedOut},
    };
    CoreDirectOptions options;
    // Keeps the silent host from holding up the test. The other two hosts must answer within the
    // same 300 ms, or their cases would end as timeouts.
    options.exchangeTimeout = std::chrono::milliseconds(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peer and recorder for each case let the counts at the end be exactly 1 rather
        // than running totals.
        DirectPeer peer;
        peer.tcp.setHandshake(c.handshake);
        asio::io_context io;
        warmUp(io);
        auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
        platform::ScopedSignpostRecorder scoped(recorder);
        const std::size_t before = openDescriptors();
        auto failure = failureOf([&] {
            runCoroutine(io, [&] {
                return CoreDirectConnection::open(peer.record(), peer.device, std::nullopt,
                                                  options);
            });
        });
        // Stops here if the open succeeded, since the switch would have no error to look at.
        ASSERT_TRUE(failure);
        switch (c.expected) {
        case Expected::pairingNotRecognized:
            EXPECT_EQ(caseOf<CoreConnectionError>(failure),
                      CoreConnectionError::Case::pairingNotRecognized);
            break;
        case Expected::decryptionFailed:
            EXPECT_EQ(caseOf<NoiseError>(failure), NoiseError::Case::decryptionFailed);
            break;
        case Expected::timedOut:
            EXPECT_EQ(caseOf<LocalCoreError>(failure), LocalCoreError::Case::timedOut);
            break;
        }
        EXPECT_TRUE(descriptorsReturnTo(before));
        // One connection shows that the dial did reach the host, so the error came from the
        // handshake, and that no second attempt followed.
        EXPECT_EQ(peer.tcp.connectionCount(), 1u);
        EXPECT_EQ(directIntervals(*recorder), 1u);
    }
}

TEST(DirectConnection, ACancelWhileDiallingOrHandshakingLeavesNoSocket) {
    // A listener whose backlog is full leaves a new connect waiting.
    int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still zero here, so the kernel picks a free one, and getsockname below reads it
    // back for the fillers and the first case.
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // With a backlog of 0, Linux queues a single finished connection. Nothing accepts from this
    // socket, so the four fillers below take that place and further connects stay waiting.
    ASSERT_EQ(::listen(full, 0), 0);
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a filler that finds the queue full would otherwise hang the test
        // in connect. The results are ignored, as some of these connects are meant to stay
        // pending.
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        fillers.push_back(filler);
    }

    DirectPeer peer;
    peer.tcp.setHandshake(NoiseTestHost::Handshake::silent);
    // The first port stalls the TCP connect itself. The second accepts the connection and then
    // never answers the handshake, so the cancel meets a socket that is already connected.
    struct Case {
        const char* name;
        std::uint16_t port;
    } cases[] = {
        {"while dialling", ntohs(address.sin_port)},
        {"while handshaking", peer.tcp.port()},
    };
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scoped(recorder);
    std::size_t intervals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        warmUp(io);
        // Counted anew for each case because each has its own io_context. The full listener, the
        // fillers and the peer are already open and so are part of the baseline.
        const std::size_t before = openDescriptors();
        auto host = peer.record(c.port);
        auto open = [&]() -> async::Awaitable<void> {
            co_await CoreDirectConnection::open(host, peer.device, std::nullopt);
        };
        auto failure = cancelledAfter(io, std::chrono::milliseconds(150), open);
        ASSERT_TRUE(failure);
        // Tells the cancel apart from a timeout or a network error, which would also leave a
        // failure behind.
        EXPECT_TRUE(async::isCancellation(failure)) << "not a cancellation";
        EXPECT_TRUE(descriptorsReturnTo(before));
        EXPECT_EQ(directIntervals(*recorder), ++intervals);
    }
    // The fillers must stay open until the loop is over, since they are what keeps the first case
    // waiting.
    for (int filler : fillers)
        ::close(filler);
    ::close(full);
}

TEST(DirectConnection, FramesTravelThroughTheChannelAndADamagedRecordIsDropped) {
    DirectPeer peer;
    peer.host.on("echo", [](const test_support::FakeHost::Request& r) {
        return test_support::FakeHost::ok(r, {{"echo", r.body.at("name")}});
    });
    asio::io_context io;
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scoped(recorder);
    auto connection = runCoroutine(
        io, [&] { return CoreDirectConnection::open(peer.record(), peer.device, std::nullopt); });
    // A successful open ends its interval as well, already before the first request is made.
    EXPECT_EQ(directIntervals(*recorder), 1u);
    EXPECT_EQ(connection->peerPublicKey(), peer.device.publicKey);
    EXPECT_FALSE(connection->reached().has_value());

    // The pass with 0 is the control. The pass with 1 puts a damaged record ahead of the reply,
    // and the same exchange must still give the right answer on the same connection.
    for (int damaged : {0, 1}) {
        SCOPED_TRACE(damaged);
        peer.tcp.damageBeforeNextFrames(damaged);
        const Uuid id = Uuid::random();
        LocalCoreRequest request("echo", id);
        request.name = "device " + std::to_string(damaged);
        LocalCoreFrame reply = runCoroutine(io, [&] { return connection->request(request, id); });
        auto response = LocalCoreClient::decodeResponse(reply, id);
        // The name differs between the passes, "device 0" and "device 1", so a reply left over
        // from the first could not satisfy the second.
        EXPECT_EQ(boost::json::parse(std::string(reply.body.begin(), reply.body.end()))
                      .as_object()
                      .at("echo")
                      .as_string(),
                  request.name->c_str());
        EXPECT_TRUE(response.succeeded);
    }

    // Closing twice is allowed. The second call must neither throw nor send another farewell,
    // which the count of 1 below confirms.
    runCoroutine(io, [&] { return connection->close(); });
    runCoroutine(io, [&] { return connection->close(); });
    // The host notes the farewell in its own time, so this polls for up to 100 times 10 ms, about
    // one second.
    for (int i = 0; i < 100 && peer.tcp.farewellCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peer.tcp.farewellCount(), 1u);
    auto failure = failureOf([&] {
        runCoroutine(
            io, [&] { return connection->send(LocalCoreFrame::forRequest(Uuid::random(), {})); });
    });
    EXPECT_EQ(caseOf<LocalCoreError>(failure), LocalCoreError::Case::disconnected);
}

TEST(DirectConnection, TheTraceCountsEveryLayerOnceAndEachStepIsTimed) {
    DirectPeer peer;
    auto trace = std::make_shared<CoreTimingTrace>(256);
    // The collector travels in the task context, so only work run under withContext is traced. The
    // close further down runs without it, which keeps its bytes out of the exact sums.
    auto context = async::emptyContext()->with(
        [&](async::TaskContext& c) { c.collector = CoreTimingCollector::make(nullptr, trace); });
    asio::io_context io;
    auto connection = runCoroutine(io, [&] {
        return async::withContext(
            context, CoreDirectConnection::open(peer.record(), peer.device, std::nullopt));
    });
    const Uuid id = Uuid::random();
    const LocalCoreRequest hello("hello", id);
    LocalCoreFrame reply = runCoroutine(
        io, [&] { return async::withContext(context, connection->request(hello, id)); });
    runCoroutine(io, [&] { return connection->close(); });

    const auto snapshot = trace->snapshot();
    // A layer with no entry reads as 0, so a layer that was never counted fails the checks below
    // instead of being passed over.
    auto bytes = [&](CoreTimingTrace::Layer layer, CoreTimingTrace::Direction direction) {
        for (const auto& entry : snapshot.bytes)
            if (entry.layer == layer && entry.direction == direction)
                return entry.count;
        return std::uint64_t{0};
    };
    using Layer = CoreTimingTrace::Layer;
    // Each direction must add up by itself. A length prefix is 4 bytes, so the two records of a
    // direction give 2 times 4, the 8 bytes expected of the framing layer.
    for (auto direction :
         {CoreTimingTrace::Direction::sent, CoreTimingTrace::Direction::received}) {
        SCOPED_TRACE(static_cast<int>(direction));
        EXPECT_GT(bytes(Layer::handshakeRecord, direction), 0u);
        // One handshake record and one record of the small request or reply, each with a prefix.
        EXPECT_EQ(bytes(Layer::directFraming, direction), 8u);
        EXPECT_GT(bytes(Layer::encryptedRecord, direction), bytes(Layer::envelope, direction));
        // The socket carried exactly the layers below the envelope.
        EXPECT_EQ(bytes(Layer::socketAccepted, direction),
                  bytes(Layer::handshakeRecord, direction) +
                      bytes(Layer::encryptedRecord, direction) +
                      bytes(Layer::directFraming, direction));
    }
    // The expected sizes come from encoding the frames again here, not from the trace, so a layer
    // that was counted twice cannot agree with them by chance.
    EXPECT_EQ(bytes(Layer::envelope, CoreTimingTrace::Direction::sent),
              LocalCoreFrame::forRequest(id, hello.encodedBody()).encoded().size());
    EXPECT_EQ(bytes(Layer::envelope, CoreTimingTrace::Direction::received), reply.encoded().size());

    // Reading a stage that never occurred yields 0 from the map, so a missing span fails its check
    // like a doubled one.
    std::map<runtime_timing::Stage, int> spans;
    for (const auto& record : snapshot.records) {
        ++spans[record.stage];
        if (record.stage == runtime_timing::Stage::frameEncode) {
            EXPECT_EQ(record.correlation, id) << "the request is timed under its own id";
        }
    }
    using Stage = runtime_timing::Stage;
    EXPECT_EQ(spans[Stage::connectionSetup], 1);
    EXPECT_EQ(spans[Stage::encryptionHandshake], 1);
    EXPECT_EQ(spans[Stage::frameEncode], 1);
    EXPECT_EQ(spans[Stage::frameSeal], 1);
    EXPECT_EQ(spans[Stage::frameOpen], 1);
    // The socket runner: one timed call at the socket boundary for the handshake and one for
    // the request, the request's under its id, each of the three stages once.
    for (Stage stage : {Stage::socketAdmission, Stage::socketBody, Stage::socketResume})
        EXPECT_EQ(spans[stage], 2) << static_cast<int>(stage);
    // Two socketBody records are expected, and only the request's may carry its id. A sum of 2
    // would mean the handshake was booked under the request, and 0 that the request lost its id.
    int underTheRequest = 0;
    for (const auto& record : snapshot.records) {
        if (record.stage != Stage::socketBody)
            continue;
        EXPECT_EQ(record.outcome, runtime_timing::Outcome::success);
        EXPECT_LE(record.start, record.end);
        underTheRequest += record.correlation == id ? 1 : 0;
    }
    EXPECT_EQ(underTheRequest, 1);
}

// A socket operation that fails is one timed call with the failure as its outcome; without a
// collector no call is made.
TEST(DirectConnection, AFailedSocketOperationIsTimedAsAFailure) {
    DirectPeer peer;
    auto trace = std::make_shared<CoreTimingTrace>(256);
    auto context = async::emptyContext()->with(
        [&](async::TaskContext& c) { c.collector = CoreTimingCollector::make(nullptr, trace); });
    asio::io_context io;
    // Opened without the context, so the handshake leaves no records and the receive below is the
    // only traced operation.
    auto connection = runCoroutine(
        io, [&] { return CoreDirectConnection::open(peer.record(), peer.device, std::nullopt); });
    EXPECT_TRUE(trace->snapshot().records.empty());
    // The host ends the connection from its side, so the receive fails at the socket and not
    // through a local close.
    peer.tcp.shutdownConnections();
    EXPECT_THROW(
        runCoroutine(io, [&] { return async::withContext(context, connection->receive()); }),
        LocalCoreError);
    int failed = 0;
    for (const auto& record : trace->snapshot().records) {
        if (record.stage == runtime_timing::Stage::socketBody) {
            EXPECT_EQ(record.outcome, runtime_timing::Outcome::failure);
            ++failed;
        }
    }
    EXPECT_EQ(failed, 1);
    // Closing a connection that has already failed must not throw, or the test would end with that
    // exception.
    runCoroutine(io, [&] { return connection->close(); });
}

TEST(DirectConnection, AnInvitationRunsTheHandshakeWithItsSecret) {
    DirectPeer peer;
    // Has to be set before the connect, because the host needs the secret when the handshake
    // arrives.
    peer.tcp.expectInvitation(Bytes(32, 0x81));
    auto credentials = std::make_shared<CoreMemoryCredentialStore>();
    // The connector is handed the store and not the device credential itself, so the entry must be
    // in place before connect is called.
    credentials->insert(peer.reference, peer.device);
    CoreDirectConnector connector(peer.record(), credentials, peer.liveInvitation());
    asio::io_context io;
    auto connection = runCoroutine(io, [&] { return connector.connect(); });
    const Uuid id = Uuid::random();
    const LocalCoreRequest hello("hello", id);
    LocalCoreFrame reply = runCoroutine(io, [&] { return connection->request(hello, id); });
    EXPECT_EQ(LocalCoreClient::decodeResponse(reply, id).host, NoiseTestHost::hostID().text());
    // Exactly one handshake, so the connector did not first try without the invitation and then
    // repeat with it.
    EXPECT_EQ(peer.tcp.handshakeCount(), 1u);
    runCoroutine(io, [&] { return connection->close(); });
}

TEST(DirectConnection, RecordsAreFramedUpToTheirLimit) {
    // The largest record is 262,144 bytes, and the 4-byte prefix brings the frame to 262,148. One
    // byte more is refused with an error instead of being cut or split here.
    EXPECT_EQ(CoreDirectConnection::framed(Bytes(262'144, 7)).size(), 262'148u);
    EXPECT_EQ(test_support::errorCaseOf<NoiseError>(
                  [] { CoreDirectConnection::framed(Bytes(262'145, 7)); }),
              NoiseError::Case::malformed);
    // The prefix is big-endian and counts the record without itself: 33 bytes give 0, 0, 0, 33,
    // not 37. A record of 33 bytes is also the shortest that is accepted.
    Bytes header = CoreDirectConnection::framed(Bytes(33, 0));
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{0, 0, 0, 33}));
}

TEST(TCPDial, AddressesAlternateBetweenFamiliesAndARefusedOneEndsTheDialAtOnce) {
    using asio::ip::tcp;
    // Builds ::1, ::2 and so on. The port is arbitrary, because these endpoints are only sorted
    // and never dialled.
    auto v6 = [](int n) {
        return tcp::endpoint(asio::ip::make_address("::" + std::to_string(n)), 1);
    };
    auto v4 = [](int n) {
        return tcp::endpoint(asio::ip::make_address("10.0.0." + std::to_string(n)), 1);
    };
    // The families take turns and each keeps its own order. After v6(2) the IPv6 list is used up,
    // so v4(4) and v4(5) follow one another.
    EXPECT_EQ(CoreTCPDial::interleave({v6(1), v6(2), v4(3), v4(4), v4(5)}),
              (std::vector<tcp::endpoint>{v6(1), v4(3), v6(2), v4(4), v4(5)}));
    EXPECT_TRUE(CoreTCPDial::interleave({}).empty());

    // A port nobody listens on: refused at once, long before the budget.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    asio::io_context io;
    // The first name is a literal address whose connect is refused. The second lies under
    // .invalid, a top-level domain reserved so that it never resolves. Both must come out as the
    // same error.
    for (std::string name : {std::string("127.0.0.1"), std::string("name.invalid")}) {
        SCOPED_TRACE(name);
        // The steady clock is not moved by changes to the system time, which could otherwise
        // distort the measured duration.
        const auto started = std::chrono::steady_clock::now();
        auto failure = failureOf([&] {
            runCoroutine(io, [&] {
                return CoreTCPDial::connect(std::chrono::seconds(3), name, ntohs(address.sin_port));
            });
        });
        EXPECT_EQ(caseOf<CoreConnectionError>(failure),
                  CoreConnectionError::Case::networkUnavailable);
        // A refused address ends the dial at once; a name may wait on the resolver, never
        // beyond the budget.
        const auto limit = name == "127.0.0.1" ? std::chrono::seconds(2) : std::chrono::seconds(4);
        // The budget is 3 seconds. The 2-second limit fails a refused address that waited the
        // budget out, and the 4-second limit leaves the name one second of slack beyond it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
    }
}

} // namespace
} // namespace pelko
