#pragma once

// How the feed waits for the tasks it started: to their end, whatever becomes of the waiting
// coroutine's cancellation meanwhile, so that nothing it started outlives it.
//
// A coroutine whose cancellation was requested throws at its next co_await while its thread
// throws when cancelled, so a body that must join after a cancellation first says
// `co_await asio::this_coro::throw_if_cancelled(false)`, and checks cancellation itself from
// there on: a cancellation that arrives between two waits reaches no later wait.

#include "core/async/async_stream.h"
#include "core/async/cancellation.h"
#include "core/async/task.h"
#include "core/async/uncancelled.h"

#include <boost/asio/this_coro.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace pelko::conversation_feed {

namespace asio = boost::asio;

// Waits for `task`'s outcome; a cancellation of the caller meanwhile runs `onCancel` rather
// than ending the wait. Arguments are references: g++ 12 destroys a temporary of a co_await
// expression twice.
template <class T>
async::Awaitable<T> join(const async::TaskHandle<T>& task, const std::function<void()>& onCancel) {
    auto state = co_await asio::this_coro::cancellation_state;
    struct Forwarding {
        asio::cancellation_slot slot;
        ~Forwarding() {
            if (slot.is_connected())
                slot.clear();
        }
    } forwarding{state.slot()};
    if (forwarding.slot.is_connected())
        forwarding.slot.assign([&onCancel](asio::cancellation_type) { onCancel(); });
    if (async::cancellationRequested(state))
        onCancel();
    auto wait = [&task]() { return task.result(); };
    if constexpr (std::is_void_v<T>)
        co_await async::uncancelled(wait);
    else
        co_return co_await async::uncancelled(wait);
}

// Waits for `task`'s outcome, whatever becomes of the caller's cancellation meanwhile.
template <class T> async::Awaitable<T> join(const async::TaskHandle<T>& task) {
    auto wait = [&task]() { return task.result(); };
    if constexpr (std::is_void_v<T>)
        co_await async::uncancelled(wait);
    else
        co_return co_await async::uncancelled(wait);
}

// The next element of a stream of the host client, nothing once it ended: a watch that was
// replaced or stopped cancels its stream from the writing end, which ends it for this reader
// rather than cancelling it.
template <class T> async::Awaitable<std::optional<T>> nextOf(async::AsyncStream<T>& stream) {
    const auto state = co_await asio::this_coro::cancellation_state;
    std::exception_ptr error;
    try {
        co_return co_await stream.next();
    } catch (...) {
        error = std::current_exception();
    }
    if (async::isCancellation(error) && !async::cancellationRequested(state))
        co_return std::nullopt;
    std::rethrow_exception(error);
}

} // namespace pelko::conversation_feed
