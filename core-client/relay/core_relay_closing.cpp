/*
 * Keeps one close deadline and one closing task per object, both created on first demand and
 * handed out unchanged afterwards. A single mutex guards the two fields, so concurrent closers
 * agree on them. The deadline has to be stored before the task is asked for, since the task takes
 * its copy at creation.
 */
#include "core-client/relay/core_relay_closing.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstdint>

namespace pelko {

namespace asio = async::asio;

CoreRelayCloseClock CoreRelayCloseClock::uptime(async::Clock& clock) {
    return CoreRelayCloseClock{[&clock] { return coreUptimeMilliseconds(clock); },
                               [&clock](std::uint64_t deadline) -> async::Awaitable<void> {
                                   // min(now, deadline) keeps the unsigned subtraction from
                                   // wrapping: with a deadline of 5000 and a clock at 5200 it
                                   // gives 5000 - 5000 = 0.
                                   const std::uint64_t now = coreUptimeMilliseconds(clock);
                                   // Pinned so that the wait's nanoseconds cannot overflow.
                                   const std::uint64_t remaining = std::min<std::uint64_t>(
                                       deadline - std::min(now, deadline), INT64_MAX / 1'000'000);
                                   return clock.sleep(std::chrono::milliseconds(remaining));
                               }};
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

async::TaskHandle<void> CoreRelayClosing::task(const asio::any_io_executor& executor, Body body) {
    std::lock_guard guard(lock_);
    if (!task_) {
        // With no deadline stored the body gets the present time, a deadline already reached.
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
