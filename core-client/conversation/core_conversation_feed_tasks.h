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
#include "core/async/join.h"
#include "core/async/task.h"
#include "core/async/uncancelled.h"

#include <boost/asio/this_coro.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace pelko::conversation_feed {

namespace asio = boost::asio;

// Waits for a task to its end; the caller's cancellation meanwhile runs the optional action
// rather than ending the wait.
using async::join;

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
