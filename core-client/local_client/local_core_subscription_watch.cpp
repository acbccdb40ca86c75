#include "core-client/local_client/local_core_subscription_watch.h"

#include "core/base/error.h"

namespace pelko {

void LocalCoreSubscriptionWatch::requireCurrent(const Uuid& id, bool disconnecting,
                                                bool cancelled) const {
    if (!watchID || *watchID != id || disconnecting || cancelled)
        throw Cancelled();
}

async::Awaitable<void> LocalCoreSubscriptionWatch::tearDown() {
    const auto reader = watcher;
    const auto readerID = watcherID;
    const auto connection = subscription;
    if (connection)
        connection->shutdown();
    if (reader.valid()) {
        reader.cancel();
        // The reading task's own end (cancelled, or the connection's error) is not ours.
        co_await reader.ended();
    }
    if (connection) {
        try {
            co_await connection->close();
        } catch (...) {
            // Closing a connection that is already gone has nothing left to do.
        }
    }
    if (watcherID == readerID) {
        watcher = {};
        watcherID.reset();
        subscription.reset();
    }
}

async::Awaitable<void> LocalCoreSubscriptionWatch::stop() {
    watchID.reset();
    co_await tearDown();
}

async::Awaitable<void> LocalCoreSubscriptionWatch::stopIfCurrent(const Uuid& id) {
    if (watchID != id)
        co_return;
    watchID.reset();
    co_await tearDown();
}

} // namespace pelko
