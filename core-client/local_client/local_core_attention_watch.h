#pragma once

// Which attention subscription of a client is current, and the task and connection that carry
// it. The owner calls every member inside its own turns (on its strand); its fields may change
// while a teardown waits, so the teardown clears only what is still its own.
//
//   watch.current = id;
//   co_await watch.tearDown();                 // the previous subscription's task and connection
//   watch.task = task; watch.taskID = id;      // then the new one's

#include "core-client/frame_connection/core_frame_connection.h"
#include "core/async/task.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <memory>
#include <optional>

namespace pelko {

struct LocalCoreAttentionWatch {
    // The subscription that may keep running; none once it was stopped.
    std::optional<Uuid> current;
    std::shared_ptr<CoreFrameConnection> connection;
    // The task carrying the subscription, and its id.
    async::TaskHandle<void> task;
    std::optional<Uuid> taskID;
    // What the running subscription asked for.
    std::optional<CoreSessionTarget> scope;
    bool includesCatalog = false;

    // Shuts the connection down, cancels the task and waits for it, closes the connection; then
    // clears the fields unless a newer task took their place.
    async::Awaitable<void> tearDown();
};

} // namespace pelko
