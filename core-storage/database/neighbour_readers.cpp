// The actor's scoped readers of tables that drafts and attachments own.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"

namespace pelko::storage {

namespace {

// A draft target is the 16-byte session identifier; anything else is refused before the file
// is read.
void checkDraftTarget(ByteView draftTarget) {
    if (draftTarget.size() != 16) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    }
}

} // namespace

CoreDraftSnapshot CoreConversationDatabase::draft(ByteView draftTarget) {
    assertOnStrand();
    checkDraftTarget(draftTarget);
    return readInScope([&] { return CoreDraftStorage::draft(*database_, draftTarget); });
}

std::optional<CoreDraftSnapshot>
CoreConversationDatabase::submittedDraft(const CoreSessionTarget& target,
                                         const CorePendingCommand& command) {
    assertOnStrand();
    return readInScope([&] {
        return CoreDraftStorage::submittedDraft(*database_, target, keys::command(command.id));
    });
}

bool CoreConversationDatabase::hasReviewHold(ByteView draftTarget) {
    assertOnStrand();
    checkDraftTarget(draftTarget);
    return readInScope([&] { return CoreDraftStorage::hasReviewHold(*database_, draftTarget); });
}

std::vector<CoreAssetRecord>
CoreConversationDatabase::assetRecords(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return CoreAssetStorage::assetRecords(*database_, target); });
}

} // namespace pelko::storage
