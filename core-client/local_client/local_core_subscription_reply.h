#pragma once

// The host's first answer on a subscription connection. A refusal is the host's error; a pruned
// history (the host no longer holds the events after the client's cursor) records the gap,
// moves the target's cursor to where the host resumes and recovers the replica, so that the
// caller subscribes again from there. A resume point that is not past the cursor the request
// asked from would only bring the same answer again, so it ends the subscription instead.
//
//   if (co_await checkSubscriptionReply(frame, requestID, target, after, *database, replica))
//       continue;   // subscribe again from the moved cursor

#include "core-client/protocol/local_core_frame.h"
#include "core-client/replica/core_replica_saving.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko {

// False for a frame that is not a reply and for a successful reply; true once a pruned history
// was recorded and the replica recovered. LocalCoreError wrongResponse for a frame answering
// another request; `host` with the host's text (or "Unknown") for a refusal, and with
// "HistoryPruned" when the pruned reply lacks its resume point, names another target or resumes
// at or below `after` (the cursor the request was sent with), in which case nothing is written.
async::Awaitable<bool> checkSubscriptionReply(const LocalCoreFrame& frame, const Uuid& requestID,
                                              const CoreSessionTarget& target, std::uint64_t after,
                                              storage::CoreConversationDatabase& database,
                                              const CoreReplicaSource& replica);

} // namespace pelko
