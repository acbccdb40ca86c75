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
// runs. A synchronous body (runBlocking, an actor's turn) costs one hand-off to its executor and
// one back to the caller's; a coroutine body runs as a coroutine of its own there. Actors use
// these through async::Actor (actor.h), which also keeps the actor alive.

#include "core/async/cancellation.h"
#include "core/async/task_context.h"

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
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
// has run.
struct ForwardedCancellation {
    asio::cancellation_signal signal;
};

// Forgets the caller's cancellation handler when the hop ends, however it ends.
struct ForwardingSlotGuard {
    asio::cancellation_slot slot;
    ~ForwardingSlotGuard() {
        if (slot.is_connected())
            slot.clear();
    }
};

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

// A hop's body with what it keeps alive (an actor, say) until after the body has gone.
template <class Body, class Keep = std::nullptr_t> struct HeldBody {
    Keep keep; // declared first: goes last
    Body body;
};

// Runs the coroutine `held.body()` on `executor` for the caller. The hop's frame holds the body
// until it has ended, so neither the body nor what it keeps needs a frame of its own around the
// hop. Only references and plain pointers are captured below, so nothing here minds g++ 12
// destroying a temporary of a co_await expression twice.
template <class Body, class Keep>
Awaitable<HopResult<Body>> hop(asio::any_io_executor executor, HeldBody<Body, Keep> held) {
    Body& body = held.body;
    using T = HopResult<Body>;
    auto current = co_await asio::this_coro::executor;
    auto target = withContextExecutor(executor, contextOf(current));
    asio::cancellation_state callerState = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot callerSlot = callerState.slot();
    // A caller that cannot be cancelled has nothing to forward: the body then gets a slot that
    // nothing is connected to.
    std::shared_ptr<ForwardedCancellation> forwarded;
    asio::cancellation_slot bodySlot;
    if (callerSlot.is_connected()) {
        forwarded = std::make_shared<ForwardedCancellation>();
        bodySlot = forwarded->signal.slot();
        callerSlot.assign([forwarded, target](asio::cancellation_type type) {
            asio::post(target, [forwarded, target, type] {
                forwarded->signal.emit(type);
                asio::post(target, [forwarded] {});
            });
        });
    }
    ForwardingSlotGuard guard{callerSlot};
    HopValue<T> result;
    auto run = [&body, &result]() -> Awaitable<void> {
        if constexpr (std::is_void_v<T>)
            co_await body();
        else
            result.value.emplace(co_await body());
    };
    try {
        co_await asio::co_spawn(target, run,
                                asio::bind_cancellation_slot(bodySlot, asio::use_awaitable));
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

// What a synchronous body produced, carried back to its caller by the completion. Moving it
// leaves nothing behind: the side that hands it over keeps no value of the caller's.
template <class T> struct CallOutcome {
    std::exception_ptr error;
    std::optional<T> value;

    CallOutcome() = default;
    CallOutcome(CallOutcome&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        : error(std::move(other.error)), value(std::move(other.value)) {
        other.value.reset();
    }
    CallOutcome& operator=(CallOutcome&&) = delete;

    T take() {
        if (error)
            rethrowNormalized(error);
        return std::move(*value);
    }
};
template <> struct CallOutcome<void> {
    std::exception_ptr error;
    void take() {
        if (error)
            rethrowNormalized(error);
    }
};

// Resumes the caller on its own executor. It owns what the caller needs (the resumption, the
// outcome) until it runs there, and puts the outcome in the caller's frame only then.
template <class Handler, class T> struct CallCompletion {
    Handler handler;
    CallOutcome<T> outcome;
    std::optional<CallOutcome<T>>* result;

    void operator()() {
        result->emplace(std::move(outcome));
        std::move(handler)();
    }
};

// Starts a synchronous call: hands `body` to its target once; there it runs with the caller's
// task context, unless the caller was cancelled before, and the completion goes back to the
// caller's executor, always posted, so a body run inline never resumes its caller inline. Once
// the completion is posted the caller may resume: the target side has moved out or dropped all
// it held before. It keeps only its own copy of the caller's executor with the caller's work
// counted, so a caller's io_context.run() cannot return while the post is still waking it. Posting
// still touches the caller's execution context after the completion is queued (Asio's own
// temporaries, the counted work given back), so the target side says when it has let go
// (`released`), and the caller goes on only then: an owner that stops running its context once
// the caller is done (a test running one coroutine to its end, then dropping its io_context)
// cannot pull it away under the post. Holds only pointers, so nothing here minds g++ 12
// destroying a temporary of a co_await expression twice.
template <class T, class Body> struct CallStart {
    Body* body;
    std::atomic<bool>* cancelled;
    std::atomic<bool>* released;
    std::optional<CallOutcome<T>>* result;

    template <class Handler> void operator()(Handler handler) const {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([cancelled = cancelled](asio::cancellation_type) {
                cancelled->store(true, std::memory_order_relaxed);
            });
        }
        const asio::any_io_executor caller = asio::get_associated_executor(handler);
        TaskContextPtr context = contextOf(caller);
        asio::any_io_executor work =
            asio::prefer(caller, asio::execution::outstanding_work.tracked);
        CallCompletion<Handler, T> completion{std::move(handler), {}, result};
        asio::dispatch(body->target(), [body = body, cancelled = cancelled, released = released,
                                        work = std::move(work), context = std::move(context),
                                        completion = std::move(completion)]() mutable {
            CallOutcome<T>& outcome = completion.outcome;
            if (cancelled->load(std::memory_order_relaxed)) {
                outcome.error = std::make_exception_ptr(Cancelled{});
            } else {
                try {
                    if constexpr (std::is_void_v<T>)
                        (*body)(context);
                    else
                        outcome.value.emplace((*body)(context));
                } catch (...) {
                    outcome.error = std::current_exception();
                }
            }
            context.reset();
            asio::post(work, std::move(completion));
            work = asio::any_io_executor();
            // The last touch of anything of the caller's.
            released->store(true, std::memory_order_release);
        });
    }
};

// Runs the synchronous `body(context)` on `body.target()` for the caller and returns its result.
// `body` is kept here until the caller resumes. A body whose caller was cancelled before it
// started does not run.
template <class T, class Body> Awaitable<T> callOn(Body body) {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> released{false};
    std::optional<CallOutcome<T>> outcome;
    try {
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            CallStart<T, Body>{&body, &cancelled, &released, &outcome}, asio::use_awaitable);
    } catch (...) {
        rethrowNormalized(std::current_exception());
    }
    // The completion ran, so the target side is at most a few instructions from letting go.
    while (!released.load(std::memory_order_acquire))
        std::this_thread::yield();
    co_return outcome->take();
}

// A blocking body with the executor it runs on.
template <class Fn> struct BlockingCall {
    asio::any_io_executor executor;
    Fn fn;

    const asio::any_io_executor& target() const noexcept { return executor; }
    BlockingResult<Fn> operator()(const TaskContextPtr& context) {
        return callBlocking(fn, *context);
    }
};

} // namespace detail

// Runs the coroutine `body()` on `executor`. The hop keeps the body until it ends, so a lambda
// coroutine's captures never outlive it.
template <class Body>
auto runOn(asio::any_io_executor executor, Body&& body)
    -> Awaitable<detail::HopResult<std::decay_t<Body>>> {
    detail::checkHopArgument<Body>();
    return detail::hop(std::move(executor),
                       detail::HeldBody<std::decay_t<Body>>{nullptr, std::forward<Body>(body)});
}

// `fn(const TaskContext&)` or `fn()`, run synchronously on `executor` (usually a strand of the
// blocking pool); its result or error comes back to the caller.
template <class Fn>
auto runBlocking(asio::any_io_executor executor, Fn&& fn)
    -> Awaitable<detail::BlockingResult<std::decay_t<Fn>>> {
    detail::checkHopArgument<Fn>();
    using Call = detail::BlockingCall<std::decay_t<Fn>>;
    return detail::callOn<detail::BlockingResult<std::decay_t<Fn>>>(
        Call{std::move(executor), std::decay_t<Fn>(std::forward<Fn>(fn))});
}

} // namespace pelko::async
