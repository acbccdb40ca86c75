#pragma once

// What the relay client's requests and websockets share inside core/http.

#include "core/async/task_context.h"
#include "core/async/task_group.h"
#include "core/http/relay_http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// The client's running tasks, kept apart from the client object so that they may outlive it.
// Closing the group cancels them and refuses new ones.
struct CoreRelayHTTP::State {
    // Each request's caller awaits its outcome; a websocket's task reports through the socket.
    async::TaskGroup tasks{async::TaskGroup::Failures::leftToTheirAwaiters};
};

namespace relay_http_detail {

using State = CoreRelayHTTP::State;
using Deadline = std::chrono::steady_clock::time_point;
using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

struct Target {
    bool tls = false;
    std::string host;
    std::string port;
    std::string path;
};

// An http, https, ws or wss URL with a host and no user information; invalidURL otherwise.
Target parseTarget(const std::string& url);
// Throws the error of a failed step: pelko::Cancelled for an aborted one, else the client's
// case with the error as its cause.
[[noreturn]] void failFor(const boost::system::error_code& error);
std::optional<std::string> headerOf(const boost::beast::http::response_header<>& head,
                                    std::string_view name);
// The target's addresses, or timedOut at the deadline.
async::Awaitable<Endpoints> resolveBefore(const boost::asio::any_io_executor& executor,
                                          const CoreRelayHTTPNameResolver& resolveName,
                                          const Target& target, Deadline deadline);
// Server name and host name check on a TLS stream made with tlsContext().
void prepareTLS(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
                const std::string& host);
boost::asio::ssl::context& tlsContext();

} // namespace relay_http_detail
} // namespace pelko
