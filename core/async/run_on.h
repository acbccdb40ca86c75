#pragma once

// Hops: running a body on another executor (usually a strand) and coming back.
//
//   int n = co_await pelko::async::runOn(strand, [&]() -> pelko::async::Awaitable<int> {
//       co_return count;                       // runs on `strand`
//   });
//   auto rows = co_await pelko::async::runBlocking(pool, [&] { return readFile(); });
//
// The body runs with the caller's task context (collector, correlation, ...), and the caller
// resumes on its own executor afterwards. Cancelling the caller cancels the body; whatever way a
// cancellation shows up (pelko::Cancelled, Asio's aborted operation), the caller gets
// pelko::Cancelled. A runBlocking body that has not started when its caller is cancelled never
// runs. Actors use these through async::Actor (actor.h), which also keeps the actor alive.

#include "core/async/cancellation.h"
#include "core/async/task_context.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelko::async {

namespace detail {

template <class A> struct AwaitedOf;
template <class T, class E> struct AwaitedOf<asio::awaitable<T, E>> { using type = T; };
// T for a callable returning Awaitable<T>.
template <class Body> using HopResult = typename AwaitedOf<std::invoke_result_t<Body&>>::type;

// The value a body produced, kept in the hop's frame: T needs no default constructor.
template <class T> struct HopValue {
    std::optional<T> value;
    T take() { return std::move(*value); }
};
template <> struct HopValue<void> {
    void take() {}
};

// The caller's cancellation on its way to the body. Asio's own forwarding keeps the body's
// cancellation signal inside the caller's slot and hands a raw pointer to it to the body's
// executor; when the caller resumes and reuses its slot before that runs, the emission touches
// freed memory. This signal is shared and outlives every emission: the emission runs on the
// body's executor, and a second post there keeps the signal until anything Asio queued behind it
// has run. `requested` is set at once, on the cancelling thread.
struct ForwardedCancellation {
    asio::cancellation_signal signal;
    std::atomic<bool> requested{false};
};

// Forgets the caller's cancellation handler when the hop ends, however it ends.
struct ForwardingSlotGuard {
    asio::cancellation_slot slot;
    ~ForwardingSlotGuard() {
        if (slot.is_connected())
            slot.clear();
    }
};

enum class HopStart { always, unlessCancelled };

// g++ 12 destroys a temporary of a co_await expression twice, once as a stale copy, which frees
// whatever the temporary owns twice. A callable handed to a hop is therefore either an lvalue
// (which is copied) or owns nothing (captures references, pointers or plain values). An xvalue
// is refused with the temporaries: the two cannot be told apart here.
template <class Body> constexpr void checkHopArgument() {
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
    static_assert(std::is_lvalue_reference_v<Body> ||
                      std::is_trivially_destructible_v<std::remove_cvref_t<Body>>,
                  "pass a callable that owns its captures as a named lvalue (it is copied), "
                  "not as a temporary or std::move: g++ 12 destroys a temporary of a co_await "
                  "expression twice");
#endif
}

// Runs `body()` on `executor` for the caller; `body` lives in the caller's frame. Only references
// and plain pointers are captured below, so nothing here minds g++ 12 destroying a temporary of a
// co_await expression twice.
template <class Body>
Awaitable<HopResult<Body>> hop(asio::any_io_executor executor, Body& body, HopStart start) {
    using T = HopResult<Body>;
    auto current = co_await asio::this_coro::executor;
    auto target = withContextExecutor(executor, contextOf(current));
    auto forwarded = std::make_shared<ForwardedCancellation>();
    asio::cancellation_state callerState = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot callerSlot = callerState.slot();
    if (callerSlot.is_connected()) {
        callerSlot.assign([forwarded, target](asio::cancellation_type type) {
            forwarded->requested.store(true);
            asio::post(target, [forwarded, target, type] {
                forwarded->signal.emit(type);
                asio::post(target, [forwarded] {});
            });
        });
    }
    ForwardingSlotGuard guard{callerSlot};
    HopValue<T> result;
    ForwardedCancellation* cancellation = forwarded.get();
    auto run = [&body, &result, cancellation, start]() -> Awaitable<void> {
        if (start == HopStart::unlessCancelled && cancellation->requested.load())
            throw Cancelled{};
        if constexpr (std::is_void_v<T>)
            co_await body();
        else
            result.value.emplace(co_await body());
    };
    try {
        co_await asio::co_spawn(
            target, run,
            asio::bind_cancellation_slot(forwarded->signal.slot(), asio::use_awaitable));
    } catch (...) {
        rethrowNormalized(std::current_exception());
    }
    co_return result.take();
}

template <class Fn>
using BlockingResult = typename std::conditional_t<std::is_invocable_v<Fn&, const TaskContext&>,
                                                   std::invoke_result<Fn&, const TaskContext&>,
                                                   std::invoke_result<Fn&>>::type;

// Calls `fn(context)` or `fn()`, whichever it takes.
template <class Fn> BlockingResult<Fn> callBlocking(Fn& fn, const TaskContext& context) {
    if constexpr (std::is_invocable_v<Fn&, const TaskContext&>)
        return fn(context);
    else
        return fn();
}

} // namespace detail

namespace detail {

template <class Body>
Awaitable<HopResult<Body>> runOnFrame(asio::any_io_executor executor, Body body) {
    co_return co_await hop(std::move(executor), body, HopStart::always);
}

template <class Fn>
Awaitable<BlockingResult<Fn>> runBlockingFrame(asio::any_io_executor executor, Fn fn) {
    using R = BlockingResult<Fn>;
    auto body = [&fn]() -> Awaitable<R> {
        auto executor = co_await asio::this_coro::executor;
        TaskContextPtr context = contextOf(executor);
        if constexpr (std::is_void_v<R>) {
            callBlocking(fn, *context);
            co_return;
        } else {
            co_return callBlocking(fn, *context);
        }
    };
    co_return co_await hop(std::move(executor), body, HopStart::unlessCancelled);
}

} // namespace detail

// Runs the coroutine `body()` on `executor`. The hop keeps the body until it ends, so a lambda
// coroutine's captures never outlive it.
template <class Body>
auto runOn(asio::any_io_executor executor, Body&& body)
    -> Awaitable<detail::HopResult<std::decay_t<Body>>> {
    detail::checkHopArgument<Body>();
    return detail::runOnFrame(std::move(executor), std::decay_t<Body>(std::forward<Body>(body)));
}

// `fn(const TaskContext&)` or `fn()`, run synchronously on `executor` (usually a strand of the
// blocking pool); its result or error comes back to the caller.
template <class Fn>
auto runBlocking(asio::any_io_executor executor, Fn&& fn)
    -> Awaitable<detail::BlockingResult<std::decay_t<Fn>>> {
    detail::checkHopArgument<Fn>();
    return detail::runBlockingFrame(std::move(executor), std::decay_t<Fn>(std::forward<Fn>(fn)));
}

} // namespace pelko::async
