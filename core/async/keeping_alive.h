#pragma once

// An operation that holds its owner until it ends: for a task started and left to run while the
// object it works on belongs to something that may go first (a window closing mid-read).
//
//   co_spawn(main, async::keepingAlive(controllerOwner, controller.reload()), detached);

#include "core/async/task_context.h"

#include <memory>
#include <utility>

namespace pelko::async {

inline Awaitable<void> keepingAlive(std::shared_ptr<const void> owner, Awaitable<void> operation) {
    co_await std::move(operation);
    owner.reset();
}

} // namespace pelko::async
