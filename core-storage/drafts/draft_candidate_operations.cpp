// Operations in a turn of the client database on the draft transfer outbox, dictation candidates
// and narration claims; the statements are the draft storage's.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_operations.h"
#include "core/voice/dictation_protocol.h"

namespace pelko::storage::drafts {

// The offer is checked before the transaction opens, so a bad one is refused without starting a
// write.
void queueDraftTransfer(CoreConversationDatabase& d, const CoreDraftTransferOutgoing& offer) {
    d.assertOnStrand();
    offer.check();
    d.writeTransaction([&] { draft_transfer_outbox::queue(d.database(), offer); });
}

// The lookup runs inside a read scope and its result leaves by value, so the caller holds nothing
// tied to the database.
std::optional<CoreDraftTransferOutgoing> draftTransfer(CoreConversationDatabase& d,
                                                       const Uuid& id) {
    d.assertOnStrand();
    return d.readInScope([&] { return draft_transfer_outbox::transfer(d.database(), id); });
}

std::vector<CoreDraftTransferOutgoing> draftTransfers(CoreConversationDatabase& d,
                                                      const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope([&] { return draft_transfer_outbox::transfers(d.database(), target); });
}

void saveDictationCandidate(CoreConversationDatabase& d, const CoreDictationCandidate& candidate) {
    d.assertOnStrand();
    // dictation_candidates::save does not check the candidate itself; it counts on this call
    // coming first.
    candidate.check();
    d.writeTransaction([&] { dictation_candidates::save(d.database(), candidate); });
}

std::optional<CoreDictationCandidate> dictationCandidate(CoreConversationDatabase& d,
                                                         const Uuid& id) {
    d.assertOnStrand();
    return d.readInScope([&] { return dictation_candidates::candidate(d.database(), id); });
}

std::vector<CoreDictationCandidate> dictationCandidates(CoreConversationDatabase& d,
                                                        const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope([&] { return dictation_candidates::candidates(d.database(), target); });
}

// Joins a final candidate's text to the draft of its session and returns the draft it wrote. The
// comparison, the read of the draft and the write share one write transaction, so the draft
// written is built on the draft that was read.
CoreDraftSnapshot applyDictationCandidate(CoreConversationDatabase& d,
                                          const CoreDictationCandidate& candidate) {
    d.assertOnStrand();
    return d.writeTransaction([&] {
        const auto stored = dictation_candidates::candidate(d.database(), candidate.id);
        // An empty optional is unequal to every value, so this refuses a candidate that was not
        // saved as well as one that differs from its row in any field. The final result therefore
        // has to go through saveDictationCandidate before it is applied.
        if (!candidate.isFinal || stored != candidate)
            throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
        // The stored row equals the candidate by now, so its target is the one the dictation was
        // saved under.
        const Bytes session = keys::session(candidate.target);
        const CoreDraftSnapshot current = draft_storage::draft(d.database(), session);
        std::string joined;
        try {
            // Gets both the revision the dictation began from and the draft's present one. A
            // Failure becomes draftConflict, so callers handle the same error as for a stale
            // candidate.
            joined = CoreDictationProtocol::joinDraft(current.text, candidate.text,
                                                      candidate.baseRevision, current.revision);
        } catch (const CoreDictationProtocol::Failure&) {
            throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
        }
        // The new draft is made from the current one, and `joined` is moved into it and not used
        // again.
        CoreDraftSnapshot next = current.successor(std::move(joined));
        draft_storage::upsertLogicalDraft(d.database(), session, next);
        return next;
    });
}

std::vector<CoreNarrationRecord>
narrationClaims(CoreConversationDatabase& d, const CoreSessionTarget& target, const Uuid& turn) {
    d.assertOnStrand();
    return d.readInScope([&] { return narration_claims::claims(d.database(), target, turn); });
}

// The record is checked before the transaction opens, while `expected` is handed to the claim
// inside it, in the same transaction as the claim's write.
void claimNarration(CoreConversationDatabase& d, const CoreNarrationRecord& record,
                    const std::optional<CoreNarrationRecord>& expected) {
    d.assertOnStrand();
    narration_claims::check(record);
    d.writeTransaction([&] { narration_claims::claim(d.database(), record, expected); });
}

// `before` is passed on as given, with nullopt for no bound.
std::vector<CoreNarrationTurn> narrationTurns(CoreConversationDatabase& d,
                                              const CoreSessionTarget& target,
                                              std::optional<std::int64_t> before) {
    d.assertOnStrand();
    return d.readInScope([&] { return narration_claims::turns(d.database(), target, before); });
}

} // namespace pelko::storage::drafts
