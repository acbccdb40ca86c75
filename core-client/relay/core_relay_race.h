#pragma once

// The first of two coroutines to end, successfully or not, wins; the other is cancelled and
// awaited before the winner's value or error comes back. (Asio's `||` waits for a success, so a
// failure would wait out the other side.)
//
//   Frame frame = co_await relayFirstOf(exchange(), timeoutAfter(clock, 10s));

#include "core/async/cancellation.h"
#include "core/async/task_context.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelko {

template <class T> async::Awaitable<T> relayFirstOf(async::Awaitable<T> a, async::Awaitable<T> b) {
    namespace asio = async::asio;
    auto executor = co_await asio::this_coro::executor;
    auto [order, errorA, valueA, errorB, valueB] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, std::move(a), asio::deferred),
            asio::co_spawn(executor, std::move(b), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
        if (errorA)
            async::rethrowNormalized(errorA);
        co_return std::move(valueA);
    }
    if (errorB)
        async::rethrowNormalized(errorB);
    co_return std::move(valueB);
}

} // namespace pelko
