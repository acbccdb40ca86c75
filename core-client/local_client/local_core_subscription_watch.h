#pragma once

// Which subscription loop of a client may keep running, and how its connection and reading task
// are stopped. The owner calls every member inside its own turns (on its strand); the owner's
// state may change while a teardown waits, so the teardown clears only what is still its own.
//
//   watch.watchID = Uuid::random();
//   co_await watch.tearDown();                 // any previous subscription
//   watch.subscription = connection; watch.watcher = task; watch.watcherID = Uuid::random();
//   watch.requireCurrent(id, disconnecting, cancelled);   // in the loop, between its steps

#include "core-client/frame_connection/core_frame_connection.h"
#include "core/async/task.h"
#include "core/base/uuid.h"

#include <memory>
#include <optional>

namespace pelko {

struct LocalCoreSubscriptionWatch {
    std::optional<Uuid> watchID;
    std::shared_ptr<CoreFrameConnection> subscription;
    // The task reading the subscription connection, and its id.
    async::TaskHandle<void> watcher;
    std::optional<Uuid> watcherID;

    // pelko::Cancelled unless `id` is the current watch, the client is not closing and the
    // calling task is not cancelled: a superseded loop ends as if it were cancelled.
    void requireCurrent(const Uuid& id, bool disconnecting, bool cancelled) const;
    // Shuts the connection down, cancels the reading task and waits for it, closes the
    // connection; then clears the fields unless a newer reading task took their place. Never
    // fails.
    async::Awaitable<void> tearDown();
    // Ends the current watch, whichever it is.
    async::Awaitable<void> stop();
    // Ends the watch `id` only while it is the current one; otherwise does nothing.
    async::Awaitable<void> stopIfCurrent(const Uuid& id);
};

} // namespace pelko
