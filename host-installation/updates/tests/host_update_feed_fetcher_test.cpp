/*
 * Runs the fetcher against a real HTTP server on loopback, checking the request it sends, the
 * answers it rejects, the exact edge of the size cap and the time-out.
 */
#include "core/http/testing/loopback_http_server.h"
#include "host-installation/updates/host_update_feed_fetcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;

class HostUpdateFeedFetcherTest : public ::testing::Test {
  protected:
    Bytes fetch(HostUpdateFeedFetcherSettings settings = {}) {
        HostUpdateFeedFetcher fetcher(http_, settings);
        // use_future carries the coroutine's result or exception out of the event loop, and get
        // below rethrows it into the test.
        auto future =
            asio::co_spawn(io_, fetcher.fetch(server_.base() + "/feed.json"), asio::use_future);
        io_.run();
        // run leaves the context stopped, so a second fetch in the same test needs this.
        io_.restart();
        return future.get();
    }

    // Declared before http_, which takes its executor while being constructed.
    asio::io_context io_;
    CoreRelayHTTP http_{io_.get_executor()};
    test_support::LoopbackHTTPServer server_;
};

TEST_F(HostUpdateFeedFetcherTest, ReturnsTheBodyOfA200) {
    server_.setStatus(200);
    server_.setBody(R"({"payload":"{}","signature":""})");
    const Bytes body = fetch();
    EXPECT_EQ(std::string(body.begin(), body.end()), R"({"payload":"{}","signature":""})");
    const auto got = server_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].target, "/feed.json");
    EXPECT_EQ(got[0].userAgent, "pelko-host-setup");

    // An empty body with status 200 is a success here; judging the content is left to the feed's
    // verification.
    server_.setBody("");
    EXPECT_TRUE(fetch().empty());
}

TEST_F(HostUpdateFeedFetcherTest, OtherAnswersAreBadServerResponses) {
    struct Case {
        const char* name;
        int status;
        std::size_t bodyBytes;
        std::size_t limit;
    };
    // The first three rows fail on the status, the last on 2048 bytes against a cap of 1024
    // despite its status 200.
    const Case cases[] = {
        {"304", 304, 0, 1024},
        {"404", 404, 10, 1024},
        {"500", 500, 0, 1024},
        {"body over the cap", 200, 2048, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setStatus(c.status);
        server_.setBodyBytes(c.bodyBytes);
        try {
            fetch({.bodyLimit = c.limit});
            ADD_FAILURE() << "fetched";
        } catch (const HostUpdateFetchError& error) {
            EXPECT_EQ(error.errorCase(), HostUpdateFetchErrorCase::badServerResponse);
        }
    }
    server_.setStatus(200);
    server_.setBodyBytes(1024);
    // The cap is inclusive: exactly 1024 bytes pass.
    EXPECT_EQ(fetch({.bodyLimit = 1024}).size(), 1024u);
}

TEST_F(HostUpdateFeedFetcherTest, ASlowServerTimesOut) {
    server_.setStatus(200);
    server_.setDelay(std::chrono::milliseconds(500));
    try {
        // The limit of 50 ms runs out well before the server's 500 ms delay, and the transport
        // error arrives untranslated.
        fetch({.timeout = std::chrono::milliseconds(50)});
        ADD_FAILURE() << "fetched";
    } catch (const CoreRelayHTTPError& error) {
        EXPECT_EQ(error.errorCase(), CoreRelayHTTPErrorCase::timedOut);
    }
}

} // namespace
} // namespace pelko
