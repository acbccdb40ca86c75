#include "core-client/direct/core_tcp_dial.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/frame_connection/local_core_socket.h"
#include "core/async/one_shot.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <unistd.h>

namespace pelko {

namespace asio = async::asio;
using tcp = asio::ip::tcp;

namespace {

[[noreturn]] void throwUnreachable() {
    throw CoreConnectionError(CoreConnectionError::Case::networkUnavailable);
}

// One dial. Every field is touched on `strand` only; the caller waits on `result`.
struct Dial : std::enable_shared_from_this<Dial> {
    explicit Dial(const asio::any_io_executor& executor)
        : strand(asio::make_strand(executor)), budget(strand) {}

    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer budget;
    std::vector<tcp::endpoint> addresses;
    std::vector<std::unique_ptr<tcp::socket>> sockets;
    std::vector<std::unique_ptr<asio::steady_timer>> timers;
    std::vector<bool> started;
    std::size_t remaining = 0;
    bool completed = false;
    int winner = -1;
    async::OneShot<int> result;

    void finish(std::exception_ptr error) {
        if (completed)
            return;
        completed = true;
        stopEverything();
        result.fail(std::move(error));
    }

    void stopEverything() {
        budget.cancel();
        for (auto& timer : timers)
            timer->cancel();
        for (auto& socket : sockets) {
            if (socket && socket->is_open()) {
                boost::system::error_code ignored;
                socket->close(ignored);
            }
        }
    }

    // The caller gave up: whatever won goes away.
    void abandon() {
        finish(std::make_exception_ptr(Cancelled()));
        if (winner >= 0)
            ::close(std::exchange(winner, -1));
    }

    void start(std::size_t index) {
        if (completed || index >= addresses.size() || started[index])
            return;
        started[index] = true;
        auto self = shared_from_this();
        auto run = [self, index]() { return self->attempt(index); };
        asio::co_spawn(strand, run, asio::detached);
    }

    asio::awaitable<void> attempt(std::size_t index) {
        auto& socket = sockets[index];
        socket = std::make_unique<tcp::socket>(strand);
        boost::system::error_code error;
        socket->open(addresses[index].protocol(), error);
        if (!error)
            std::tie(error) = co_await socket->async_connect(addresses[index],
                                                             asio::as_tuple(asio::use_awaitable));
        if (completed) {
            boost::system::error_code ignored;
            socket->close(ignored);
            co_return;
        }
        if (error) {
            socket->close(error);
            if (--remaining == 0)
                finish(std::make_exception_ptr(
                    CoreConnectionError(CoreConnectionError::Case::networkUnavailable)));
            else
                start(index + 1);
            co_return;
        }
        int descriptor = socket->release(error);
        if (error || descriptor < 0) {
            finish(std::make_exception_ptr(
                CoreConnectionError(CoreConnectionError::Case::networkUnavailable)));
            co_return;
        }
        completed = true;
        stopEverything();
        winner = descriptor;
        result.resume(descriptor);
    }

    asio::awaitable<void> run(std::string address, std::uint16_t port,
                              std::chrono::milliseconds limit) {
        auto self = shared_from_this();
        budget.expires_after(limit);
        budget.async_wait([self](boost::system::error_code error) {
            if (!error)
                self->finish(std::make_exception_ptr(
                    CoreConnectionError(CoreConnectionError::Case::networkUnavailable)));
        });
        tcp::resolver resolver(strand);
        auto [error, found] = co_await resolver.async_resolve(address, std::to_string(port),
                                                              tcp::resolver::numeric_service,
                                                              asio::as_tuple(asio::use_awaitable));
        if (completed)
            co_return;
        std::vector<tcp::endpoint> list;
        if (!error) {
            for (const auto& entry : found)
                list.push_back(entry.endpoint());
        }
        if (list.empty()) {
            finish(std::make_exception_ptr(
                CoreConnectionError(CoreConnectionError::Case::networkUnavailable)));
            co_return;
        }
        addresses = CoreTCPDial::interleave(list);
        remaining = addresses.size();
        sockets.resize(addresses.size());
        started.assign(addresses.size(), false);
        for (std::size_t index = 0; index < addresses.size(); ++index) {
            if (index == 0) {
                start(0);
                continue;
            }
            auto timer = std::make_unique<asio::steady_timer>(strand, CoreTCPDial::kAttemptSpacing *
                                                                          static_cast<int>(index));
            timer->async_wait([self, index](boost::system::error_code timerError) {
                if (!timerError)
                    self->start(index);
            });
            timers.push_back(std::move(timer));
        }
    }
};

} // namespace

std::vector<tcp::endpoint> CoreTCPDial::interleave(const std::vector<tcp::endpoint>& addresses) {
    if (addresses.empty())
        return {};
    const auto first = addresses.front().protocol();
    std::vector<tcp::endpoint> same, other, out;
    for (const auto& address : addresses)
        (address.protocol() == first ? same : other).push_back(address);
    for (std::size_t i = 0; i < std::max(same.size(), other.size()); ++i) {
        if (i < same.size())
            out.push_back(same[i]);
        if (i < other.size())
            out.push_back(other[i]);
    }
    return out;
}

asio::awaitable<std::shared_ptr<CoreSocketIO>>
CoreTCPDial::connect(std::chrono::milliseconds budget, std::string address, std::uint16_t port) {
    auto executor = co_await asio::this_coro::executor;
    co_await async::throwIfCancelled();
    auto dial = std::make_shared<Dial>(executor);
    auto run = [dial, address = std::move(address), port, budget]() {
        return dial->run(address, port, budget);
    };
    asio::co_spawn(dial->strand, run, asio::detached);
    int descriptor = -1;
    bool cancelled = false;
    try {
        descriptor = co_await dial->result.wait();
    } catch (const Cancelled&) {
        cancelled = true;
    }
    if (cancelled) {
        // Every socket of the dial is closed before the cancellation leaves.
        auto abandoned = std::make_shared<async::OneShot<bool>>();
        asio::post(dial->strand, [dial, abandoned] {
            dial->abandon();
            abandoned->resume(true);
        });
        co_await asio::this_coro::reset_cancellation_state();
        co_await abandoned->wait();
        throw Cancelled();
    }
    // Handed over: the dial no longer owns it.
    asio::post(dial->strand, [dial] { dial->winner = -1; });
    try {
        LocalCoreSocket::configureDescriptor(descriptor);
    } catch (...) {
        ::close(descriptor);
        throwUnreachable();
    }
    co_return CoreSocketIO::make(executor, descriptor);
}

} // namespace pelko
