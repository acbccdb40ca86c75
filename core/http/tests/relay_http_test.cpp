/*
 * Drives the HTTP client against a loopback server through a plain POST, several failures, the
 * time-out during a name look-up and cancellation by the caller. The fixture owns the io_context
 * on which the client's coroutines run, and the server they talk to. Most requests go through
 * run(), which lets the context finish on a second thread; the cancellation test steps the context
 * itself, because it has to act while the request is under way. Server settings stay in force
 * until they are changed, so the order of steps within a test matters.
 */
#include "core/http/relay_http.h"
#include "core/http/testing/loopback_http_server.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace pelko {
namespace {

namespace asio = boost::asio;

// GoogleTest makes a new fixture for each test, so the server's settings and recorded requests do
// not carry over from one test to the next.
class RelayHTTP : public ::testing::Test {
  protected:
    // Runs the request on a private io_context thread and waits for its answer.
    CoreRelayHTTPResponse run(CoreRelayHTTP& http, CoreRelayHTTPRequest request,
                              std::size_t limit) {
        // co_spawn only queues the coroutine here; it starts when the runner thread enters run().
        // The future also carries an exception, so get() rethrows the request's error in the
        // test's own thread.
        auto future =
            asio::co_spawn(io_, http.request(std::move(request), limit), asio::use_future);
        std::thread runner([this] { io_.run(); });
        // run() returns when the context has no work left, so after the join any remaining
        // handlers of the request have finished too, not just its answer.
        runner.join();
        // A context that ran out of work is stopped, and the next run() would return at once
        // without this. Several tests call the helper more than once.
        io_.restart();
        return future.get();
    }

    asio::io_context io_;
    test_support::LoopbackHTTPServer server_;
};

TEST_F(RelayHTTP, PostsTheBodyAndReadsTheStatus) {
    CoreRelayHTTP http(io_.get_executor());
    CoreRelayHTTPRequest request{
        "POST", server_.base() + "/v1/analytics/product", {1, 2, 3}, {}, std::chrono::seconds(5)};
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    server_.setStatus(204);
    const auto answer = run(http, request, 1024);
    EXPECT_EQ(answer.status, 204);
    const auto got = server_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/v1/analytics/product");
    EXPECT_EQ(got[0].contentType, "application/octet-stream");
    EXPECT_EQ(got[0].body, (Bytes{1, 2, 3}));
}

TEST_F(RelayHTTP, FailuresAreTheirOwnCases) {
    CoreRelayHTTP http(io_.get_executor());
    struct Case {
        const char* name;
        std::string url;
        CoreRelayHTTPErrorCase expected;
    };
    const Case cases[] = {
        {"not a url", "relay", CoreRelayHTTPErrorCase::invalidURL},
        {"other scheme", "ftp://127.0.0.1/x", CoreRelayHTTPErrorCase::invalidURL},
        {"user information", "http://u:p@127.0.0.1/x", CoreRelayHTTPErrorCase::invalidURL},
    };
    for (const auto& c : cases) {
        try {
            run(http, {"GET", c.url, {}, {}, std::chrono::seconds(1)}, 16);
            // Reached only if the request returned normally; without this line a missing exception
            // would let the test pass.
            ADD_FAILURE() << c.name;
        } catch (const CoreRelayHTTPError& e) {
            EXPECT_EQ(e.errorCase(), c.expected) << c.name;
        }
    }

    server_.setStatus(200);
    // 2,000 bytes against the limit of 1,024 passed below.
    server_.setBodyBytes(2000);
    try {
        run(http, {"GET", server_.base() + "/big", {}, {}, std::chrono::seconds(5)}, 1024);
        ADD_FAILURE() << "body over the limit";
    } catch (const CoreRelayHTTPError& e) {
        EXPECT_EQ(e.errorCase(), CoreRelayHTTPErrorCase::tooLarge);
    }

    // The body goes back to empty, because 2,000 bytes would also break the 16-byte limit below
    // and blur which failure is tested. The server then waits 600 ms against a time-out of 100 ms.
    server_.setBodyBytes(0);
    server_.setDelay(std::chrono::milliseconds(600));
    try {
        run(http, {"GET", server_.base() + "/slow", {}, {}, std::chrono::milliseconds(100)}, 16);
        ADD_FAILURE() << "slow answer";
    } catch (const CoreRelayHTTPError& e) {
        EXPECT_EQ(e.errorCase(), CoreRelayHTTPErrorCase::timedOut);
    }

    // Closing a second time must do no harm, and the client must go on refusing requests
    // afterwards.
    http.close();
    http.close();
    EXPECT_TRUE(http.isClosed());
    try {
        run(http, {"GET", server_.base() + "/", {}, {}, std::chrono::seconds(1)}, 16);
        ADD_FAILURE() << "closed";
    } catch (const CoreRelayHTTPError& e) {
        EXPECT_EQ(e.errorCase(), CoreRelayHTTPErrorCase::closed);
    }
}

TEST_F(RelayHTTP, TheTimeOutCoversNameResolution) {
    // A look-up that never answers, and one that answers with the loopback server.
    std::vector<
        std::function<void(boost::system::error_code, std::vector<asio::ip::tcp::endpoint>)>>
        stuck;
    CoreRelayHTTPConfiguration hanging;
    // Stores the completion handler without calling it, so that nothing but the request's own 50
    // ms time-out can end the wait.
    hanging.resolveName = [&stuck](const std::string&, const std::string&, auto done) {
        stuck.push_back(std::move(done));
    };
    CoreRelayHTTP http(io_.get_executor(), hanging);
    try {
        run(http, {"GET", "http://feed.example/x", {}, {}, std::chrono::milliseconds(50)}, 16);
        ADD_FAILURE() << "stuck look-up";
    } catch (const CoreRelayHTTPError& e) {
        EXPECT_EQ(e.errorCase(), CoreRelayHTTPErrorCase::timedOut);
    }
    ASSERT_EQ(stuck.size(), 1u);
    stuck.front()(boost::system::error_code(), {}); // a late answer is dropped

    CoreRelayHTTPConfiguration answering;
    std::string asked;
    answering.resolveName = [&](const std::string& host, const std::string& port, auto done) {
        asked = host + ":" + port;
        // Calls the handler before the look-up function has returned, so the client must also cope
        // with an answer given on the spot.
        done({}, {{asio::ip::make_address("127.0.0.1"), server_.port()}});
    };
    CoreRelayHTTP resolved(io_.get_executor(), answering);
    server_.setStatus(200);
    EXPECT_EQ(
        run(resolved, {"GET", "http://feed.example/x", {}, {}, std::chrono::seconds(5)}, 16).status,
        200);
    // The URL names no port, so the look-up is asked for 80, the default of http. The connection
    // itself goes to the endpoint that the look-up gave, which has the loopback server's port.
    EXPECT_EQ(asked, "feed.example:80");

    CoreRelayHTTPConfiguration failing;
    failing.resolveName = [](const std::string&, const std::string&, auto done) {
        done(asio::error::host_not_found, {});
    };
    CoreRelayHTTP unknown(io_.get_executor(), failing);
    try {
        run(unknown, {"GET", "http://feed.example/x", {}, {}, std::chrono::seconds(5)}, 16);
        ADD_FAILURE() << "unknown host";
    } catch (const CoreRelayHTTPError& e) {
        EXPECT_EQ(e.errorCase(), CoreRelayHTTPErrorCase::connectionFailed);
    }
}

TEST_F(RelayHTTP, CancellingTheCallerCancelsTheRequest) {
    CoreRelayHTTP http(io_.get_executor());
    // Holds the answer back long enough for the cancellation to arrive while the request is still
    // waiting.
    server_.setDelay(std::chrono::milliseconds(400));
    asio::cancellation_signal cancel;
    std::exception_ptr outcome;
    bool done = false;
    // The slot bound to the completion handler is how the signal reaches the coroutine that
    // co_spawn starts.
    asio::co_spawn(
        io_, http.request({"GET", server_.base() + "/wait", {}, {}, std::chrono::seconds(10)}, 16),
        asio::bind_cancellation_slot(cancel.slot(),
                                     [&](std::exception_ptr e, CoreRelayHTTPResponse) {
                                         outcome = e;
                                         done = true;
                                     }));
    // Run until the server holds the request, then cancel from the client's own thread.
    while (server_.count() == 0)
        io_.run_one_for(std::chrono::milliseconds(10));
    // A cancellation signal is not thread-safe; this is fine here because no other thread runs the
    // context.
    cancel.emit(asio::cancellation_type::terminal);
    // emit only asks for the end, so the context must be driven until the handler has run. The
    // handler refers to locals of this test, which therefore must not return earlier.
    while (!done)
        io_.run_one_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), Cancelled);
}

} // namespace
} // namespace pelko
