#pragma once

// Runs a body to its end whatever happens to the caller's cancellation meanwhile: for work that
// must not be cut short once begun, such as a save that has to reach the disk or a teardown step
// that others wait for.
//
//   co_await pelko::async::uncancelled([&]() -> pelko::async::Awaitable<void> {
//       co_await finishBuffer();            // runs to its end even when the caller is cancelled
//   });
//
// The body runs on the caller's executor; its value or error is the caller's. A caller that was
// cancelled meanwhile learns of it at its next cancellable wait.

#include "core/async/run_on.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelko::async {

template <class Make> Awaitable<detail::HopResult<Make>> uncancelled(Make make) {
    auto executor = co_await asio::this_coro::executor;
    co_return co_await asio::co_spawn(
        executor, std::move(make),
        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

} // namespace pelko::async
