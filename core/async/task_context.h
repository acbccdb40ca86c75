#pragma once

// Task-local values, carried by the executor a coroutine runs on.
//
// A coroutine's executor may be a ContextExecutor: an ordinary executor (a strand, an
// io_context's executor) plus an immutable TaskContext. Everything started on that executor
// (co_spawn children, timers, hops through runOn) inherits the context, because Asio resumes a
// coroutine through its own executor. A scope rebinds values by running its body on a copy:
//
//   awaitable<void> work() {
//       TaskContextPtr ctx = co_await currentContext();     // never null
//       auto bound = ctx->with([&](TaskContext& c) { c.correlation = pelko::Uuid::random(); });
//       co_await withContext(bound, child());               // child() sees the new correlation
//       // here the outer values are in force again
//   }
//
// Synchronous code has no executor to ask: pass it the TaskContext (or TaskContextPtr) that the
// calling coroutine read with currentContext(). Values are never kept in thread_local storage.
//
// The timing types are only declared here; core/diagnostics defines them.

#include "core/async/cancellation.h"
#include "core/base/uuid.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelko {

class CoreTimingCollector;
class CoreTimingCall;
namespace runtime_timing {
enum class Operation : std::uint8_t;
} // namespace runtime_timing

namespace async {

namespace asio = boost::asio;

template <class T = void> using Awaitable = asio::awaitable<T>;

struct TaskContext {
    std::shared_ptr<CoreTimingCollector> collector;
    // Raw value 7 is `runtime_timing::Operation::other`, the operation of a task carrying none.
    runtime_timing::Operation operation = static_cast<runtime_timing::Operation>(7);
    std::optional<Uuid> correlation;
    std::optional<Uuid> parentCorrelation;
    std::shared_ptr<CoreTimingCall> call;

    // A copy with `change` applied; the original stays as it was.
    template <class Change> std::shared_ptr<const TaskContext> with(Change&& change) const {
        auto copy = std::make_shared<TaskContext>(*this);
        std::forward<Change>(change)(*copy);
        return copy;
    }
};

using TaskContextPtr = std::shared_ptr<const TaskContext>;

// The context of a task that carries none. Shared and immutable.
const TaskContextPtr& emptyContext();

// An executor that runs work on `inner` and carries a TaskContext.
class ContextExecutor {
  public:
    // Wrapping an executor that already is a ContextExecutor replaces its context (no chains).
    ContextExecutor(const asio::any_io_executor& inner, TaskContextPtr context);

    const TaskContextPtr& context() const noexcept { return context_; }
    const asio::any_io_executor& inner() const noexcept { return inner_; }

    template <class F> void execute(F&& f) const { inner_.execute(std::forward<F>(f)); }

    template <class P>
    auto query(const P& p) const
        noexcept(noexcept(asio::query(std::declval<const asio::any_io_executor&>(), p)))
            -> decltype(asio::query(std::declval<const asio::any_io_executor&>(), p)) {
        return asio::query(inner_, p);
    }

    template <class P>
    auto require(const P& p) const
        -> std::enable_if_t<asio::can_require<const asio::any_io_executor&, const P&>::value,
                            ContextExecutor> {
        return ContextExecutor(asio::require(inner_, p), context_, Raw{});
    }

    template <class P>
    auto prefer(const P& p) const
        -> std::enable_if_t<asio::can_prefer<const asio::any_io_executor&, const P&>::value,
                            ContextExecutor> {
        return ContextExecutor(asio::prefer(inner_, p), context_, Raw{});
    }

    friend bool operator==(const ContextExecutor& a, const ContextExecutor& b) noexcept {
        return a.inner_ == b.inner_ && a.context_ == b.context_;
    }
    friend bool operator!=(const ContextExecutor& a, const ContextExecutor& b) noexcept {
        return !(a == b);
    }

  private:
    struct Raw {};
    ContextExecutor(asio::any_io_executor inner, TaskContextPtr context, Raw) noexcept
        : inner_(std::move(inner)), context_(std::move(context)) {}

    asio::any_io_executor inner_;
    TaskContextPtr context_;
};

// The context carried by `executor`, or emptyContext().
const TaskContextPtr& contextOf(const asio::any_io_executor& executor);

// `executor` with `context` attached (replacing any context it carried); with no context or the
// empty one, the bare executor.
asio::any_io_executor withContextExecutor(const asio::any_io_executor& executor,
                                          TaskContextPtr context);

// The current task's context (reads this_coro::executor).
Awaitable<TaskContextPtr> currentContext();

// `executor` carrying the current task's context: hand it to co_spawn so that a new
// task inherits the caller's values.
Awaitable<asio::any_io_executor> inheriting(asio::any_io_executor executor);

// Runs `body` with `context` bound, on the current executor; the caller's own values are in force
// again once it returns. Rethrows the body's error (a cancellation as pelko::Cancelled);
// cancellation of the caller reaches the body.
template <class T> Awaitable<T> withContext(TaskContextPtr context, Awaitable<T> body) {
    auto executor = co_await asio::this_coro::executor;
    auto target = withContextExecutor(executor, std::move(context));
    // The value waits in this frame, so T needs no default constructor.
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    auto run = [&body, &value]() -> Awaitable<void> {
        if constexpr (std::is_void_v<T>)
            co_await std::move(body);
        else
            value.emplace(co_await std::move(body));
    };
    try {
        co_await asio::co_spawn(target, run, asio::use_awaitable);
    } catch (...) {
        rethrowNormalized(std::current_exception());
    }
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*value);
}

} // namespace async
} // namespace pelko
