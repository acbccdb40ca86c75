// The actor's operations on the draft transfer outbox, dictation candidates and narration
// claims; the statements are the draft storage's.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core/voice/dictation_protocol.h"

namespace pelko::storage {

void CoreConversationDatabase::queueDraftTransfer(const CoreDraftTransferOutgoing& offer) {
    assertOnStrand();
    // The check runs before the transaction opens, so an offer that fails it never reaches the
    // outbox.
    offer.check();
    writeTransaction([&] { CoreDraftTransferOutbox::queue(*database_, offer); });
}

std::optional<CoreDraftTransferOutgoing> CoreConversationDatabase::draftTransfer(const Uuid& id) {
    assertOnStrand();
    return readInScope([&] { return CoreDraftTransferOutbox::transfer(*database_, id); });
}

std::vector<CoreDraftTransferOutgoing>
CoreConversationDatabase::draftTransfers(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return CoreDraftTransferOutbox::transfers(*database_, target); });
}

void CoreConversationDatabase::saveDictationCandidate(const CoreDictationCandidate& candidate) {
    assertOnStrand();
    // As with queued offers, a candidate that fails its own check starts no transaction.
    // applyDictationCandidate later compares against what is saved here.
    candidate.check();
    writeTransaction([&] { CoreDictationCandidates::save(*database_, candidate); });
}

std::optional<CoreDictationCandidate> CoreConversationDatabase::dictationCandidate(const Uuid& id) {
    assertOnStrand();
    return readInScope([&] { return CoreDictationCandidates::candidate(*database_, id); });
}

std::vector<CoreDictationCandidate>
CoreConversationDatabase::dictationCandidates(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return CoreDictationCandidates::candidates(*database_, target); });
}

// Joins a final candidate's text into the session's draft and returns the new draft. The lookup,
// the comparison and the upsert share one transaction, so the draft can't move between the
// revision check and the write. The candidate has to be saved first, because the caller's copy is
// accepted only if it equals the stored one.
CoreDraftSnapshot
CoreConversationDatabase::applyDictationCandidate(const CoreDictationCandidate& candidate) {
    assertOnStrand();
    return writeTransaction([&] {
        const auto stored = CoreDictationCandidates::candidate(*database_, candidate.id);
        // An optional without a value is unequal to every candidate, so an unknown id fails here
        // too. A caller holding text "hello" while the stored row says "hello there" gets
        // draftConflict, just as one with a candidate that isn't final does.
        if (!candidate.isFinal || stored != candidate)
            throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
        const Bytes session = keys::session(candidate.target);
        const CoreDraftSnapshot current = CoreDraftStorage::draft(*database_, session);
        std::string joined;
        try {
            // joinDraft receives the revision the candidate was based on beside the current one,
            // and may refuse the join. Its Failure is turned into draftConflict, so callers handle
            // a refused join like a stale candidate.
            joined = CoreDictationProtocol::joinDraft(current.text, candidate.text,
                                                      candidate.baseRevision, current.revision);
        } catch (const CoreDictationProtocol::Failure&) {
            throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
        }
        // The successor is made from the draft read in this transaction, not from anything the
        // caller passed in.
        CoreDraftSnapshot next = current.successor(std::move(joined));
        CoreDraftStorage::upsertLogicalDraft(*database_, session, next);
        return next;
    });
}

std::vector<CoreNarrationRecord>
CoreConversationDatabase::narrationClaims(const CoreSessionTarget& target, const Uuid& turn) {
    assertOnStrand();
    return readInScope([&] { return CoreNarrationClaims::claims(*database_, target, turn); });
}

void CoreConversationDatabase::claimNarration(const CoreNarrationRecord& record,
                                              const std::optional<CoreNarrationRecord>& expected) {
    assertOnStrand();
    // Only the record is checked up front. `expected` goes into the claim itself, inside the
    // transaction that writes.
    CoreNarrationClaims::check(record);
    writeTransaction([&] { CoreNarrationClaims::claim(*database_, record, expected); });
}

std::vector<CoreNarrationTurn>
CoreConversationDatabase::narrationTurns(const CoreSessionTarget& target,
                                         std::optional<std::int64_t> before) {
    assertOnStrand();
    return readInScope([&] { return CoreNarrationClaims::turns(*database_, target, before); });
}

} // namespace pelko::storage
