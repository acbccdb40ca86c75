/*
 * Runs LocalCoreSocket against a FakeHost, or a bare Unix listener, and checks the frames it
 * returns and the error case each failure yields. The helpers carry the shared path: openOn
 * connects, exchange sends one request and returns the frame that comes back, and failureOf turns
 * a thrown LocalCoreError into a value to compare. Coroutines run on an io_context local to the
 * test or table row, and an opened socket is closed through that same context before it goes away.
 */
#include "core-client/frame_connection/local_core_socket.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"
#include "core/diagnostics/core_runtime_timing.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_trace.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::runCoroutine;
using test_support::TempDir;
using Case = LocalCoreError::Case;
namespace asio = boost::asio;

// Gives nullopt when the step ends normally, so a comparison with an expected Case fails then too.
// Only LocalCoreError is caught; another exception leaves the helper and fails the test.
template <class Step> std::optional<Case> failureOf(Step step) {
    try {
        step();
    } catch (const LocalCoreError& e) {
        return e.errorCase();
    }
    return std::nullopt;
}

LocalCoreRequest requestOf(const std::string& op, const Uuid& id) {
    return LocalCoreRequest(op, id);
}

std::shared_ptr<LocalCoreSocket> openOn(asio::io_context& io, const std::string& path,
                                        LocalCoreSocketOptions options = {}) {
    return runCoroutine(io, [&] { return LocalCoreSocket::open(path, options); });
}

// The same id goes into the request and the call. A test that checks the correlation passes its
// own; otherwise each call draws a fresh one.
LocalCoreFrame exchange(asio::io_context& io, LocalCoreSocket& socket, const std::string& op,
                        Uuid id = Uuid::random()) {
    auto request = requestOf(op, id);
    return runCoroutine(io, [&] { return socket.request(request, id); });
}

TEST(LocalCoreSocket, ExchangesAFrameWithTheHost) {
    FakeHost host;
    asio::io_context io;
    auto socket = openOn(io, host.path());
    Uuid id = Uuid::random();
    LocalCoreFrame reply = exchange(io, *socket, "hello", id);
    EXPECT_EQ(reply.kind, 2u);
    EXPECT_TRUE(reply.correlates(id));
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].frame.kind, 1u);
    EXPECT_EQ(host.requests()[0].id, id.string());
    ASSERT_TRUE(socket->reached());
    // The expected peer is this very process, because FakeHost runs inside the test.
    EXPECT_EQ(socket->reached()->pid, static_cast<std::uint32_t>(::getpid()));
    runCoroutine(io, [&] { return socket->close(); });
}

// While a request's bytes move, its timing records carry the request's own id, not the caller's;
// a send made afterwards under the same caller is timed under the caller's id again.
TEST(LocalCoreSocket, ARequestIsTimedUnderItsOwnId) {
    FakeHost host;
    asio::io_context io;
    auto socket = openOn(io, host.path());
    auto trace = std::make_shared<CoreTimingTrace>(64);
    const Uuid caller = Uuid::random();
    auto context = async::emptyContext()->with([&](async::TaskContext& c) {
        c.collector = CoreTimingCollector::make(nullptr, trace);
        c.correlation = caller;
    });
    const Uuid id = Uuid::random();
    const LocalCoreRequest request = requestOf("hello", id);
    runCoroutine(io, [&] { return async::withContext(context, socket->request(request, id)); });
    runCoroutine(io, [&] {
        return async::withContext(context,
                                  socket->send(LocalCoreFrame::forRequest(Uuid::random(), {})));
    });
    runCoroutine(io, [&] { return socket->close(); });

    using Stage = runtime_timing::Stage;
    // Records are grouped by stage in snapshot order. A stage without records yields an empty list
    // through operator[], so the comparison fails cleanly.
    std::map<Stage, std::vector<std::optional<Uuid>>> correlations;
    for (const auto& record : trace->snapshot().records)
        correlations[record.stage].push_back(record.correlation);
    using Ids = std::vector<std::optional<Uuid>>;
    // The request's write, then its reply's header and body; the send's write.
    EXPECT_EQ(correlations[Stage::socketWrite], (Ids{id, caller}));
    EXPECT_EQ(correlations[Stage::socketRead], (Ids{id, id}));
}

TEST(LocalCoreSocket, PathLimitsAndMissingListeners) {
    TempDir folder("pelko-path");
    std::string base = folder.path().string() + "/";
    // Pads the name up to the limit: a base of 40 bytes gets 63 letters, 103 in all. The
    // subtraction is unsigned, so the temporary folder's path has to be shorter than the limit.
    std::string exact = base + std::string(LocalCoreSocket::kMaxPathBytes - base.size(), 'p');
    ASSERT_EQ(exact.size(), 103u);
    {
        // A listener at a path of exactly 103 bytes is reached.
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy stops one byte short of the array, so a
        // terminating zero follows the path.
        exact.copy(address.sun_path, sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // Nothing calls accept. The kernel completes the connection from the backlog, so open has
        // to succeed without hearing from the listener.
        ASSERT_EQ(::listen(listener, 4), 0);
        asio::io_context io;
        auto socket = openOn(io, exact);
        EXPECT_TRUE(socket);
        runCoroutine(io, [&] { return socket->close(); });
        ::close(listener);
    }
    // Length, content or the file system rules these paths out, and all must read as unavailable.
    // The explicit length 3 keeps the zero byte; without it the string would end at "a". base ends
    // in a slash and names a directory.
    struct Row {
        std::string path;
        const char* why;
    } rows[] = {{exact + "q", "104 bytes"},
                {base + std::string("a\0b", 3), "a zero byte"},
                {base + "missing.sock", "no socket file"},
                {base, "not a socket"}};
    for (const auto& row : rows) {
        asio::io_context io;
        EXPECT_EQ(failureOf([&] { openOn(io, row.path); }), Case::unavailable) << row.why;
    }
}

TEST(LocalCoreSocket, ForeignPeerIsRefusedBeforeAnyByte) {
    FakeHost host;
    asio::io_context io;
    LocalCoreSocketOptions options;
    // The host runs under the test's own user, so a different id makes it a foreign peer.
    options.expectedUser = ::geteuid() + 1;
    EXPECT_EQ(failureOf([&] { openOn(io, host.path(), options); }), Case::peerIdentity);
    // The host saw the connection and nothing else.
    for (int i = 0; i < 100 && host.connectionCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The client can fail before the host has counted the connection, so the loop above polls for
    // up to 100 times 5 ms, half a second.
    EXPECT_EQ(host.connectionCount(), 1u);
    EXPECT_EQ(host.bytesReceived(), 0u);
}

TEST(LocalCoreSocket, OversizedHeaderFailsAfterExactlyThirtyTwoBytes) {
    FakeHost host;
    // Announce one byte more than the largest body, then bytes that must stay unread.
    std::uint32_t tooLong = LocalCoreFrame::kMaxBodyLength + 1;
    Bytes raw = LocalCoreFrame{2, {}, {}}.encoded();
    // A body of 0x10203 (66051) bytes puts 00 01 02 03 into the length field, a pattern the loop
    // can find without the test knowing the field's offset.
    Bytes sample = LocalCoreFrame{2, {}, Bytes(0x10203)}.encoded();
    // Find the big-endian length in a real header and overwrite it.
    std::size_t at = 0;
    for (; at + 4 <= 32; ++at)
        if (sample[at] == 0x00 && sample[at + 1] == 0x01 && sample[at + 2] == 0x02 &&
            sample[at + 3] == 0x03)
            break;
    // The last start tried is 28, which covers bytes 28 to 31. Without a match the loop leaves at
    // = 29, and 29 + 4 = 33 fails this check before raw is overwritten.
    ASSERT_LT(at + 4, 33u);
    raw[at] = static_cast<std::uint8_t>(tooLong >> 24);
    raw[at + 1] = static_cast<std::uint8_t>(tooLong >> 16);
    raw[at + 2] = static_cast<std::uint8_t>(tooLong >> 8);
    raw[at + 3] = static_cast<std::uint8_t>(tooLong);
    Bytes trailing = toBytes("after-the-header");
    raw.insert(raw.end(), trailing.begin(), trailing.end());
    host.on("big", [raw](const FakeHost::Request&) {
        FakeHost::Action action;
        action.raw = raw;
        return action;
    });
    asio::io_context io;
    auto socket = openOn(io, host.path());
    EXPECT_EQ(failureOf([&] { exchange(io, *socket, "big"); }), Case::invalidEnvelope);
    // The next bytes on the stream are the ones right after the header.
    auto stream = socket->stream();
    // Asks for exactly the trailing bytes. Had the socket read beyond the header, some of them
    // would be gone and the comparison couldn't hold.
    auto readRest = [&]() -> asio::awaitable<Bytes> {
        co_return co_await stream->read(trailing.size(), std::nullopt);
    };
    EXPECT_EQ(runCoroutine(io, [&] { return stream->onReadQueue(readRest); }), trailing);
    runCoroutine(io, [&] { return socket->close(); });
}

TEST(LocalCoreSocket, FailuresOfOneExchange) {
    struct Row {
        const char* why;
        FakeHost::Action (*make)(const FakeHost::Request&);
        Case expected;
    } rows[] = {
        {"part of the reply in when the deadline passes",
         [](const FakeHost::Request& r) {
             auto action = FakeHost::ok(r, {{"pad", std::string(200, 'x')}});
             action.splitAroundDelay = true;
             action.delay = std::chrono::milliseconds(800);
             return action;
         },
         Case::timedOut},
        {"no answer at all", [](const FakeHost::Request&) { return FakeHost::silent(); },
         Case::timedOut},
        {"dropped before the answer", [](const FakeHost::Request&) { return FakeHost::drop(); },
         Case::disconnected},
        {"dropped in the middle of the frame",
         [](const FakeHost::Request& r) {
             auto action = FakeHost::ok(r, {{"pad", std::string(200, 'x')}});
             action.close = FakeHost::Action::Close::midFrame;
             return action;
         },
         Case::disconnected},
    };
    for (const auto& row : rows) {
        // Each row gets its own host, context and socket, so a half-read reply or a dropped
        // connection can't reach the next row.
        FakeHost host;
        host.on("op", row.make);
        asio::io_context io;
        LocalCoreSocketOptions options;
        options.exchangeTimeout = std::chrono::milliseconds(300);
        auto socket = openOn(io, host.path(), options);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf([&] { exchange(io, *socket, "op"); }), row.expected) << row.why;
        // The bound lies between the 300 ms deadline and the first row's 800 ms delay, so a socket
        // that waited for the rest of the reply would finish too late to pass.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(750))
            << row.why;
        runCoroutine(io, [&] { return socket->close(); });
    }
}

TEST(LocalCoreSocket, WriteToAClosedPeerIsDisconnected) {
    FakeHost host;
    host.on("bye", [](const FakeHost::Request&) { return FakeHost::drop(); });
    asio::io_context io;
    auto socket = openOn(io, host.path());
    EXPECT_EQ(failureOf([&] { exchange(io, *socket, "bye"); }), Case::disconnected);
    // Without MSG_NOSIGNAL the second large write would kill the process with SIGPIPE.
    LocalCoreFrame big{3, {}, Bytes(LocalCoreFrame::kMaxBodyLength)};
    // The body has exactly the permitted length, so its size isn't what fails. Every send has to
    // report the lost peer, not just the first.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(failureOf([&] { runCoroutine(io, [&] { return socket->send(big); }); }),
                  Case::disconnected);
    runCoroutine(io, [&] { return socket->close(); });
}

TEST(LocalCoreSocket, ReceivesPushedFramesAndWaitsUntilShutDown) {
    FakeHost host;
    std::array<std::uint8_t, 16> to{};
    to[0] = 7;
    // Three pushed frames go out ahead of the reply, so the client meets kinds 3, 4 and 8 before
    // the reply's 2.
    host.on("attention.subscribe", [to](const FakeHost::Request& r) {
        auto action = FakeHost::ok(r);
        for (std::uint32_t kind : {3u, 4u, 8u})
            action.pushBefore.push_back(FakeHost::pushed(kind, to, {{"kind", kind}}));
        return action;
    });
    asio::io_context io;
    auto socket = openOn(io, host.path());
    // The exchange returns the next frame on the stream even if it is no reply; the other three
    // stay queued for receive, in order.
    LocalCoreFrame first = exchange(io, *socket, "attention.subscribe");
    EXPECT_EQ(first.kind, 3u); // the caller decides it is no reply
    for (std::uint32_t kind : {4u, 8u, 2u})
        EXPECT_EQ(runCoroutine(io, [&] { return socket->receive(); }).kind, kind);

    // A receive without deadline holds no thread and ends when the socket is shut down.
    std::optional<Case> outcome;
    auto waiting = [&]() -> asio::awaitable<void> {
        try {
            co_await socket->receive();
        } catch (const LocalCoreError& e) {
            outcome = e.errorCase();
        }
    };
    asio::co_spawn(io, waiting, asio::detached);
    // An io_context that has run out of work stays stopped, and run_for would then return at once
    // without starting the coroutine. The empty outcome below would prove nothing.
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(outcome);
    socket->shutdown();
    // run_for ended by time with the receive still pending, so the context isn't stopped and needs
    // no second restart. This run returns only once the receive has ended, which the shutdown must
    // bring about.
    io.run();
    EXPECT_EQ(outcome, Case::disconnected);
    socket->shutdown(); // again: nothing more
    runCoroutine(io, [&] { return socket->close(); });
}

} // namespace
} // namespace pelko
