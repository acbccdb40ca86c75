/*
 * Wraps a replica's save in a loop that recovers after each failure and repeats the save only for
 * storage conflicts.
 */
#include "core-client/replica/core_replica_saving.h"

#include "core/errors/sync_error.h"

#include <algorithm>
#include <chrono>

namespace pelko {

namespace {

bool isStorageConflict(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoreSyncError& e) {
        return e.errorCase() == CoreSyncErrorCase::storageConflict;
    } catch (...) {
        // Any other error is not a storage conflict; the caller still holds it.
        return false;
    }
}

} // namespace

// Retry 0 waits 10 ms, retry 3 waits 80 ms, and retry 5 onwards 320 ms; the clamp also keeps the
// shift count valid.
async::Clock::Duration replicaSaveRetryDelay(int retry) {
    return std::chrono::milliseconds(10 * (1 << std::clamp(retry, 0, 5)));
}

async::Awaitable<CoreReplicaGroup> saveRecovering(const CoreReplicaSource& replica,
                                                  async::Clock& clock, std::vector<Bytes> frames,
                                                  CoreIdentity host) {
    for (int retry = 0;; ++retry) {
        std::exception_ptr failure;
        try {
            // `frames` is passed as a copy because a retry needs it again.
            co_return co_await replica()->save(frames, host);
        } catch (...) {
            // Kept for later, since a handler cannot contain `co_await`.
            failure = std::current_exception();
        }
        // Runs before the retry decision, so even the last failure leaves a recovered replica.
        co_await replica()->recover();
        if (!isStorageConflict(failure) || retry >= kReplicaSaveRetries)
            std::rethrow_exception(failure);
        co_await clock.sleep(replicaSaveRetryDelay(retry));
    }
}

} // namespace pelko
