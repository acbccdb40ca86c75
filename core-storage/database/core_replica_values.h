#pragma once

// Values of the replica store: session events as the host streamed them, the cursor moves that a
// page of them makes, and what became of a page written to the client database.

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <pelko/replica.h>
#include <vector>

namespace pelko::storage {

struct CoreSessionEvent {
    CoreSessionTarget target;
    std::uint64_t sequence = 0;
    CoreIdentity message;
    std::uint32_t kind = 0;
    Bytes data;

    // One decoded native event, its body copied out of the batch. CoreSyncError invalidBatch for
    // a length without data.
    static CoreSessionEvent fromRecord(const pelko_event& record);

    friend bool operator==(const CoreSessionEvent&, const CoreSessionEvent&) = default;
};

// The replica cursor of `target` moves from `previous` to `next`; 0 means no cursor yet.
struct CoreCursorChange {
    CoreSessionTarget target;
    std::uint64_t previous = 0;
    std::uint64_t next = 0;

    friend bool operator==(const CoreCursorChange&, const CoreCursorChange&) = default;
};

struct CoreReplicaPage {
    std::vector<CoreSessionEvent> events;
    std::vector<CoreCursorChange> cursors;
};

enum class CoreStorageOutcome : std::uint8_t {
    committed = 0,
    rolledBack = 1,
    uncertain = 2,
    conflict = 3,
};

// `boundary` is the saved cursor, or the smaller upper bound the caller gave; events ascend.
struct CoreSavedConversationPage {
    std::uint64_t boundary = 0;
    std::vector<CoreSessionEvent> events;

    friend bool operator==(const CoreSavedConversationPage&,
                           const CoreSavedConversationPage&) = default;
};

enum class CoreEventDirection : std::uint8_t { forward, backward };

} // namespace pelko::storage
