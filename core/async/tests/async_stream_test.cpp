/*
 * Exercises a stream from both ends: tests yield, finish, fail or cancel on the producer side,
 * while `drain` reads until the stream ends and records how it ended. `poll` is used to bring the
 * consumer to the point where it waits, and `run` to let it finish. That makes it possible to tell
 * a value that meets a waiting reader from one that goes into the buffer, and likewise for
 * failures.
 */
#include "core/async/async_stream.h"
#include "core/async/task_context.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace pelko::async {
namespace {

using Stream = AsyncStream<int>;

// Takes the stream by value, so the coroutine keeps it alive; `out` and `end` are references and
// must outlive the coroutine. `end` is written only when reading stops, so it keeps its old value
// while the consumer waits.
Awaitable<void> drain(std::shared_ptr<Stream> stream, std::vector<int>& out, std::string& end) {
    try {
        // The loop tests whether the optional is empty, not the number in it, so a yielded 0 does
        // not end it.
        while (auto v = co_await stream->next())
            out.push_back(*v);
        end = "finished";
    } catch (const Cancelled&) {
        end = "cancelled";
    } catch (const std::exception& e) {
        end = e.what();
    }
}

TEST(AsyncStream, NewestOnlyKeepsTheNewest) {
    asio::io_context io;
    auto stream = std::make_shared<Stream>(Buffering::newest);
    // Nobody reads yet, so 2 replaces 1 and 3 replaces 2, and the first read finds only 3.
    EXPECT_EQ(stream->yield(1), YieldResult::enqueued);
    EXPECT_EQ(stream->yield(2), YieldResult::replacedOlder);
    EXPECT_EQ(stream->yield(3), YieldResult::replacedOlder);
    std::vector<int> seen;
    std::string end;
    asio::co_spawn(io, drain(stream, seen, end), asio::detached);
    io.poll();
    EXPECT_EQ(seen, std::vector<int>{3});
    stream->yield(4); // the consumer is waiting: delivered directly
    io.poll();
    // The consumer is waiting again: 5 goes straight to it, 6 is buffered and replaced by 7.
    EXPECT_EQ(stream->yield(5), YieldResult::enqueued);
    EXPECT_EQ(stream->yield(6), YieldResult::enqueued);
    EXPECT_EQ(stream->yield(7), YieldResult::replacedOlder);
    stream->finish(); // what is buffered stays readable
    io.run();
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 7}));
    EXPECT_EQ(end, "finished");
}

TEST(AsyncStream, UnboundedKeepsOrderAcrossThreadsAndDrainsAfterFinish) {
    asio::io_context io;
    auto stream = std::make_shared<Stream>(Buffering::unbounded);
    std::vector<Termination> hooks;
    stream->onTermination([&](Termination t) { hooks.push_back(t); });
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i)
            stream->yield(i);
        stream->finish();
    });
    // All values are yielded before the consumer exists, so the 1000 reads below come out of the
    // buffer and not from direct delivery.
    producer.join();
    // Comes after `finish`, so the value is refused; the consumer sees 0 to 999 and never 1000.
    EXPECT_EQ(stream->yield(1000), YieldResult::terminated);
    std::vector<int> seen;
    std::string end;
    asio::co_spawn(io, drain(stream, seen, end), asio::detached);
    io.run();
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_EQ(end, "finished");
    EXPECT_EQ(hooks, std::vector<Termination>{Termination::finished});
}

TEST(AsyncStream, CancellingThePendingReadTerminates) {
    asio::io_context io;
    auto stream = std::make_shared<Stream>();
    std::vector<Termination> hooks;
    stream->onTermination([&](Termination t) { hooks.push_back(t); });
    asio::cancellation_signal signal;
    std::vector<int> seen;
    std::string end;
    asio::co_spawn(io, drain(stream, seen, end),
                   asio::bind_cancellation_slot(signal.slot(), asio::detached));
    // The consumer must already be waiting in `next` when the signal is emitted, as the test is
    // about a pending read.
    io.poll();
    // `all` includes terminal cancellation, the kind that a coroutine started by `co_spawn` reacts
    // to by default.
    signal.emit(asio::cancellation_type::all);
    io.run();
    EXPECT_EQ(end, "cancelled");
    EXPECT_EQ(hooks, std::vector<Termination>{Termination::cancelled});
    // Cancelling the reader ends the whole stream, not just that one read, so producers are turned
    // away too.
    EXPECT_EQ(stream->yield(1), YieldResult::terminated);
    stream->finish(); // no second hook
    EXPECT_EQ(hooks.size(), 1u);
}

TEST(AsyncStream, FailureReachesTheConsumerOnceAndCancelDropsTheBuffer) {
    asio::io_context io;
    auto failing = std::make_shared<Stream>();
    // The value yielded before the failure is still delivered: the consumer reads 1 and gets the
    // error on its next read.
    failing->yield(1);
    failing->fail(std::make_exception_ptr(std::runtime_error("lost")));
    std::vector<int> seen;
    std::string end;
    asio::co_spawn(io, drain(failing, seen, end), asio::detached);
    io.run();
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_EQ(end, "lost");

    // The consumer already waits when the failure comes: it sees the error, then the end.
    io.restart();
    auto waiting = std::make_shared<Stream>();
    seen.clear();
    asio::co_spawn(io, drain(waiting, seen, end), asio::detached);
    io.poll();
    waiting->fail(std::make_exception_ptr(std::runtime_error("lost while waiting")));
    io.run();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(end, "lost while waiting");
    io.restart();
    // The first consumer used up the error, so a second one on the same stream meets a plain end.
    asio::co_spawn(io, drain(waiting, seen, end), asio::detached);
    io.run();
    EXPECT_EQ(end, "finished");

    io.restart();
    auto cancelled = std::make_shared<Stream>();
    cancelled->yield(1);
    // Discards the buffered 1. A later reader gets an empty optional instead of an exception, so
    // `drain` reports "finished" even though the hook is told `cancelled`.
    cancelled->cancel();
    std::vector<Termination> late;
    cancelled->onTermination([&](Termination t) { late.push_back(t); }); // after the end: at once
    seen.clear();
    asio::co_spawn(io, drain(cancelled, seen, end), asio::detached);
    io.run();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(end, "finished");
    EXPECT_EQ(late, std::vector<Termination>{Termination::cancelled});
}

} // namespace
} // namespace pelko::async
