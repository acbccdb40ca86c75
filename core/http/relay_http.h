#pragma once

// The relay service's HTTP client: one request at a time per call, over plain HTTP or TLS,
// keeping no cookies, cache or credentials anywhere.
//
//   CoreRelayHTTP http(engine.executor());
//   CoreRelayHTTPRequest request{.method = "POST", .url = base + "/v1/analytics/product",
//                                .body = batch, .timeout = std::chrono::seconds(5)};
//   request.headers.emplace_back("Content-Type", "application/octet-stream");
//   CoreRelayHTTPResponse answer = co_await http.request(request, 1024);
//   co_await http.closeAndWait();
//
// Cancelling the calling task cancels the request and throws pelko::Cancelled. Redirects are
// never followed: a 3xx answer is returned as it is.

#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/base/error.h"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

class CoreRelayWebSocket;
class CoreRelayPing;

enum class CoreRelayHTTPErrorCase {
    invalidURL,       // not an http or https URL with a host
    closed,           // the client was closed
    connectionFailed, // name resolution, connect, TLS or I/O failed
    timedOut,         // the request's time-out passed
    tooLarge,         // the answer's body went past the caller's limit
    badResponse,      // the answer was not HTTP
};

class CoreRelayHTTPError final : public CaseError<CoreRelayHTTPErrorCase> {
  public:
    using Case = CoreRelayHTTPErrorCase;
    using CaseError::CaseError;
    CoreRelayHTTPError(Case c, boost::system::error_code cause) : CaseError(c), cause_(cause) {}
    std::string description() const override;
    std::string_view domain() const override { return "CoreRelayHTTPError"; }

    // The transport's own error behind connectionFailed, timedOut and badResponse, for the
    // relay's failure vocabulary to tell a lost network from a bad certificate.
    const boost::system::error_code& cause() const { return cause_; }

  private:
    boost::system::error_code cause_;
};

// Looks a host name up and calls `done` once, from any thread. The request's time-out covers
// it: an answer that comes later is dropped.
using CoreRelayHTTPNameResolver = std::function<void(
    const std::string& host, const std::string& port,
    std::function<void(boost::system::error_code, std::vector<boost::asio::ip::tcp::endpoint>)>
        done)>;

struct CoreRelayHTTPConfiguration {
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds resourceTimeout{30000};
    // Empty: the system's resolver.
    CoreRelayHTTPNameResolver resolveName = {};
};

struct CoreRelayHTTPRequest {
    std::string method = "GET";
    std::string url;
    Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The shorter of this and the configuration's time-outs applies, to the whole request from
    // the name look-up to the last byte of the answer.
    std::chrono::milliseconds timeout{30000};
};

// The header texts are those of the answer, found by name in any case; the relay's readers
// judge them.
struct CoreRelayHTTPResponse {
    int status = 0;
    Bytes body;
    std::optional<std::string> sequence;       // "Pelko-Rseq"
    std::optional<std::string> retryAfter;     // "Retry-After"
    std::optional<std::string> hostConnection; // "Pelko-Host-Connection"
};

class CoreRelayHTTP {
  public:
    static constexpr std::int64_t kMaxBodyLimit = 1'048'576;

    explicit CoreRelayHTTP(boost::asio::any_io_executor executor,
                           CoreRelayHTTPConfiguration configuration = {});
    CoreRelayHTTP(const CoreRelayHTTP&) = delete;
    CoreRelayHTTP& operator=(const CoreRelayHTTP&) = delete;
    // Closes; requests still running end cancelled.
    ~CoreRelayHTTP();

    // Sends the request in a task of its own and collects at most `limit` bytes of the answer's
    // body (clamped to 0 ... 1,048,576): an answer that announces more fails with `tooLarge`
    // before its body is read, one that sends more fails as soon as it passes the limit.
    async::Awaitable<CoreRelayHTTPResponse> request(CoreRelayHTTPRequest request,
                                                    std::int64_t limit);
    static std::size_t clampedLimit(std::int64_t limit);

    // Later requests fail with `closed` and the running ones are cancelled. Idempotent; returns
    // at once.
    void close();
    // Closes, then returns once every request and task of this client has ended.
    async::Awaitable<void> closeAndWait();
    bool isClosed() const;

    // Starts a websocket to the request's URL (http, https, ws or wss) and returns it with its
    // ping record; `closed` once the client closed. close() cancels it and closeAndWait() waits
    // for it.
    std::pair<std::shared_ptr<CoreRelayWebSocket>, std::shared_ptr<CoreRelayPing>>
    openWebSocket(CoreRelayHTTPRequest request);

    const boost::asio::any_io_executor& executor() const { return executor_; }

    struct State;

  private:
    boost::asio::any_io_executor executor_;
    CoreRelayHTTPConfiguration configuration_;
    std::shared_ptr<State> state_;
};

} // namespace pelko
