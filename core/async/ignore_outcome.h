#pragma once

// Waits for a step and drops its outcome, value or error alike: for a step whose failure has
// nothing to add (closing a connection that has done its job, a report whose own failure is not
// the caller's).
//
//   // The connection answered, which is all the probe asks.
//   co_await pelko::async::ignoreOutcome(connection->close());
//
// Unlike `try { co_await step; } catch (...) {}`, the wait is itself a co_await: a caller already
// cancelled when it gets here, with Asio's cancellation check on, gets the cancellation at this
// co_await and the step never runs, where the spelled-out form would drop that too and go on.
// Use it where the caller cannot be cancelled yet at that point (right after resetting its
// cancellation state, with the check turned off, in a task nothing cancels), or where what
// follows up to its next cancellable wait does nothing that matters; spell it out elsewhere.

#include "core/async/task_context.h"

#include <utility>

namespace pelko::async {

template <class T> Awaitable<void> ignoreOutcome(Awaitable<T> step) {
    try {
        co_await std::move(step);
    } catch (...) {
        // Dropped by the caller's choice, cancellations of the step included.
    }
}

} // namespace pelko::async
