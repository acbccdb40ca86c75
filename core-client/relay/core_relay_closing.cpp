#include "core-client/relay/core_relay_closing.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <ctime>

namespace pelko {

namespace asio = async::asio;

namespace {

std::uint64_t uptimeMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

async::Awaitable<void> waitUntilUptime(std::uint64_t deadline) {
    const std::uint64_t now = uptimeMilliseconds();
    const std::uint64_t remaining = deadline - std::min(now, deadline);
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::chrono::milliseconds(remaining));
    try {
        co_await timer.async_wait(asio::use_awaitable);
    } catch (const boost::system::system_error&) {
        throw Cancelled();
    }
}

} // namespace

CoreRelayCloseClock CoreRelayCloseClock::uptime() {
    return CoreRelayCloseClock{uptimeMilliseconds, waitUntilUptime};
}

std::uint64_t CoreRelayClosing::setDeadlineOnce(std::uint64_t grace) {
    std::lock_guard guard(lock_);
    if (!deadline_)
        deadline_ = clock_.now() + grace;
    return *deadline_;
}

std::optional<std::uint64_t> CoreRelayClosing::deadline() const {
    std::lock_guard guard(lock_);
    return deadline_;
}

async::TaskHandle<void> CoreRelayClosing::start(const asio::any_io_executor& executor, Body body) {
    std::lock_guard guard(lock_);
    if (!task_) {
        const std::uint64_t deadline = deadline_.value_or(clock_.now());
        auto run = [body = std::move(body), deadline]() -> async::Awaitable<void> {
            // The body never runs inline under this lock: it starts behind a post.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_await body(deadline);
        };
        task_ = async::spawnTask(executor, async::emptyContext(), run);
    }
    return *task_;
}

} // namespace pelko
