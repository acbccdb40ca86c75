// The reviewed decisions journal in the database's turns and scopes, where it meets the
// receipt index: a decision waits while a decision command sent outside the journal may be in
// flight.

#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage {

namespace decisions = CoreDecisionStorage;

void CoreConversationDatabase::recordReviewedDecision(const CoreReviewedDecision& decision) {
    assertOnStrand();
    // The request is built and dropped, ahead of the transaction, so a decision from which none
    // can be made fails without opening one.
    decision.reviewRequest();
    // Two callbacks go to the journal: the first finds stored commands, the second refuses the
    // decision by throwing. Both run inside this transaction, so the refusal and the record rest
    // on the same state.
    writeTransaction([&] {
        decisions::recordReviewedDecision(
            *database_, decision, [this](ByteView key) { return pendingCommand(key); },
            [&] {
                // Seeding must come before the question below, which depends on the receipt
                // progress being there. It covers the target's whole host, while the check
                // concerns the one target. An unreviewed decision raises `unresolved`, which
                // leaves through the journal call and ends the transaction.
                seedReceiptProgress(decision.target.host);
                if (hasUnreviewedDecision(decision.target))
                    throw CoreDecisionError(CoreDecisionErrorCase::unresolved);
            });
    });
}

void CoreConversationDatabase::recordDecisionDigest(const CorePendingCommand& command,
                                                    const CoreReviewedDecision& decision) {
    assertOnStrand();
    writeTransaction([&] {
        decisions::recordDecisionDigest(*database_, command, decision,
                                        [this](ByteView key) { return pendingCommand(key); });
    });
}

// Both bounds are optional and passed on as they are. The command lookup goes along because a page
// is put together from the journal and the stored commands.
CoreDecisionPage
CoreConversationDatabase::reviewedDecisionPage(const CoreSessionTarget& target,
                                               std::optional<std::uint64_t> before,
                                               std::optional<std::uint64_t> after) {
    assertOnStrand();
    return readInScope([&] {
        return decisions::reviewedDecisionPage(
            *database_, target, before, after,
            [this](ByteView key) { return pendingCommand(key); });
    });
}

// Leaves both bounds empty to ask for the latest page. The strand check happens in
// reviewedDecisionPage.
CoreDecisionPage CoreConversationDatabase::latestDecisionPage(const CoreSessionTarget& target) {
    return reviewedDecisionPage(target, std::nullopt, std::nullopt);
}

bool CoreConversationDatabase::isDecisionClaimed(const CoreSessionTarget& target,
                                                 std::string_view requestID) {
    assertOnStrand();
    return readInScope([&] { return decisions::isDecisionClaimed(*database_, target, requestID); });
}

std::optional<CoreReviewedDecision> CoreConversationDatabase::reviewedDecision(const Uuid& id) {
    assertOnStrand();
    return readInScope([&] { return decisions::reviewedDecision(*database_, id); });
}

// Takes the same target and request id as isDecisionClaimed but returns the decision itself, or
// nothing.
std::optional<CoreReviewedDecision>
CoreConversationDatabase::claimedDecision(const CoreSessionTarget& target,
                                          std::string_view requestID) {
    assertOnStrand();
    return readInScope([&] { return decisions::claimedDecision(*database_, target, requestID); });
}

bool CoreConversationDatabase::hasDecisionBeyond(const CoreSessionTarget& target,
                                                 std::uint64_t order,
                                                 CoreDecisionStorage::Direction direction) {
    assertOnStrand();
    return readInScope(
        [&] { return decisions::hasDecisionBeyond(*database_, target, order, direction); });
}

} // namespace pelko::storage
