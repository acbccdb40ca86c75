#pragma once

// A started task that can be cancelled and awaited.
//
//   auto ex = co_await pelko::async::inheriting(strand);      // child keeps the caller's values
//   pelko::async::TaskHandle<int> task = pelko::async::spawnTask(ex, compute());
//   task.cancel();                                            // any thread; idempotent
//   int v = co_await task.result();   // the body's value or error; pelko::Cancelled when the
//                                     // body was cancelled (an aborted wait inside it included)
//
// Any number of callers may await result(). Cancelling a caller's wait on result() does not
// cancel the task. Dropping every handle does not cancel the task either (like a detached
// task); call cancel() for that. Spawn on a strand when the executor has several threads:
// cancel() is delivered through the task's executor.

#include "core/async/one_shot.h"
#include "core/async/task_context.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>
#include <type_traits>
#include <variant>

namespace pelko::async {

// True for pelko::Cancelled and for Asio's aborted operation.
bool isCancellation(const std::exception_ptr& error);
// Cancellation errors become pelko::Cancelled; everything else is kept.
std::exception_ptr normalizedError(std::exception_ptr error);

// Throws pelko::Cancelled when the current coroutine's cancellation has been requested: for a
// body that runs long stretches without awaiting anything that would notice.
Awaitable<void> throwIfCancelled();

template <class T> class TaskHandle {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  public:
    TaskHandle() = default;

    bool valid() const { return state_ != nullptr; }
    bool isDone() const { return state_ && state_->done.isDelivered(); }

    void cancel() const {
        if (!state_)
            return;
        if (state_->cancelRequested.exchange(true))
            return;
        asio::dispatch(state_->executor,
                       [state = state_] { state->signal.emit(asio::cancellation_type::all); });
    }

    Awaitable<T> result() const {
        if constexpr (std::is_void_v<T>) {
            co_await state_->done.wait();
        } else {
            co_return co_await state_->done.wait();
        }
    }

  private:
    struct State {
        explicit State(asio::any_io_executor e) : executor(std::move(e)) {}
        asio::any_io_executor executor;
        asio::cancellation_signal signal;
        std::atomic<bool> cancelRequested{false};
        OneShot<Stored> done;
    };

    template <class U>
    friend TaskHandle<U> spawnTask(const asio::any_io_executor& executor, Awaitable<U> body);

    std::shared_ptr<State> state_;
};

// Starts `body` on `executor` at once.
template <class T>
TaskHandle<T> spawnTask(const asio::any_io_executor& executor, Awaitable<T> body) {
    TaskHandle<T> handle;
    auto state = std::make_shared<typename TaskHandle<T>::State>(executor);
    handle.state_ = state;
    auto slot = state->signal.slot();
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(executor, std::move(body),
                       asio::bind_cancellation_slot(slot, [state](std::exception_ptr e) {
                           if (e)
                               state->done.fail(normalizedError(e));
                           else
                               state->done.resume({});
                       }));
    } else {
        asio::co_spawn(executor, std::move(body),
                       asio::bind_cancellation_slot(slot, [state](std::exception_ptr e, T v) {
                           if (e)
                               state->done.fail(normalizedError(e));
                           else
                               state->done.resume(std::move(v));
                       }));
    }
    return handle;
}

} // namespace pelko::async
