#pragma once

// Folds saved or received events into a projection with the terminal output they carry: each
// run of consecutive sequences that does not continue the cursor begins the projection anew
// there (the history before it is then omitted and the terminal text dropped), and the terminal
// keeps its newest 262,144 bytes. The state's own projection and a tail preview share it.

#include "core-client/conversation/core_conversation_state.h"

namespace pelko {

struct CoreConversationRun {
    CoreConversationProjection& projection;
    Bytes& terminal;
    bool& omittedHistory;
    const CoreSessionTarget& target;
    const CoreConversationState::Advance& advance;
};

// The terminal output of the events the projection accepted is gathered even when `advance`
// fails; its error is thrown afterwards.
void coreReconcileEvents(const CoreConversationRun& run,
                         std::span<const storage::CoreSessionEvent> events,
                         const async::TaskContext& context);

} // namespace pelko
