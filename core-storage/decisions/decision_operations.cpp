// The reviewed decisions journal in the database's turns and scopes, where it meets the
// receipt index: a decision waits while a decision command sent outside the journal may be in
// flight.

#include "core-storage/decisions/decision_operations.h"

#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage::decisions {

void recordReviewedDecision(CoreConversationDatabase& d, const CoreReviewedDecision& decision) {
    d.assertOnStrand();
    // Checked before the transaction opens, so an invalid decision fails without starting a write.
    // The journal function relies on its caller for this check.
    decision.reviewRequest();
    // One transaction covers the checks and both inserts, so the claim and the commands that were
    // examined are still the current ones when the rows are written.
    d.writeTransaction([&] {
        decision_storage::recordReviewedDecision(
            d.database(), decision, [&d](ByteView key) { return commands::pendingCommand(d, key); },
            [&] {
                // The host is registered before the question is asked, since the answer depends on
                // its receipt index. The journal calls this after its test for a repeated id and
                // before it looks at the request's claim.
                receipts::seedReceiptIndex(d, decision.target.host);
                if (receipts::hasUnreviewedDecision(d, decision.target))
                    throw CoreDecisionError(CoreDecisionErrorCase::unresolved);
            });
    });
}

void recordDecisionDigest(CoreConversationDatabase& d, const CorePendingCommand& command,
                          const CoreReviewedDecision& decision) {
    d.assertOnStrand();
    // The decision is not reviewed here: the journal compares it with the stored one, which is
    // checked as it is read.
    d.writeTransaction([&] {
        decision_storage::recordDecisionDigest(d.database(), command, decision, [&d](ByteView key) {
            return commands::pendingCommand(d, key);
        });
    });
}

CoreDecisionPage reviewedDecisionPage(CoreConversationDatabase& d, const CoreSessionTarget& target,
                                      std::optional<std::uint64_t> before,
                                      std::optional<std::uint64_t> after) {
    d.assertOnStrand();
    // The rows and the commands matched to them are read in one scope. The page treats a mismatch
    // between the two as a storage fault, so they have to be read together.
    return d.readInScope([&] {
        return decision_storage::reviewedDecisionPage(
            d.database(), target, before, after,
            [&d](ByteView key) { return commands::pendingCommand(d, key); });
    });
}

CoreDecisionPage latestDecisionPage(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    // With neither bound the journal reads down from the newest row. The turn is asserted by the
    // function called here.
    return reviewedDecisionPage(d, target, std::nullopt, std::nullopt);
}

bool isDecisionClaimed(CoreConversationDatabase& d, const CoreSessionTarget& target,
                       std::string_view requestID) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return decision_storage::isDecisionClaimed(d.database(), target, requestID); });
}

std::optional<CoreReviewedDecision> reviewedDecision(CoreConversationDatabase& d, const Uuid& id) {
    d.assertOnStrand();
    return d.readInScope([&] { return decision_storage::reviewedDecision(d.database(), id); });
}

std::optional<CoreReviewedDecision> claimedDecision(CoreConversationDatabase& d,
                                                    const CoreSessionTarget& target,
                                                    std::string_view requestID) {
    d.assertOnStrand();
    // Following a claim takes two reads, the claim and then its decision, and this one scope holds
    // both.
    return d.readInScope(
        [&] { return decision_storage::claimedDecision(d.database(), target, requestID); });
}

bool hasDecisionBeyond(CoreConversationDatabase& d, const CoreSessionTarget& target,
                       std::uint64_t order, decision_storage::Direction direction) {
    d.assertOnStrand();
    // `order` is a position such as `CoreDecisionRecovery::order`, not the decision's `sequence`.
    return d.readInScope([&] {
        return decision_storage::hasDecisionBeyond(d.database(), target, order, direction);
    });
}

} // namespace pelko::storage::decisions
