// The relay transport's failures in the engine's words, and the websocket face of a hub against
// the loopback server: refused upgrades, text messages and pings.
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_socket.h"
#include "core/http/relay_http.h"
#include "core/http/testing/loopback_http_server.h"
#include "core/http/testing/self_signed_certificate.h"
#include "core/relay/core_relay_connection_failure.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace pelko {
namespace {

namespace asio = boost::asio;
using Relay = CoreRelayConnectionFailure;

// The case name of a relay failure, "local:<case>" of a LocalCoreError, or "other".
std::string kindOf(const std::exception_ptr& error) {
    // An exception_ptr reveals its type only when rethrown, and it must hold an error, since
    // rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const Relay& e) {
        return std::string(Relay::name(e.errorCase()));
    } catch (const LocalCoreError& e) {
        return e.errorCase() == LocalCoreError::Case::disconnected      ? "local:disconnected"
               : e.errorCase() == LocalCoreError::Case::invalidEnvelope ? "local:invalidEnvelope"
                                                                        : "local:other";
    } catch (const Cancelled&) {
        return "cancelled";
    } catch (...) {
        return "other";
    }
}

TEST(RelayTransportFailure, EveryErrorOfTheClientInTheEnginesWords) {
    using HTTP = CoreRelayHTTPError;
    using Case = CoreRelayHTTPErrorCase;
    // Packed the way OpenSSL packs its own codes, library and reason together, so the mapping sees
    // the same value as after a real handshake that failed on the certificate.
    const auto sslVerify = boost::system::error_code(
        static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED)),
        asio::error::get_ssl_category());
    // For connectionFailed the underlying code decides: refused or unknown host blames the
    // network, unreachable network or host means the device is offline, and a certificate error is
    // a failed secure connection. Errors that are not the transport's stay as they are.
    const struct {
        const char* why;
        std::exception_ptr error;
        std::string expected;
    } rows[] = {
        {"closed", std::make_exception_ptr(HTTP(Case::closed)), "local:disconnected"},
        {"too large", std::make_exception_ptr(HTTP(Case::tooLarge)), "local:invalidEnvelope"},
        {"time-out", std::make_exception_ptr(HTTP(Case::timedOut)), "connectionTimedOut"},
        {"refused",
         std::make_exception_ptr(HTTP(Case::connectionFailed, asio::error::connection_refused)),
         "networkUnavailable"},
        {"unknown host",
         std::make_exception_ptr(HTTP(Case::connectionFailed, asio::error::host_not_found)),
         "networkUnavailable"},
        {"no network",
         std::make_exception_ptr(HTTP(Case::connectionFailed, asio::error::network_unreachable)),
         "deviceOffline"},
        {"no route",
         std::make_exception_ptr(HTTP(Case::connectionFailed, asio::error::host_unreachable)),
         "deviceOffline"},
        {"certificate", std::make_exception_ptr(HTTP(Case::connectionFailed, sslVerify)),
         "secureConnectionFailed"},
        {"TLS stream",
         std::make_exception_ptr(HTTP(Case::badResponse, asio::ssl::error::stream_truncated)),
         "secureConnectionFailed"},
        {"aborted",
         std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)),
         "cancelled"},
        {"cancelled", std::make_exception_ptr(Cancelled()), "cancelled"},
        {"not the transport's", std::make_exception_ptr(std::runtime_error("x")), "other"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kindOf(relayTransportFailure(row.error)), row.expected) << row.why;
    const auto invalid = std::make_exception_ptr(HTTP(Case::invalidURL));
    // Pointers compare equal only for the same exception object, so an invalid URL must come back
    // untouched and not as a copy or a new error.
    EXPECT_EQ(relayTransportFailure(invalid), invalid);
}

class RelaySocketOverWebsocket : public ::testing::Test {
  protected:
    CoreRelaySocket open() {
        auto [task, ping] = http_.openWebSocket(
            {"GET", server_.base() + "/v2/r/0011/ws", {}, {}, std::chrono::seconds(5)});
        // Both clocks are fixed, so that a deadline worked out from Retry-After comes to an exact
        // number.
        CoreRelaySocket::Time time{
            [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'000)); },
            [] { return std::uint64_t{5'000}; }};
        return CoreRelaySocket::websocket(task, ping, time);
    }

    // Runs one operation to its end on this thread and returns its error, or null on success. The
    // result value is swallowed by the trailing parameter pack, so the same handler serves
    // operations with and without a result.
    template <class T> std::exception_ptr failureOf(async::Awaitable<T> work) {
        std::exception_ptr error;
        bool done = false;
        asio::co_spawn(io_, std::move(work), [&](std::exception_ptr e, auto...) {
            error = e;
            done = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < limit) {
            // An io_context that has run out of work stays stopped, and without the restart later
            // runs would return at once.
            io_.restart();
            io_.run_one_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(done);
        return error;
    }

    // Declared before the client, which is built from its executor, and therefore destroyed after
    // it.
    asio::io_context io_;
    test_support::LoopbackHTTPServer server_;
    CoreRelayHTTP http_{io_.get_executor()};
};

TEST_F(RelaySocketOverWebsocket, ARefusedUpgradeIsTheRelaysRateLimitEverywhere) {
    server_.setStatus(429);
    server_.setHeaders({{"Retry-After", "120"}});
    auto socket = open();
    // The second clock stands at 5,000 ms and Retry-After adds 120 s: 5,000 + 120,000 = 125,000.
    const auto expected = Relay::rateLimitedUntil(125'000);
    // A braced list is evaluated from left to right, so send, receive and ping run one after the
    // other on the same socket, and each must report the same refusal.
    for (auto error : {failureOf(socket.send(Bytes{1})), failureOf(socket.receive()),
                       failureOf(socket.ping())}) {
        try {
            std::rethrow_exception(error);
        } catch (const Relay& failure) {
            EXPECT_EQ(failure, expected);
        } catch (...) {
            ADD_FAILURE() << kindOf(error);
        }
    }

    server_.setStatus(503);
    // Clears the Retry-After of the first half. A new socket is opened as well, since the old one
    // belongs to the upgrade already refused.
    server_.setHeaders({});
    auto busy = open();
    EXPECT_EQ(kindOf(failureOf(busy.receive())), "backendUnavailable");
}

TEST_F(RelaySocketOverWebsocket, BinaryMessagesPassAndTextIsAnIncompatibleAnswer) {
    // The flag marks a text message: the first is binary and the second is text. The two receives
    // below take them in that order.
    server_.acceptWebSockets({{{false, "\x01frame"}, {true, "host-offline"}}});
    auto socket = open();
    // A null exception_ptr converts to false, so these lines assert success.
    EXPECT_FALSE(failureOf(socket.ping()));
    EXPECT_FALSE(failureOf(socket.send(Bytes{2, 3})));
    EXPECT_FALSE(failureOf(socket.receive())); // the binary greeting
    EXPECT_EQ(kindOf(failureOf(socket.receive())), "invalidBackendResponse");
    socket.close();
    // After the test's own close, a ping reports a cancellation and not a network failure.
    EXPECT_EQ(kindOf(failureOf(socket.ping())), "cancelled");
}

TEST_F(RelaySocketOverWebsocket, NoListenerIsAnUnreachableRelay) {
    std::uint16_t port = 0;
    {
        // The server is destroyed at the end of this scope, which leaves a port number that was
        // just in use and now has no listener.
        test_support::LoopbackHTTPServer gone;
        port = gone.port();
    }
    auto [task, ping] =
        http_.openWebSocket({"GET",
                             "http://127.0.0.1:" + std::to_string(port) + "/v1/r/00/ws",
                             {},
                             {},
                             std::chrono::seconds(5)});
    auto socket = CoreRelaySocket::websocket(task, ping);
    // The upgrade fails once, and both the receive and the later ping must report that same
    // reason.
    EXPECT_EQ(kindOf(failureOf(socket.receive())), "networkUnavailable");
    EXPECT_EQ(kindOf(failureOf(socket.ping())), "networkUnavailable");
}

TEST_F(RelaySocketOverWebsocket, AnUntrustedCertificateIsNoSecureConnection) {
    // Its certificate is self-signed, so the client's verification has no authority to accept it
    // by.
    test_support::LoopbackHTTPServer tls(test_support::selfSignedServerContext());
    std::exception_ptr error;
    try {
        CoreRelayHTTP client(io_.get_executor());
        auto future = asio::co_spawn(
            io_,
            client.request({"GET", tls.base() + "/v2/r/00/recv", {}, {}, std::chrono::seconds(5)},
                           16),
            asio::use_future);
        // This thread is also the one that runs io_, so calling get() before the future is ready
        // would block for good.
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            io_.restart();
            io_.run_one_for(std::chrono::milliseconds(10));
        }
        // Rethrows the request's error here, where the handler below captures it for the mapping.
        future.get();
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_EQ(kindOf(relayTransportFailure(error)), "secureConnectionFailed");

    // The same server is tried over a websocket, since the upgrade has to check the certificate
    // just as a plain request does.
    auto [task, ping] =
        http_.openWebSocket({"GET", tls.base() + "/v2/r/00/ws", {}, {}, std::chrono::seconds(5)});
    auto socket = CoreRelaySocket::websocket(task, ping);
    EXPECT_EQ(kindOf(failureOf(socket.receive())), "secureConnectionFailed");
    // One handshake for the request and one for the upgrade, which shows that both reached the
    // server and failed at TLS, not earlier.
    EXPECT_EQ(tls.handshakes(), 2u);
}

} // namespace
} // namespace pelko
