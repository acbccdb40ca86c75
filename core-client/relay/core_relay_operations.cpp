/*
 * Waits out the task group's operations while keeping their owner alive, and supplies the error
 * that run() throws once the group is closed.
 */
#include "core-client/relay/core_relay_operations.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/async/uncancelled.h"

namespace pelko {

async::Awaitable<void> CoreRelayOperations::waitUntilIdle() {
    auto ended = [self = shared_from_this()]() { return self->running_.ended(); };
    co_await async::uncancelled(ended);
}

void CoreRelayOperations::throwDisconnected() {
    throw LocalCoreError::disconnected();
}

} // namespace pelko
