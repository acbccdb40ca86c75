/*
 * Turns one encoded batch into event values by decoding it natively into a fixed array of records
 * on the stack, then converting each filled record in order.
 */
#include "core-client/replica/core_conversation_replica.h"

#include "core/errors/sync_error.h"

#include <array>
#include <pelko/replica.h>

namespace pelko {

std::vector<storage::CoreSessionEvent> CoreConversationReplica::decodeEvents(ByteView batch) {
    std::array<pelko_event, PELKO_REPLICA_SLOTS> records{};
    std::uint32_t count = 0;
    CoreSyncError::check(
        pelko_stream_decode(batch.data(), batch.size(), records.data(), records.size(), &count));
    std::vector<storage::CoreSessionEvent> events;
    events.reserve(count);
    // The second bound keeps the loop inside the array.
    for (std::uint32_t i = 0; i < count && i < records.size(); ++i)
        events.push_back(storage::CoreSessionEvent::fromRecord(records[i]));
    return events;
}

} // namespace pelko
