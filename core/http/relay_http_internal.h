#pragma once

// What the relay client's requests and websockets share inside core/http.

#include "core/async/completion.h"
#include "core/async/task_context.h"
#include "core/http/relay_http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelko {

// The client's running tasks, shared with them so that they may outlive the client object.
struct CoreRelayHTTP::State {
    using Waiter = std::unique_ptr<async::detail::Completion<std::monostate>>;

    std::mutex lock;
    bool closing = false;
    std::uint64_t nextId = 0;
    // Each running task's cancel action, absent until the task exists.
    std::map<std::uint64_t, std::function<void()>> running;
    std::vector<Waiter> drainWaiters;

    // The id of a new task; nothing once closing.
    std::optional<std::uint64_t> enter() {
        std::lock_guard guard(lock);
        if (closing)
            return std::nullopt;
        const std::uint64_t id = nextId++;
        running.emplace(id, std::function<void()>());
        return id;
    }

    // False when the client began closing meanwhile: the caller cancels at once.
    bool setCancel(std::uint64_t id, std::function<void()> cancel) {
        std::lock_guard guard(lock);
        if (auto found = running.find(id); found != running.end())
            found->second = std::move(cancel);
        return !closing;
    }

    void leave(std::uint64_t id) {
        std::vector<Waiter> taken;
        {
            std::lock_guard guard(lock);
            running.erase(id);
            if (closing && running.empty())
                taken.swap(drainWaiters);
        }
        for (auto& waiter : taken)
            waiter->complete(nullptr, {});
    }

    void close() {
        std::vector<std::function<void()>> cancels;
        std::vector<Waiter> taken;
        {
            std::lock_guard guard(lock);
            if (closing)
                return;
            closing = true;
            for (const auto& [id, cancel] : running) {
                if (cancel)
                    cancels.push_back(cancel);
            }
            if (running.empty())
                taken.swap(drainWaiters);
        }
        for (const auto& cancel : cancels)
            cancel();
        for (auto& waiter : taken)
            waiter->complete(nullptr, {});
    }

    void waitForTheEnd(Waiter waiter) {
        {
            std::lock_guard guard(lock);
            if (!running.empty()) {
                drainWaiters.push_back(std::move(waiter));
                return;
            }
        }
        waiter->complete(nullptr, {});
    }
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
