// The relay client's websocket and its ping record, against the loopback server and alone.
#include "core/http/relay_http.h"
#include "core/http/relay_ping.h"
#include "core/http/relay_websocket.h"
#include "core/http/testing/loopback_http_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace pelko {
namespace {

namespace asio = boost::asio;
using Case = CoreRelayHTTPErrorCase;

// How a started coroutine ended. The handler in start() writes to it by reference, so it has to
// outlive the coroutine. A null `error` with `done` set means success.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

// Starts `work` on the io_context and records how it ended.
template <class T> void start(asio::io_context& io, async::Awaitable<T> work, Outcome& out) {
    // The trailing pack accepts a result or none, so one handler serves both Awaitable<void> and
    // coroutines with a value. The value itself is dropped.
    asio::co_spawn(io, std::move(work), [&out](std::exception_ptr error, auto...) {
        out.error = error;
        out.done = true;
    });
}

// Drives the context on the calling thread in steps of up to 10 ms, and gives up after 10 s so
// that a hang becomes a failure.
void runUntil(asio::io_context& io, const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        // The context stops whenever it runs out of work, and would then return at once from each
        // further step.
        if (io.stopped())
            io.restart();
        io.run_one_for(std::chrono::milliseconds(10));
    }
    // ASSERT_TRUE returns without a value, which is why this helper is void.
    ASSERT_TRUE(done());
}

// Gives nullopt both for success and for an error of another type, so a caller that must tell
// these apart looks at the error itself.
std::optional<Case> httpCase(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CoreRelayHTTPError& e) {
        return e.errorCase();
    } catch (...) {
        // Any other error has no case: the caller sees none.
    }
    return std::nullopt;
}

TEST(RelayPingRecord, OnePingAtATimeAndTheFirstFailureForEver) {
    asio::io_context io;
    auto ping = CoreRelayPing::make();
    // Keeps the pong handlers, so the test decides when each pong arrives and can count how many
    // pings were really sent.
    std::vector<CoreRelayPing::PongHandler> sent;
    auto sender = [&sent](CoreRelayPing::PongHandler pong) { sent.push_back(std::move(pong)); };

    Outcome first, second;
    start(io, ping->send(sender), first);
    start(io, ping->send(sender), second);
    runUntil(io, [&] { return second.done; });
    EXPECT_EQ(httpCase(second.error), Case::closed); // refused while the first waits
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(first.done);
    // A null exception_ptr stands for a pong that arrived without an error.
    sent[0](nullptr);
    runUntil(io, [&] { return first.done; });
    EXPECT_FALSE(first.error); // the first got its pong

    Outcome waiting;
    start(io, ping->send(sender), waiting);
    // start() only queues the ping; it must be waiting before fail() is called, or the failure
    // would not meet a pending ping.
    runUntil(io, [&] { return ping->isWaiting(); });
    const auto failure = std::make_exception_ptr(std::runtime_error("socket ended"));
    ping->fail(failure);
    ping->fail(std::make_exception_ptr(std::logic_error("later")));
    runUntil(io, [&] { return waiting.done; });
    // Equal exception_ptrs refer to the same exception object, so this shows that the first
    // failure was kept and the later logic_error dropped.
    EXPECT_EQ(waiting.error, failure);
    sent[1](nullptr); // a late pong is ignored
    // Once failed, the record ends each new ping with the stored failure and does not call the
    // sender, so `sent` stays at two.
    for (int i = 0; i < 2; ++i) {
        Outcome later;
        start(io, ping->send(sender), later);
        runUntil(io, [&] { return later.done; });
        EXPECT_EQ(later.error, failure);
    }
    EXPECT_EQ(sent.size(), 2u);
}

class RelayWebSocket : public ::testing::Test {
  protected:
    CoreRelayHTTPRequest upgrade(std::string path = "/v2/r/00/ws") {
        return {"GET",
                server_.base() + path,
                {},
                {{"Authorization", "Pelko-Mailbox x"}},
                std::chrono::seconds(5)};
    }

    // Stops as soon as the result is ready and does not wait for the context to run out of work,
    // so an open socket may keep work pending between calls.
    template <class T> T await(async::Awaitable<T> work) {
        auto future = asio::co_spawn(io_, std::move(work), asio::use_future);
        runUntil(io_, [&] {
            return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        return future.get();
    }

    asio::io_context io_;
    test_support::LoopbackHTTPServer server_;
    CoreRelayHTTP http_{io_.get_executor()};
};

TEST_F(RelayWebSocket, EchoesBinaryMessagesAndAnswersPings) {
    // Each pair is a flag for text and the payload. The server sends these messages unasked, in
    // this order, before it echoes anything.
    server_.acceptWebSockets({{{true, "host-offline"}, {false, std::string("\x02zz", 3)}}});
    auto [socket, ping] = http_.openWebSocket(upgrade());
    auto message = await(socket->receive());
    EXPECT_TRUE(message.text);
    EXPECT_EQ(toString(message.data), "host-offline");
    message = await(socket->receive());
    EXPECT_FALSE(message.text);
    EXPECT_EQ(message.data, (Bytes{2, 'z', 'z'}));

    await(socket->send(Bytes{1, 9, 9}));
    EXPECT_EQ(await(socket->receive()).data, (Bytes{1, 9, 9}));

    auto pinger = [socket = socket](CoreRelayPing::PongHandler pong) {
        socket->sendPing(std::move(pong));
    };
    Outcome first, second;
    start(io_, ping->send(pinger), first);
    // Started while the first ping still waits for its pong, so it is refused with `closed`, yet
    // the socket goes on working.
    start(io_, ping->send(pinger), second);
    runUntil(io_, [&] { return first.done && second.done; });
    EXPECT_FALSE(first.error);
    EXPECT_EQ(httpCase(second.error), Case::closed);
    // The upgrade succeeded, so there is no refusing answer to keep.
    EXPECT_FALSE(socket->response());
    EXPECT_EQ(server_.received().size(), 1u);
    EXPECT_EQ(server_.received()[0].target, "/v2/r/00/ws");
}

TEST_F(RelayWebSocket, AMessagePastTheCapEndsTheSocket) {
    // The first message is exactly at the cap and the second one byte over it. The cap of
    // 1,048,577 is one byte more than the largest HTTP body the client accepts.
    server_.acceptWebSockets(
        {{{false, std::string(1'048'577, 'a')}, {false, std::string(1'048'578, 'b')}}});
    auto [socket, ping] = http_.openWebSocket(upgrade());
    EXPECT_EQ(await(socket->receive()).data.size(), 1'048'577u);
    Outcome next;
    start(io_, socket->receive(), next);
    runUntil(io_, [&] { return next.done; });
    EXPECT_EQ(httpCase(next.error), Case::tooLarge);
    // The end of the socket reaches the ping record as well, so later pings need not wait for a
    // pong.
    EXPECT_TRUE(ping->hasFailed());
}

TEST_F(RelayWebSocket, ARefusedUpgradeKeepsTheAnswer) {
    server_.setStatus(429);
    server_.setHeaders({{"Retry-After", "120"}});
    // Opening does not report the refusal; it appears in the operations started below, and each of
    // them must end with an error instead of waiting for ever.
    auto [socket, ping] = http_.openWebSocket(upgrade());
    Outcome send, receive, pinged;
    start(io_, socket->send(Bytes{1}), send);
    start(io_, socket->receive(), receive);
    start(io_, ping->send([socket = socket](auto pong) { socket->sendPing(std::move(pong)); }),
          pinged);
    runUntil(io_, [&] { return send.done && receive.done && pinged.done; });
    for (const auto* outcome : {&send, &receive, &pinged})
        EXPECT_TRUE(outcome->error);
    const auto answer = socket->response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 429);
    EXPECT_EQ(answer->retryAfter, "120");
}

TEST_F(RelayWebSocket, ClosingTheClientEndsItsSockets) {
    server_.acceptWebSockets({});
    auto [socket, ping] = http_.openWebSocket(upgrade());
    // The echo proves that the upgrade is complete, so what follows closes a working socket.
    await(socket->send(Bytes{1}));
    EXPECT_EQ(await(socket->receive()).data, Bytes{1});
    Outcome receive;
    start(io_, socket->receive(), receive);
    // The context has not run since the receive was started, so closing meets an operation that is
    // only queued.
    http_.close();
    await(http_.closeAndWait());
    await(http_.closeAndWait());
    runUntil(io_, [&] { return receive.done; });
    EXPECT_THROW(std::rethrow_exception(receive.error), Cancelled);
    // A ping begun after the close also ends with Cancelled, not with the `closed` case that a
    // second simultaneous ping gets.
    Outcome pinged;
    start(io_, ping->send([socket = socket](auto pong) { socket->sendPing(std::move(pong)); }),
          pinged);
    runUntil(io_, [&] { return pinged.done; });
    EXPECT_THROW(std::rethrow_exception(pinged.error), Cancelled);
    // On a closed client the call itself throws, with no operation to await.
    EXPECT_THROW(http_.openWebSocket(upgrade()), CoreRelayHTTPError);
}

} // namespace
} // namespace pelko
