#pragma once

// The relay service's HTTP client: one request at a time per call, over plain HTTP or TLS,
// keeping no cookies, cache or credentials anywhere.
//
//   CoreRelayHTTP http(engine.executor());
//   CoreRelayHTTPRequest request{.method = "POST", .url = base + "/v1/analytics/product",
//                                .body = batch, .timeout = std::chrono::seconds(5)};
//   request.headers.emplace_back("Content-Type", "application/octet-stream");
//   CoreRelayHTTPResponse answer = co_await http.perform(request, 1024);
//   http.close();
//
// Cancelling the calling task cancels the request and throws pelko::Cancelled.

#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/base/error.h"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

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
    std::string description() const override;
    std::string_view domain() const override { return "CoreRelayHTTPError"; }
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

struct CoreRelayHTTPResponse {
    int status = 0;
    Bytes body;
    // Filled by the relay connections' own readers; this client leaves them empty.
    std::optional<std::uint64_t> sequence;
    std::optional<std::chrono::seconds> retryAfter;
    std::optional<std::string> hostConnection;
};

class CoreRelayHTTP {
  public:
    explicit CoreRelayHTTP(boost::asio::any_io_executor executor,
                           CoreRelayHTTPConfiguration configuration = {});
    CoreRelayHTTP(const CoreRelayHTTP&) = delete;
    CoreRelayHTTP& operator=(const CoreRelayHTTP&) = delete;

    // Sends the request and collects at most `limit` bytes of the answer's body.
    async::Awaitable<CoreRelayHTTPResponse> perform(CoreRelayHTTPRequest request,
                                                    std::size_t limit);
    // Later calls to perform fail with `closed`. Idempotent.
    void close();
    bool isClosed() const { return closed_.load(); }

  private:
    boost::asio::any_io_executor executor_;
    CoreRelayHTTPConfiguration configuration_;
    std::atomic<bool> closed_{false};
};

} // namespace pelko
