#pragma once

// The conversation replica as the host client sees it: event-frame bodies are saved for a host
// in one group, and a replica that failed a save is recovered before the next one.

#include "core-client/replica/core_replica_group.h"
#include "core-storage/database/core_replica_values.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <vector>

namespace pelko {

class CoreConversationReplica {
  public:
    virtual ~CoreConversationReplica() = default;

    // The events of one batch, in batch order, through the native decoder; the replica and the
    // live stream both read batches with it. Throws CoreSyncError (malformedMessage, limit, ...),
    // and a batch that fails yields no events.
    static std::vector<storage::CoreSessionEvent> decodeEvents(ByteView batch);

    using Events = std::vector<storage::CoreSessionEvent>;

    // Saves `frames` (each decoded by the native replica decoder) for `host` in one group.
    // CoreSyncError busy while the replica loads or holds a pending page, recoveryRequired when
    // it needs recovery, and the storage errors of the save (storageConflict among them).
    virtual async::Awaitable<CoreReplicaGroup> save(std::vector<Bytes> frames,
                                                    CoreIdentity host) = 0;
    // The events saved of one batch: the same refusals as save.
    virtual async::Awaitable<Events> apply(Bytes batch, CoreIdentity host) = 0;
    // Settles a pending page by asking the storage whether it was written: its events when it
    // was; busy while loading, stalePlan with nothing pending.
    virtual async::Awaitable<Events> reconcilePending() = 0;
    // Settles a pending page and rebuilds the replica's state from the database. CoreSyncError
    // busy while loading, storageUncertain when the pending page's outcome is not known.
    virtual async::Awaitable<void> recover() = 0;
    // Follows `target` from its saved cursor, so that saves may carry its events; CoreSyncError
    // busy, recoveryRequired, wrongTarget when its session is followed already, limit when full.
    virtual async::Awaitable<void> track(CoreSessionTarget target) = 0;
    // Stops following `target`: the same refusals, wrongTarget when it is not followed.
    virtual async::Awaitable<void> untrack(CoreSessionTarget target) = 0;
    // True while a page is pending or a rebuild has not completed: recover() first.
    virtual async::Awaitable<bool> requiresRecovery() = 0;
    // The saved cursor of a followed target, where a subscription resumes; CoreSyncError
    // wrongTarget when it is not followed.
    virtual async::Awaitable<std::uint64_t> cursor(CoreSessionTarget target) = 0;
};

} // namespace pelko
