#include "core-client/frame_connection/core_socket_io.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pelko {
namespace {

using test_support::runCoroutine;
namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Pair {
    int ours = -1;
    int theirs = -1;
    std::shared_ptr<std::atomic<int>> closes = std::make_shared<std::atomic<int>>(0);
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0)
            std::abort();
        ours = fds[0];
        theirs = fds[1];
    }
    ~Pair() { ::close(theirs); }
    std::shared_ptr<CoreSocketIO> make(asio::io_context& io) {
        auto counter = closes;
        return CoreSocketIO::make(io.get_executor(), ours, [counter](int fd) {
            ++*counter;
            ::close(fd);
        });
    }
};

// A socket over one end of a pair, and reads of it with a deadline two seconds away.
struct Reads {
    Pair pair;
    asio::io_context io;
    std::shared_ptr<CoreSocketIO> stream = pair.make(io);
    Bytes operator()(std::size_t count) {
        auto body = [&]() -> asio::awaitable<Bytes> {
            co_return co_await stream->read(count, CoreSocketIO::Clock::now() + 2s);
        };
        return runCoroutine(io, [&] { return stream->onReadQueue(body); });
    }
};

TEST(CoreSocketIO, ReadinessTimeoutIsWholeMillisecondsPlusOne) {
    struct Row {
        std::chrono::nanoseconds remaining;
        std::int64_t expected;
    } rows[] = {
        {0ns, 1},
        {999'999ns, 1},
        {1ms, 2},
        {1'500'000ns, 2},
        {std::chrono::milliseconds(2'147'483'645), 2'147'483'646},
        {std::chrono::milliseconds(2'147'483'646), 2'147'483'647},
        {std::chrono::hours(24 * 365 * 100), 2'147'483'647},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreSocketIO::readinessTimeout(row.remaining).count(), row.expected)
            << row.remaining.count();
}

TEST(CoreSocketIO, ShortReadsAndPastDeadlines) {
    Reads readOf;
    Pair& pair = readOf.pair;
    asio::io_context& io = readOf.io;
    auto& stream = readOf.stream;
    ASSERT_EQ(::write(pair.theirs, "0123456789", 10), 10);
    EXPECT_EQ(readOf(4), toBytes("0123"));
    // A deadline already past fails before any byte moves, though the socket is writable.
    auto late = [&]() -> asio::awaitable<void> {
        co_await stream->write(toBytes("x"), CoreSocketIO::Clock::now() - 1ms);
    };
    EXPECT_THROW(runCoroutine(io, [&] { return stream->onWriteQueue(late); }), LocalCoreError);
    char probe;
    EXPECT_EQ(::recv(pair.theirs, &probe, 1, MSG_DONTWAIT), -1);
    // Six bytes left, then the peer closes: a read of 32 is disconnected.
    ::shutdown(pair.theirs, SHUT_WR);
    try {
        readOf(32);
        ADD_FAILURE();
    } catch (const LocalCoreError& e) {
        EXPECT_EQ(e.errorCase(), LocalCoreError::Case::disconnected);
    }
}

// An untimed short read takes what the socket holds past it and hands it out first, in order:
// after a read of 4 the socket is empty, and reads of every size still see the peer's bytes as
// written.
TEST(CoreSocketIO, AShortReadTakesWhatFollowsAndHandsItOutInOrder) {
    Reads readOf;
    Pair& pair = readOf.pair;
    ASSERT_EQ(::write(pair.theirs, "0123456789", 10), 10);
    EXPECT_EQ(readOf(4), toBytes("0123"));
    char probe;
    EXPECT_EQ(::recv(pair.ours, &probe, 1, MSG_PEEK | MSG_DONTWAIT), -1);
    EXPECT_EQ(readOf(6), toBytes("456789"));

    Bytes written(30'000);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(::write(pair.theirs, written.data(), written.size()),
              static_cast<ssize_t>(written.size()));
    std::size_t at = 0;
    for (std::size_t count : {4u, 289u, 3u, 16'384u, 1u, 20u, 13'299u}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(readOf(count), Bytes(written.begin() + static_cast<std::ptrdiff_t>(at),
                                       written.begin() + static_cast<std::ptrdiff_t>(at + count)));
        at += count;
    }
    ASSERT_EQ(at, written.size());
}

// One timer serves the waits of a socket: a wait ends at its own deadline whether an earlier
// wait's later deadline is still armed or an earlier one has passed unused.
TEST(CoreSocketIO, EachWaitEndsAtItsOwnDeadline) {
    struct Row {
        std::chrono::milliseconds answered; // the deadline of a wait the peer answers in 10 ms
        std::chrono::milliseconds silent;   // the deadline of the next wait, never answered
    } rows[] = {{1000ms, 100ms}, {50ms, 300ms}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.silent.count());
        Pair pair;
        asio::io_context io;
        auto stream = pair.make(io);
        auto readWithin = [&](std::chrono::milliseconds timeout) {
            auto body = [&]() -> asio::awaitable<Bytes> {
                co_return co_await stream->read(1, CoreSocketIO::Clock::now() + timeout);
            };
            return runCoroutine(io, [&] { return stream->onReadQueue(body); });
        };
        std::thread peer([&] {
            std::this_thread::sleep_for(10ms);
            EXPECT_EQ(::write(pair.theirs, "a", 1), 1);
        });
        EXPECT_EQ(readWithin(row.answered), toBytes("a"));
        peer.join();
        const auto started = CoreSocketIO::Clock::now();
        try {
            readWithin(row.silent);
            ADD_FAILURE() << "no timeout";
        } catch (const LocalCoreError& e) {
            EXPECT_EQ(e.errorCase(), LocalCoreError::Case::timedOut);
        }
        const auto waited = CoreSocketIO::Clock::now() - started;
        EXPECT_GE(waited, row.silent);
        EXPECT_LT(waited, row.silent + 800ms);
    }
}

TEST(CoreSocketIO, ClosesTheDescriptorExactlyOnce) {
    {
        Pair pair;
        asio::io_context io;
        auto stream = pair.make(io);
        // Two closes, one after a shutdown: one close of the descriptor, both resumed.
        stream->shutdown();
        int resumed = 0;
        auto twice = [&]() -> asio::awaitable<void> {
            co_await stream->closeAndWait();
            ++resumed;
            co_await stream->closeAndWait();
            ++resumed;
        };
        runCoroutine(io, twice);
        EXPECT_EQ(resumed, 2);
        EXPECT_EQ(*pair.closes, 1);
        stream.reset();
        EXPECT_EQ(*pair.closes, 1);
    }
    {
        Pair pair;
        asio::io_context io;
        pair.make(io).reset(); // released without any shutdown
        EXPECT_EQ(*pair.closes, 1);
    }
    {
        // A last message after a shutdown sends nothing.
        Pair pair;
        asio::io_context io;
        auto stream = pair.make(io);
        stream->shutdown();
        stream->closeAfterSending([] { return toBytes("last"); });
        runCoroutine(io, [&] { return stream->closeAndWait(); });
        char buffer[8];
        EXPECT_EQ(::read(pair.theirs, buffer, sizeof(buffer)), 0);
        EXPECT_EQ(*pair.closes, 1);
    }
    {
        Pair pair;
        asio::io_context io;
        auto stream = pair.make(io);
        stream->closeAfterSending([] { return toBytes("last"); });
        runCoroutine(io, [&] { return stream->closeAndWait(); });
        char buffer[8];
        EXPECT_EQ(::read(pair.theirs, buffer, sizeof(buffer)), 4);
        EXPECT_EQ(*pair.closes, 1);
    }
}

} // namespace
} // namespace pelko
