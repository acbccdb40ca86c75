// The scoped readers of drafts by their draft target.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_operations.h"

namespace pelko::storage::drafts {

namespace {

// A draft target is the 16-byte session identifier; anything else is refused before the file
// is read.
void checkDraftTarget(ByteView draftTarget) {
    if (draftTarget.size() != 16) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    }
}

} // namespace

CoreDraftSnapshot draft(CoreConversationDatabase& d, ByteView draftTarget) {
    d.assertOnStrand();
    checkDraftTarget(draftTarget);
    return d.readInScope([&] { return draft_storage::draft(d.database(), draftTarget); });
}

std::optional<CoreDraftSnapshot> submittedDraft(CoreConversationDatabase& d,
                                                const CoreSessionTarget& target,
                                                const CorePendingCommand& command) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return draft_storage::submittedDraft(d.database(), target, keys::command(command.id));
    });
}

bool hasReviewHold(CoreConversationDatabase& d, ByteView draftTarget) {
    d.assertOnStrand();
    checkDraftTarget(draftTarget);
    return d.readInScope([&] { return draft_storage::hasReviewHold(d.database(), draftTarget); });
}

} // namespace pelko::storage::drafts
