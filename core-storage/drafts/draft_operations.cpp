// Operations in a turn of the client database on logical drafts, Draft History, submission claims
// and review holds; the statements are the draft storage's.

#include "core-storage/drafts/draft_operations.h"

#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_claims.h"

namespace pelko::storage::drafts {

// The explicit ByteView selects the overload that takes the draft target itself, so the session
// key is worked out here and the read is done there.
CoreDraftSnapshot draft(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    return draft(d, ByteView(keys::session(target)));
}

std::string draftText(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    return draft(d, target).text;
}

// The stored draft is compared and the snapshot written inside one write transaction, so no other
// write can slip between the decision and its result. `failed` is passed on for the case where the
// snapshot was edited on top of a save that did not complete.
bool saveDraft(CoreConversationDatabase& d, const CoreDraftSnapshot& snapshot,
               const CoreSessionTarget& target, const std::optional<CoreDraftSnapshot>& failed) {
    d.assertOnStrand();
    return d.writeTransaction([&] {
        return draft_storage::saveDraft(d.database(), keys::session(target), snapshot, failed);
    });
}

// Marking the revision as retired and emptying the draft share one transaction, so a failure
// between the two leaves neither.
bool retire(CoreConversationDatabase& d, const CoreDraftSnapshot& snapshot,
            const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.writeTransaction(
        [&] { return draft_storage::retire(d.database(), keys::session(target), snapshot); });
}

std::vector<CoreDraftSnapshot> draftVersions(CoreConversationDatabase& d,
                                             const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return draft_storage::draftVersions(d.database(), keys::session(target)); });
}

bool hasReviewHold(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    return hasReviewHold(d, ByteView(keys::session(target)));
}

// The pending command is read inside the transaction that writes the claim, so the claim is
// decided on the command's state at that moment and not on an earlier reading.
void claimDraft(CoreConversationDatabase& d, const Uuid& commandID, const CoreSessionTarget& target,
                const CoreDraftSnapshot& snapshot) {
    d.assertOnStrand();
    const Bytes key = keys::command(commandID);
    d.writeTransaction([&] {
        const auto stored = commands::pendingCommand(d, key);
        draft_claims::claimDraft(d.database(), {stored, key}, target, snapshot);
    });
}

// A row that the command recorded for another session does not read as none: the storage throws
// `draftConflict`, which passes through here.
std::optional<CoreDraftSnapshot> submittedDraft(CoreConversationDatabase& d, const Uuid& commandID,
                                                const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return draft_storage::submittedDraft(d.database(), target, keys::command(commandID));
    });
}

bool hasCommandReviewHold(CoreConversationDatabase& d, const Uuid& commandID,
                          const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return draft_storage::hasCommandReviewHold(d.database(), keys::command(commandID),
                                                   keys::session(target));
    });
}

// The reads before the transaction only decide whether there is work to do. The command is then
// read again inside the transaction, and that reading is the one the settlement acts on. A
// `draftConflict` from the first read leaves before any write starts.
std::optional<CoreDraftSnapshot> settleSubmission(CoreConversationDatabase& d,
                                                  const Uuid& commandID,
                                                  const CoreSessionTarget& target) {
    d.assertOnStrand();
    // Most settles find nothing of theirs; they open no write transaction.
    const bool involved =
        submittedDraft(d, commandID, target) || hasCommandReviewHold(d, commandID, target);
    // Either a submitted draft or a review hold is enough to go on; the hold is looked up only
    // when there is no submitted draft.
    if (!involved)
        return std::nullopt;
    const Bytes key = keys::command(commandID);
    return d.writeTransaction([&] {
        const auto stored = commands::pendingCommand(d, key);
        return draft_claims::settleSubmission(d.database(), {stored, key}, target);
    });
}

CoreDraftSnapshot archiveHeldDraft(CoreConversationDatabase& d, const CoreDraftSnapshot& snapshot,
                                   const CoreSessionTarget& target) {
    d.assertOnStrand();
    // The empty draft is made before the transaction, so the revision handed to the archive is the
    // one the caller gets back. A held snapshot at revision R1 gives empty text at a new revision
    // R2 with `previous` R1. An exception from the transaction leaves before the return.
    CoreDraftSnapshot empty = snapshot.successor({});
    d.writeTransaction(
        [&] { draft_claims::archiveHeldDraft(d.database(), snapshot, empty, target); });
    return empty;
}

} // namespace pelko::storage::drafts
