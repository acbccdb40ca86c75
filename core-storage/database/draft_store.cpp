// The actor's operations on logical drafts, Draft History, submission claims and review holds;
// the statements are the draft storage's.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_claims.h"

namespace pelko::storage {

namespace drafts = CoreDraftStorage;

// The key is a temporary that lives until the whole return expression has finished, so the view is
// valid during the call. The overload must not keep it for longer.
CoreDraftSnapshot CoreConversationDatabase::draft(const CoreSessionTarget& target) {
    return draft(ByteView(keys::session(target)));
}

std::string CoreConversationDatabase::draftText(const CoreSessionTarget& target) {
    return draft(target).text;
}

bool CoreConversationDatabase::saveDraft(const CoreDraftSnapshot& snapshot,
                                         const CoreSessionTarget& target,
                                         const std::optional<CoreDraftSnapshot>& failed) {
    assertOnStrand();
    // The bool is handed on from the draft storage: a transaction that completes doesn't by itself
    // mean the snapshot was saved, so callers have to look at the result.
    return writeTransaction(
        [&] { return drafts::saveDraft(*database_, keys::session(target), snapshot, failed); });
}

bool CoreConversationDatabase::retire(const CoreDraftSnapshot& snapshot,
                                      const CoreSessionTarget& target) {
    assertOnStrand();
    return writeTransaction(
        [&] { return drafts::retire(*database_, keys::session(target), snapshot); });
}

std::vector<CoreDraftSnapshot>
CoreConversationDatabase::draftVersions(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return drafts::draftVersions(*database_, keys::session(target)); });
}

bool CoreConversationDatabase::hasReviewHold(const CoreSessionTarget& target) {
    return hasReviewHold(ByteView(keys::session(target)));
}

void CoreConversationDatabase::claimDraft(const Uuid& commandID, const CoreSessionTarget& target,
                                          const CoreDraftSnapshot& snapshot) {
    assertOnStrand();
    const Bytes key = keys::command(commandID);
    writeTransaction([&] {
        // The pending command is read inside the transaction, so the claim is made against the
        // command as stored at that moment. It travels with its key, and no other write can come
        // between the read and the claim.
        const auto stored = pendingCommand(key);
        CoreDraftClaims::claimDraft(*database_, {stored, key}, target, snapshot);
    });
}

std::optional<CoreDraftSnapshot>
CoreConversationDatabase::submittedDraft(const Uuid& commandID, const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope(
        [&] { return drafts::submittedDraft(*database_, target, keys::command(commandID)); });
}

bool CoreConversationDatabase::hasCommandReviewHold(const Uuid& commandID,
                                                    const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] {
        return drafts::hasCommandReviewHold(*database_, keys::command(commandID),
                                            keys::session(target));
    });
}

// Settles what a command left on the session's draft: a submitted draft, a review hold or both.
// The two reads at the start only decide whether a write is worth opening.
std::optional<CoreDraftSnapshot>
CoreConversationDatabase::settleSubmission(const Uuid& commandID, const CoreSessionTarget& target) {
    assertOnStrand();
    // Most settles find nothing of theirs; they open no write transaction.
    const bool involved =
        submittedDraft(commandID, target) || hasCommandReviewHold(commandID, target);
    // A command with neither a submitted draft nor a hold ends here, so settling it again is
    // harmless and takes no write lock.
    if (!involved)
        return std::nullopt;
    const Bytes key = keys::command(commandID);
    return writeTransaction([&] {
        // The earlier reads may have ended before this transaction began, so the command is
        // fetched here and not carried over from them.
        const auto stored = pendingCommand(key);
        return CoreDraftClaims::settleSubmission(*database_, {stored, key}, target);
    });
}

// Archives a held draft and gives the session an empty successor to continue with. The caller gets
// that successor only once the transaction has succeeded.
CoreDraftSnapshot CoreConversationDatabase::archiveHeldDraft(const CoreDraftSnapshot& snapshot,
                                                             const CoreSessionTarget& target) {
    assertOnStrand();
    // Built from the caller's snapshot with empty text, and outside the lambda, so the snapshot
    // passed to the archive and the one returned are the same.
    CoreDraftSnapshot empty = snapshot.successor({});
    writeTransaction(
        [&] { CoreDraftClaims::archiveHeldDraft(*database_, snapshot, empty, target); });
    return empty;
}

} // namespace pelko::storage
