#pragma once

// A replica save that always leaves the replica recovered after a failure, and retries storage
// conflicts with a back-off: 10 ms doubled per retry up to 320 ms, at most 8 retries (1,270 ms
// of waiting in all).
//
//   auto group = co_await saveRecovering(replicaSource, clock, frames, host);

#include "core-client/replica/core_conversation_replica.h"
#include "core/async/clock.h"

#include <functional>
#include <memory>

namespace pelko {

// The replica to save into, created on first use; its failure is the save's failure.
using CoreReplicaSource = std::function<std::shared_ptr<CoreConversationReplica>()>;

inline constexpr int kReplicaSaveRetries = 8;

// The wait before retry `retry` (counted from 0).
async::Clock::Duration replicaSaveRetryDelay(int retry);

// Saves `frames` for `host`. After a failed save the replica recovers (a failing recovery or
// replica creation is thrown instead); only CoreSyncError storageConflict is tried again, after
// the delay, on `clock`. A cancelled back-off ends the save with the cancellation.
async::Awaitable<CoreReplicaGroup> saveRecovering(const CoreReplicaSource& replica,
                                                  async::Clock& clock, std::vector<Bytes> frames,
                                                  CoreIdentity host);

} // namespace pelko
