#pragma once

// The first of two coroutines to end, successfully or not, wins: the other is cancelled and
// awaited before the winner's value or error comes back, so nothing of the loser outlives the
// call. (Asio's `||` waits for a success, so a failure would wait out the other side.)
//
//   Frame frame = co_await async::firstOf(exchange(), timeoutAfter(clock, 10s));
//
// Both run on the caller's executor; a cancellation of the caller reaches both, and the call
// ends with the error of whichever ends first. A value type must be default-constructible.

#include "core/async/cancellation.h"
#include "core/async/task_context.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>

namespace pelko::async {

template <class T> Awaitable<T> firstOf(Awaitable<T> a, Awaitable<T> b) {
    auto executor = co_await asio::this_coro::executor;
    auto group = asio::experimental::make_parallel_group(
        asio::co_spawn(executor, std::move(a), asio::deferred),
        asio::co_spawn(executor, std::move(b), asio::deferred));
    if constexpr (std::is_void_v<T>) {
        auto [order, errorA, errorB] =
            co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        const auto& error = order[0] == 0 ? errorA : errorB;
        if (error)
            rethrowNormalized(error);
    } else {
        auto [order, errorA, valueA, errorB, valueB] =
            co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        if (order[0] == 0) {
            if (errorA)
                rethrowNormalized(errorA);
            co_return std::move(valueA);
        }
        if (errorB)
            rethrowNormalized(errorB);
        co_return std::move(valueB);
    }
}

} // namespace pelko::async
