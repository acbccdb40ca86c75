/*
 * Runs each HTTP request as a task in a shared group, so that closing the client can cancel it and
 * wait for it. request() spawns exchangeOnce, which parses the URL, resolves the name, connects,
 * adds TLS where the scheme asks for it, and hands the stream to exchange for the write and the
 * read. One absolute deadline, fixed before the look-up, bounds these steps. A failed step yields
 * an error code, which failFor turns into Cancelled or a CoreRelayHTTPError. The tasks work on
 * copies of the configuration, not on the client object.
 */
#include "core/http/relay_http.h"

#include "core/async/cancellation.h"
#include "core/async/completion.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"
#include "core/async/uncancelled.h"
#include "core/http/relay_http_internal.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <variant>

namespace pelko {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::string CoreRelayHTTPError::description() const {
    switch (errorCase()) {
    case Case::invalidURL:
        return "The relay address is not a valid web address.";
    case Case::closed:
        return "The relay connection was closed.";
    case Case::connectionFailed:
        return "The relay service could not be reached.";
    case Case::timedOut:
        return "The relay service did not answer in time.";
    case Case::tooLarge:
        return "The relay service sent a larger answer than expected.";
    case Case::badResponse:
        return "The relay service sent an answer that could not be read.";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that checks enum switches can point at a case left out.
    return "The relay request failed.";
}

namespace relay_http_detail {

// A wss URL with neither port nor path gives tls true, port "443" and path "/"; an http one with
// port 8080 and path /a?b=1 gives tls false, "8080" and "/a?b=1".
Target parseTarget(const std::string& url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed)
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::invalidURL);
    const auto& u = *parsed;
    Target t;
    if (u.scheme() == "https" || u.scheme() == "wss") {
        t.tls = true;
    } else if (u.scheme() != "http" && u.scheme() != "ws") {
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::invalidURL);
    }
    t.host = u.encoded_host().decode();
    // A caller who puts credentials in the URL gets an error instead of a request sent without
    // them.
    if (t.host.empty() || u.has_userinfo()) {
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::invalidURL);
    }
    // A bracketed IPv6 literal is resolved without its brackets.
    if (t.host.size() > 2 && t.host.front() == '[' && t.host.back() == ']') {
        t.host = t.host.substr(1, t.host.size() - 2);
    }
    t.port = u.has_port() ? std::string(u.port()) : (t.tls ? "443" : "80");
    // The path together with the query, still percent-encoded as the request line needs it; a
    // fragment is not part of it.
    t.path = std::string(u.encoded_target());
    if (t.path.empty())
        t.path = "/";
    return t;
}

[[noreturn]] void failFor(const boost::system::error_code& error) {
    // An abort counts as the caller's cancellation, so a step that can fail with this code for
    // another reason has to translate it first, as resolveBefore does.
    if (error == asio::error::operation_aborted)
        throw Cancelled();
    if (error == beast::error::timeout)
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::timedOut, error);
    // These two belong to the category tested below; checked after it, an oversized body would be
    // reported as badResponse.
    if (error == http::error::body_limit || error == http::error::buffer_overflow) {
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::tooLarge, error);
    }
    // end_of_stream only serves to name the HTTP error category: a malformed status line matches
    // here too, not just a connection closed before an answer.
    if (error.category() == http::make_error_code(http::error::end_of_stream).category()) {
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::badResponse, error);
    }
    throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::connectionFailed, error);
}

std::optional<std::string> headerOf(const http::response_header<>& head, std::string_view name) {
    const auto found = head.find(name);
    if (found == head.end())
        return std::nullopt;
    return std::string(found->value());
}

namespace {

void resolveWithSystem(const asio::any_io_executor& executor, const std::string& host,
                       const std::string& port,
                       std::function<void(boost::system::error_code, Endpoints)> done) {
    // The handler holds the resolver, as nothing else does once this function returns; its
    // destructor would otherwise cancel the look-up.
    auto resolver = std::make_shared<tcp::resolver>(executor);
    resolver->async_resolve(
        host, port,
        [resolver, done = std::move(done)](boost::system::error_code error,
                                           tcp::resolver::results_type results) {
            Endpoints endpoints;
            for (const auto& entry : results)
                endpoints.push_back(entry.endpoint());
            done(error, std::move(endpoints));
        });
}

} // namespace

// The system's look-up cannot be interrupted (it blocks a thread in getaddrinfo), so the deadline
// races it: whichever comes first answers, and a late answer finds the result delivered.
async::Awaitable<Endpoints> resolveBefore(const asio::any_io_executor& executor,
                                          const CoreRelayHTTPNameResolver& resolveName,
                                          const Target& target, Deadline deadline) {
    // An address written as such needs no look-up: the system's resolver would only hand it
    // back, after a round trip through its own thread.
    if (!resolveName) {
        boost::system::error_code notAddress;
        const asio::ip::address address = asio::ip::make_address(target.host, notAddress);
        std::uint16_t port = 0;
        const char* const portEnd = target.port.data() + target.port.size();
        // Only a port that is a 16-bit number to its last character takes the short way: "443"
        // does, while "70000" overflows and "80x" leaves a rest, so both go on to the resolver.
        const auto [parsedEnd, parsed] = std::from_chars(target.port.data(), portEnd, port);
        if (!notAddress && parsed == std::errc() && parsedEnd == portEnd)
            co_return Endpoints{tcp::endpoint(address, port)};
    }
    auto result = std::make_shared<async::OneShot<Endpoints>>();
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    // A cancelled wait arrives with an error and is ignored, so only a deadline that was really
    // reached fails the result.
    timer->async_wait([result](boost::system::error_code error) {
        if (!error)
            result->fail(std::make_exception_ptr(
                CoreRelayHTTPError(CoreRelayHTTPErrorCase::timedOut, beast::error::timeout)));
    });
    auto done = [result, timer](boost::system::error_code error, Endpoints endpoints) {
        // The resolver may answer on any thread and a timer must not be used from two at once, so
        // the cancel is posted to the timer's own executor.
        asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        if (!error) {
            result->resume(std::move(endpoints));
            return;
        }
        try {
            // An abort inside the look-up is not the caller's cancellation. Passed on as it is, it
            // would become Cancelled; as host_not_found it becomes connectionFailed.
            failFor(error == asio::error::operation_aborted
                        ? boost::system::error_code(asio::error::host_not_found)
                        : error);
        } catch (...) {
            result->fail(std::current_exception());
        }
    };
    if (resolveName)
        resolveName(target.host, target.port, std::move(done));
    else
        resolveWithSystem(executor, target.host, target.port, std::move(done));
    // Stops the timer on each way out of the coroutine, an exception from wait() included, so that
    // it does not stay pending until the deadline.
    struct CancelTimer {
        std::shared_ptr<asio::steady_timer> timer;
        ~CancelTimer() { timer->cancel(); }
    } cancelTimer{timer};
    co_return co_await result->wait();
}

// Must run before the handshake: the server name goes out in the client's first message, and the
// callback is consulted when the certificate arrives.
void prepareTLS(beast::ssl_stream<beast::tcp_stream>& stream, const std::string& host) {
    if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::connectionFailed);
    stream.set_verify_callback(asio::ssl::host_name_verification(host));
}

asio::ssl::context& tlsContext() {
    // The system's trust store, read once; the host name is checked per stream.
    static asio::ssl::context context = [] {
        asio::ssl::context made(asio::ssl::context::tls_client);
        made.set_default_verify_paths();
        // Without this mode a client handshake would go on whatever the certificate check says,
        // the host name check of prepareTLS included.
        made.set_verify_mode(asio::ssl::verify_peer);
        return made;
    }();
    return context;
}

} // namespace relay_http_detail

namespace {

using namespace relay_http_detail;

// `lowest` is the TCP layer under `stream`, where the deadline is kept; on a plain connection both
// are the same object.
template <class Stream>
async::Awaitable<CoreRelayHTTPResponse>
exchange(Stream& stream, beast::tcp_stream& lowest,
         http::request<http::vector_body<std::uint8_t>>& req, std::size_t limit,
         Deadline deadline) {
    const auto token = asio::as_tuple(asio::use_awaitable);
    lowest.expires_at(deadline);
    auto [write_error, written] = co_await http::async_write(stream, req, token);
    (void)written;
    if (write_error)
        failFor(write_error);

    beast::flat_buffer buffer;
    http::response_parser<http::vector_body<std::uint8_t>> parser;
    // Set before reading starts, since the parser compares an announced length with it as soon as
    // the header is complete.
    parser.body_limit(limit);
    auto [read_error, read] = co_await http::async_read(stream, buffer, parser, token);
    (void)read;
    if (read_error)
        failFor(read_error);
    auto& res = parser.get();
    CoreRelayHTTPResponse out;
    out.status = static_cast<int>(res.result_int());
    out.body = std::move(res.body());
    out.sequence = headerOf(res.base(), "Pelko-Rseq");
    out.retryAfter = headerOf(res.base(), "Retry-After");
    out.hostConnection = headerOf(res.base(), "Pelko-Host-Connection");
    co_return out;
}

// One request from the name look-up to the answer, on the executor of the calling coroutine
// (a strand of the client's own).
async::Awaitable<CoreRelayHTTPResponse> exchangeOnce(CoreRelayHTTPConfiguration configuration,
                                                     CoreRelayHTTPRequest request,
                                                     std::size_t limit) {
    const asio::any_io_executor executor_ = co_await asio::this_coro::executor;
    const auto& configuration_ = configuration;
    const Target target = parseTarget(request.url);
    // The shortest wins: 5 s in the request against 30 s and 30 s in the configuration gives 5 s.
    // As a point in time it is shared by the steps, so a look-up of 2 s leaves 3 s for the rest.
    const auto timeout =
        std::min({request.timeout, configuration_.requestTimeout, configuration_.resourceTimeout});
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    const auto token = asio::as_tuple(asio::use_awaitable);

    http::request<http::vector_body<std::uint8_t>> req;
    // The match is exact in case, so "get" is refused like any unknown method, and reported as
    // invalidURL.
    const auto verb = http::string_to_verb(request.method);
    if (verb == http::verb::unknown)
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::invalidURL);
    req.method(verb);
    req.target(target.path);
    req.version(11);
    const bool default_port = target.port == (target.tls ? "443" : "80");
    req.set(http::field::host, default_port ? target.host : target.host + ":" + target.port);
    req.set(http::field::connection, "close");
    // set replaces: a caller's Connection header takes the place of the one above, and of two
    // headers with the same name the last stays.
    for (const auto& [name, value] : request.headers)
        req.set(name, value);
    req.body() = std::move(request.body);
    // Comes after the body is in place, since Content-Length is worked out from its size.
    req.prepare_payload();

    const Endpoints endpoints =
        co_await resolveBefore(executor_, configuration_.resolveName, target, deadline);

    if (!target.tls) {
        beast::tcp_stream stream(executor_);
        // Set before connecting, or the connect would run without a time limit.
        stream.expires_at(deadline);
        auto [connect_error, endpoint] = co_await stream.async_connect(endpoints, token);
        (void)endpoint;
        if (connect_error)
            failFor(connect_error);
        auto out = co_await exchange(stream, stream, req, limit, deadline);
        boost::system::error_code ignored;
        // The answer is already complete, so a failed shutdown changes nothing for the caller.
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        co_return out;
    }

    beast::ssl_stream<beast::tcp_stream> stream(executor_, tlsContext());
    prepareTLS(stream, target.host);
    auto& lowest = beast::get_lowest_layer(stream);
    lowest.expires_at(deadline);
    auto [connect_error, endpoint] = co_await lowest.async_connect(endpoints, token);
    (void)endpoint;
    if (connect_error)
        failFor(connect_error);
    auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::client, token);
    if (handshake_error)
        failFor(handshake_error);
    co_return co_await exchange(stream, lowest, req, limit, deadline);
}

} // namespace

using relay_http_detail::State;

CoreRelayHTTP::CoreRelayHTTP(asio::any_io_executor executor,
                             CoreRelayHTTPConfiguration configuration)
    : executor_(std::move(executor)), configuration_(std::move(configuration)),
      state_(std::make_shared<State>()) {}

// Only cancels, without waiting; a caller that needs the tasks gone first uses closeAndWait().
CoreRelayHTTP::~CoreRelayHTTP() {
    state_->tasks.close();
}

void CoreRelayHTTP::close() {
    state_->tasks.close();
}

bool CoreRelayHTTP::isClosed() const {
    return state_->tasks.isClosed();
}

async::Awaitable<void> CoreRelayHTTP::closeAndWait() {
    // New tasks are refused from here on, so later requests cannot prolong the wait below.
    state_->tasks.close();
    // Not cancellable: it returns once the tasks, all cancelled, have ended.
    auto ended = [state = state_]() { return state->tasks.ended(); };
    co_await async::uncancelled(ended);
}

// -1 becomes 0 and 2,000,000 becomes 1,048,576. Clamping comes before the cast, which would turn a
// negative limit into a huge one.
std::size_t CoreRelayHTTP::clampedLimit(std::int64_t limit) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, kMaxBodyLimit));
}

async::Awaitable<CoreRelayHTTPResponse> CoreRelayHTTP::request(CoreRelayHTTPRequest request,
                                                               std::int64_t limit) {
    auto body = [configuration = configuration_, request = std::move(request),
                 limit = clampedLimit(limit)]() mutable -> async::Awaitable<CoreRelayHTTPResponse> {
        co_return co_await exchangeOnce(std::move(configuration), std::move(request), limit);
    };
    const auto context = co_await async::currentContext();
    // With a strand of its own a request's steps never overlap, while separate requests can run
    // side by side on an executor with several threads.
    const auto started =
        state_->tasks.spawnUnlessClosed(asio::make_strand(executor_), context, std::move(body));
    if (!started)
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::closed);
    // From here on no member is used, so the client may be destroyed while this coroutine waits.
    const auto task = *started;
    try {
        co_return co_await task.result();
    } catch (...) {
        // The caller's cancellation, even one that came before the task existed, reaches it.
        const auto error = std::current_exception();
        if (async::isCancellation(error))
            task.cancel();
        async::rethrowNormalized(error);
    }
}

} // namespace pelko
