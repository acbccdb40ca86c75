// The transport's body limit, headers, redirects, cancellation and closing against the loopback
// server.
#include "core/http/relay_http.h"
#include "core/http/testing/loopback_http_server.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace pelko {
namespace {

namespace asio = boost::asio;
using Case = CoreRelayHTTPErrorCase;

class RelayHTTPTransport : public ::testing::Test {
  protected:
    // Runs the context until it has no work left, then returns the result or rethrows the error.
    // The restart makes the context usable for the next call.
    template <class T> T run(async::Awaitable<T> work) {
        auto future = asio::co_spawn(io_, std::move(work), asio::use_future);
        std::thread runner([this] { io_.run(); });
        runner.join();
        io_.restart();
        return future.get();
    }

    CoreRelayHTTPResponse get(std::int64_t limit, std::string path = "/v1/r/00/recv") {
        return run(
            http_.request({"GET", server_.base() + path, {}, {}, std::chrono::seconds(5)}, limit));
    }

    // Turns the client's own error into a value to compare; nullopt means that the request
    // succeeded. An exception of another type is not caught and fails the test.
    std::optional<Case> failureOf(std::int64_t limit) {
        try {
            get(limit);
        } catch (const CoreRelayHTTPError& e) {
            return e.errorCase();
        }
        return std::nullopt;
    }

    asio::io_context io_;
    test_support::LoopbackHTTPServer server_;
    // Declared last because its initialiser needs io_; it is also destroyed first, while the
    // context still exists.
    CoreRelayHTTP http_{io_.get_executor()};
};

TEST_F(RelayHTTPTransport, TheLimitIsClampedAndHeld) {
    // The limit is held between 0 and 1,048,576 bytes. A negative one becomes 0 and does not wrap
    // round to a huge unsigned number.
    EXPECT_EQ(CoreRelayHTTP::clampedLimit(-1), 0u);
    EXPECT_EQ(CoreRelayHTTP::clampedLimit(0), 0u);
    EXPECT_EQ(CoreRelayHTTP::clampedLimit(1'048'576), 1'048'576u);
    EXPECT_EQ(CoreRelayHTTP::clampedLimit(1'048'577), 1'048'576u);
    EXPECT_EQ(CoreRelayHTTP::clampedLimit(INT64_MAX), 1'048'576u);

    server_.setStatus(200);
    server_.setBodyBytes(0);
    // A limit of 0 still admits an empty body, while a single byte is already too much.
    EXPECT_EQ(get(0).body.size(), 0u);
    EXPECT_EQ(get(-7).body.size(), 0u);
    server_.setBodyBytes(1);
    EXPECT_EQ(failureOf(0), Case::tooLarge);
    EXPECT_EQ(failureOf(-7), Case::tooLarge);
    // The 5,000,000 asked for is cut to 1,048,576, so a body of exactly that size passes and one
    // byte more fails.
    server_.setBodyBytes(1'048'576);
    EXPECT_EQ(get(5'000'000).body.size(), 1'048'576u);
    server_.setBodyBytes(1'048'577);
    EXPECT_EQ(failureOf(5'000'000), Case::tooLarge);
}

TEST_F(RelayHTTPTransport, AnOversizedAnswerFailsWithoutWaitingForItsBody) {
    // The server announces 2,000,000 bytes and then sends nothing for far longer than the
    // request may take: the head alone refuses the answer.
    server_.setDelay(std::chrono::milliseconds(1'500));
    server_.setRaw("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n");
    // The time measured includes the run of the context down to its last work, so a leftover wait
    // on the silent server would show up here as well.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(1'048'576), Case::tooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    // Without a length, the body is cut off as soon as it passes the limit.
    server_.setDelay(std::chrono::milliseconds(0));
    // With no Content-Length, the close of the connection marks the end of the body, so the client
    // has to count as it reads: 2,000 bytes break the limit of 1,024, and exactly 1,024 below do
    // not.
    server_.setRaw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(2'000, 'x'));
    EXPECT_EQ(failureOf(1'024), Case::tooLarge);
    server_.setRaw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(1'024, 'x'));
    EXPECT_EQ(get(1'024).body.size(), 1'024u);
}

TEST_F(RelayHTTPTransport, HeadersAreTheirTextsAndRedirectsAreAnswers) {
    server_.setStatus(429);
    // The first value is 2^64, one more than an unsigned 64-bit integer holds, and the second has
    // a plus sign. Both must come back as the same text, so the client may not parse them. The
    // names vary in case because header names are matched without regard to it.
    server_.setHeaders({{"pelko-rseq", "18446744073709551616"},
                        {"RETRY-AFTER", "+120"},
                        {"Pelko-Host-Connection", "websocket"},
                        {"Set-Cookie", "session=1"}});
    auto answer = get(16);
    EXPECT_EQ(answer.status, 429);
    EXPECT_EQ(answer.sequence, "18446744073709551616");
    EXPECT_EQ(answer.retryAfter, "+120");
    EXPECT_EQ(answer.hostConnection, "websocket");

    server_.setStatus(302);
    server_.setHeaders({{"Location", server_.base() + "/elsewhere"}});
    // A header that the answer lacks leaves its field empty, which differs from a header with an
    // empty value.
    answer = get(16);
    EXPECT_EQ(answer.status, 302);
    EXPECT_FALSE(answer.sequence);
    EXPECT_FALSE(answer.retryAfter);
    EXPECT_FALSE(answer.hostConnection);
    const auto got = server_.received();
    ASSERT_EQ(got.size(), 2u); // the redirect was not followed
    for (const auto& request : got)
        EXPECT_EQ(request.cookie, ""); // nor was the cookie kept
}

TEST_F(RelayHTTPTransport, CancellingBeforeTheTaskStartsStillCancelsIt) {
    asio::cancellation_signal cancel;
    std::exception_ptr outcome;
    bool done = false;
    asio::co_spawn(
        io_, http_.request({"GET", server_.base() + "/x", {}, {}, std::chrono::seconds(5)}, 16),
        asio::bind_cancellation_slot(cancel.slot(),
                                     [&](std::exception_ptr e, CoreRelayHTTPResponse) {
                                         outcome = e;
                                         done = true;
                                     }));
    // The context has not run yet, so the coroutine is still queued and none of the request has
    // been carried out.
    cancel.emit(asio::cancellation_type::terminal);
    while (!done)
        io_.run_one_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), Cancelled);
    // Waits until the client has finished before the count is read; a zero then shows that no
    // request reached the server.
    run(http_.closeAndWait());
    EXPECT_EQ(server_.count(), 0u);
}

TEST_F(RelayHTTPTransport, ClosingCancelsWhatRunsAndWaitsForIt) {
    // Never made a request: both waits return.
    run(http_.closeAndWait());
    run(http_.closeAndWait());
    // After closing, a new request fails with the case `closed`; a request that was already
    // running ends with Cancelled, as shown below.
    EXPECT_EQ(failureOf(16), Case::closed);

    // http_ is closed by now, so the rest of the test needs a client of its own.
    CoreRelayHTTP busy(io_.get_executor());
    server_.setDelay(std::chrono::milliseconds(2'000));
    std::exception_ptr outcome;
    bool done = false;
    asio::co_spawn(
        io_, busy.request({"GET", server_.base() + "/wait", {}, {}, std::chrono::seconds(10)}, 16),
        [&](std::exception_ptr e, CoreRelayHTTPResponse) {
            outcome = e;
            done = true;
        });
    // Closing must meet a request that is under way, so the test first waits until the server has
    // counted it.
    while (server_.count() == 0)
        io_.run_one_for(std::chrono::milliseconds(10));
    bool drained = false;
    // A coroutine lambda reads its captures from the lambda object, so the object is a named local
    // that lives until the loop below has seen `drained`. A temporary would be gone at the first
    // resumption.
    auto drain = [&]() -> async::Awaitable<void> {
        co_await busy.closeAndWait();
        drained = true;
    };
    asio::co_spawn(io_, drain(), asio::detached);
    // A second wait overlaps the first; closing must cope with both at once.
    asio::co_spawn(io_, busy.closeAndWait(), asio::detached);
    const auto started = std::chrono::steady_clock::now();
    while (!done || !drained)
        io_.run_one_for(std::chrono::milliseconds(10));
    // The server holds its answer for 2,000 ms, so an end within 1,500 ms comes from the
    // cancellation and not from the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1'500));
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), Cancelled);
    EXPECT_TRUE(busy.isClosed());
}

} // namespace
} // namespace pelko
