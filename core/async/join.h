#pragma once

// Waits for a started task to its end, whatever becomes of the waiting coroutine's cancellation
// meanwhile, so that nothing the caller started outlives it.
//
//   auto task = co_await pelko::async::spawnTask(strand, body);
//   const std::function<void()> stop = [task] { task.cancel(); };
//   int v = co_await pelko::async::join(task, stop);   // the caller's cancellation runs stop()
//                                                      // and the wait goes on to the outcome
//
// The outcome (value or error) is the task's, even when the caller was cancelled: a task that
// ignores its cancellation and returns a value hands that value back. A caller that was cancelled
// learns of it at its next cancellable wait. Arguments are references: g++ 12 destroys a
// temporary of a co_await expression twice.

#include "core/async/cancellation.h"
#include "core/async/task.h"
#include "core/async/uncancelled.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/this_coro.hpp>
#include <functional>
#include <type_traits>

namespace pelko::async {

// Waits for `task`'s outcome; a cancellation of the caller meanwhile runs `onCancel` (once, from
// the caller's executor) rather than ending the wait.
template <class T>
Awaitable<T> join(const TaskHandle<T>& task, const std::function<void()>& onCancel) {
    auto state = co_await asio::this_coro::cancellation_state;
    struct Forwarding {
        asio::cancellation_slot slot;
        ~Forwarding() {
            if (slot.is_connected())
                slot.clear();
        }
    } forwarding{state.slot()};
    if (forwarding.slot.is_connected())
        forwarding.slot.assign([&onCancel](asio::cancellation_type) { onCancel(); });
    if (cancellationRequested(state))
        onCancel();
    auto wait = [&task]() { return task.result(); };
    if constexpr (std::is_void_v<T>)
        co_await uncancelled(wait);
    else
        co_return co_await uncancelled(wait);
}

// Waits for `task`'s outcome, whatever becomes of the caller's cancellation meanwhile.
template <class T> Awaitable<T> join(const TaskHandle<T>& task) {
    auto wait = [&task]() { return task.result(); };
    if constexpr (std::is_void_v<T>)
        co_await uncancelled(wait);
    else
        co_return co_await uncancelled(wait);
}

} // namespace pelko::async
