#pragma once

// A started task that can be cancelled and awaited.
//
//   // in a coroutine: the task inherits the current task's context (collector, correlation)
//   auto compute = [self]() { return self->compute(); };   // owns a capture: named first
//   TaskHandle<int> task = co_await pelko::async::spawnTask(strand, compute);
//   // from synchronous code, which has no current task: the context is given
//   auto detached = pelko::async::spawnTask(strand, pelko::async::emptyContext(), callable);
//   task.cancel();                                            // any thread; idempotent
//   int v = co_await task.result();   // the body's value or error; pelko::Cancelled when the
//                                     // body was cancelled (an aborted wait inside it included)
//   co_await task.ended();            // its end, whatever it ended with: throws nothing
//
// `callable()` returns the Awaitable the task runs; the callable is kept until the task ends, so
// a lambda coroutine's captures stay valid. Any number of callers may await result(); a result
// that cannot be copied goes to the first of them, later ones get std::logic_error. Cancelling a
// caller's wait on result() does not cancel the task. Dropping every handle does not cancel the
// task either (like a detached task): an owner that must end its tasks keeps their handles and
// cancels them when it is torn down. Spawn on a strand when the executor has several threads:
// cancel() is delivered through the task's executor.

#include "core/async/cancellation.h"
#include "core/async/ignore_outcome.h"
#include "core/async/one_shot.h"
#include "core/async/run_on.h"
#include "core/async/task_context.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace pelko::async {

template <class T> class TaskHandle;

namespace detail {
template <class F>
TaskHandle<HopResult<F>> startTask(const asio::any_io_executor& executor, F callable);
} // namespace detail

template <class T> class TaskHandle {
  public:
    TaskHandle() = default;

    bool valid() const { return state_ != nullptr; }
    bool isDone() const { return state_ && state_->done.isDelivered(); }

    void cancel() const {
        if (!state_)
            return;
        if (state_->cancelRequested.exchange(true))
            return;
        asio::dispatch(state_->executor, [state = state_] {
            // A finished task's slot may still hold a handler into its ended coroutine.
            if (state->done.isDelivered())
                return;
            state->signal.emit(asio::cancellation_type::all);
            // On an executor that never runs work inline (the GUI's), the spawned coroutine
            // passes the cancellation on with a post of its own that refers into this signal:
            // the state stays until that post has run, whoever drops the handle meanwhile.
            asio::post(state->executor, [state] {});
        });
    }

    Awaitable<T> result() const { return resultOf(state_); }

    // Returns once the task has ended, whatever it ended with, and throws nothing: for an owner
    // that waits out a task whose outcome went elsewhere or matters to nobody. Like a result()
    // whose every error is dropped, a cancellation of the caller's wait returns at once too (the
    // task runs on), and an empty handle has nothing to wait for.
    Awaitable<void> ended() const { return endOf(state_); }

    // The error the task ended with (pelko::Cancelled when it was cancelled); null while it
    // runs and once it has succeeded.
    std::exception_ptr failure() const { return isDone() ? state_->error : nullptr; }

  private:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        explicit State(asio::any_io_executor e) : executor(std::move(e)) {}
        asio::any_io_executor executor;
        asio::cancellation_signal signal;
        std::atomic<bool> cancelRequested{false};
        // Written by the task before `done` is delivered, read only after.
        std::optional<Stored> value;
        std::exception_ptr error;
        std::atomic<bool> taken{false};
        OneShot<std::monostate> done;
    };

    static Awaitable<T> resultOf(std::shared_ptr<State> state) {
        co_await state->done.wait();
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (std::is_void_v<T>) {
            co_return;
        } else if constexpr (std::is_copy_constructible_v<T>) {
            co_return *state->value;
        } else {
            if (state->taken.exchange(true))
                throw std::logic_error("the task's result was already taken");
            co_return std::move(*state->value);
        }
    }

    static Awaitable<void> endOf(std::shared_ptr<State> state) {
        if (!state)
            co_return;
        // `done` carries no outcome: only the caller's own cancellation reaches here, and the
        // caller learns of it at its next cancellable wait.
        co_await ignoreOutcome(state->done.wait());
    }

    template <class F>
    friend TaskHandle<detail::HopResult<F>> detail::startTask(const asio::any_io_executor&, F);

    std::shared_ptr<State> state_;
};

namespace detail {

template <class F>
TaskHandle<HopResult<F>> startTask(const asio::any_io_executor& executor, F callable) {
    using T = HopResult<F>;
    using State = typename TaskHandle<T>::State;
    TaskHandle<T> handle;
    auto state = std::make_shared<State>(executor);
    handle.state_ = state;
    auto body = [callable = std::move(callable),
                 value = &state->value]() mutable -> Awaitable<void> {
        if constexpr (std::is_void_v<T>) {
            co_await callable();
        } else {
            value->emplace(co_await callable());
        }
    };
    auto slot = state->signal.slot();
    asio::co_spawn(executor, std::move(body),
                   asio::bind_cancellation_slot(slot, [state](std::exception_ptr error) {
                       state->error = normalizedError(std::move(error));
                       state->done.resume({});
                   }));
    return handle;
}

} // namespace detail

namespace detail {
template <class F>
Awaitable<TaskHandle<HopResult<F>>> spawnFrame(asio::any_io_executor executor, F callable) {
    auto current = co_await asio::this_coro::executor;
    co_return startTask(withContextExecutor(executor, contextOf(current)), std::move(callable));
}
} // namespace detail

// Starts `callable()` on `executor` at once, with the current task's context. A callable that
// owns its captures is named first (see checkHopArgument in run_on.h).
template <class F>
auto spawnTask(asio::any_io_executor executor, F&& callable)
    -> Awaitable<TaskHandle<detail::HopResult<std::decay_t<F>>>> {
    detail::checkHopArgument<F>();
    return detail::spawnFrame(std::move(executor), std::decay_t<F>(std::forward<F>(callable)));
}

// Starts `callable()` on `executor` at once, with `context`: for synchronous code.
template <class F>
TaskHandle<detail::HopResult<F>> spawnTask(const asio::any_io_executor& executor,
                                           TaskContextPtr context, F callable) {
    return detail::startTask(withContextExecutor(executor, std::move(context)),
                             std::move(callable));
}

} // namespace pelko::async
