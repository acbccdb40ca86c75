#pragma once

// Running an actor's operation on its strand.
//
//   class CoreSomething {
//   public:
//       explicit CoreSomething(pelko::async::Strand strand) : strand_(std::move(strand)) {}
//       pelko::async::Awaitable<int> count() {
//           return pelko::async::runOn(strand_, [this]() -> pelko::async::Awaitable<int> {
//               co_return count_;                  // runs on strand_, never on two threads
//           });
//       }
//   private:
//       pelko::async::Strand strand_;
//       int count_ = 0;
//   };
//
// The body runs on the strand with the caller's task context (collector, correlation, ...), and
// the caller resumes on its own executor afterwards. Cancelling the caller cancels the body.
// Other operations of the actor may run while the body is suspended: re-check state after every
// co_await. runBlocking runs a synchronous function on a strand of the blocking pool.

#include "core/async/engine.h"
#include "core/async/task_context.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace pelko::async {

namespace detail {
// Forgets the caller's cancellation handler when the hop ends, however it ends.
struct ForwardingSlotGuard {
    asio::cancellation_slot slot;
    ~ForwardingSlotGuard() {
        if (slot.is_connected())
            slot.clear();
    }
};
} // namespace detail

template <class Body>
auto runOn(asio::any_io_executor executor, Body body) -> std::invoke_result_t<Body&> {
    auto current = co_await asio::this_coro::executor;
    auto target = withContextExecutor(executor, contextOf(current));
    // Asio's own forwarding keeps the body's cancellation signal inside the caller's slot and
    // hands a raw pointer to it to the body's executor; when the caller resumes and reuses its
    // slot before that runs, the emission touches freed memory. Here the signal is shared and
    // outlives every emission: the emission runs on the body's strand, and a second post on the
    // same strand keeps the signal until anything Asio queued behind it has run.
    auto forwarded = std::make_shared<asio::cancellation_signal>();
    asio::cancellation_state callerState = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot callerSlot = callerState.slot();
    if (callerSlot.is_connected()) {
        callerSlot.assign([forwarded, target](asio::cancellation_type type) {
            asio::post(target, [forwarded, target, type] {
                forwarded->emit(type);
                asio::post(target, [forwarded] {});
            });
        });
    }
    detail::ForwardingSlotGuard guard{callerSlot};
    co_return co_await asio::co_spawn(
        target, std::move(body),
        asio::bind_cancellation_slot(forwarded->slot(), asio::use_awaitable));
}

// `fn(const TaskContext&)` or `fn()`, run synchronously on `executor` (usually a strand of the
// blocking pool); its result or error comes back to the caller.
template <class Fn> auto runBlocking(asio::any_io_executor executor, Fn fn) {
    constexpr bool takesContext = std::is_invocable_v<Fn&, const TaskContext&>;
    using R = std::conditional_t<takesContext, std::invoke_result<Fn&, const TaskContext&>,
                                 std::invoke_result<Fn&>>::type;
    return runOn(executor, [fn = std::move(fn)]() mutable -> Awaitable<R> {
        if constexpr (takesContext) {
            auto executor = co_await asio::this_coro::executor;
            TaskContextPtr context = contextOf(executor);
            if constexpr (std::is_void_v<R>) {
                fn(*context);
                co_return;
            } else {
                co_return fn(*context);
            }
        } else {
            if constexpr (std::is_void_v<R>) {
                fn();
                co_return;
            } else {
                co_return fn();
            }
        }
    });
}

} // namespace pelko::async
