// The reviewed agent-configuration journal and the saved configuration statuses, in the
// database's turns and scopes.

#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage {

namespace acp = CoreReviewedACPStorage;

void CoreConversationDatabase::recordReviewedACPConfiguration(
    const CoreReviewedACPConfiguration& review) {
    assertOnStrand();
    // Run for its checks, with the result dropped: a review that can't be encoded fails here,
    // before the transaction begins.
    acp::encodedReview(review);
    writeTransaction([&] {
        // The journal reaches stored commands through this callback, which calls pendingCommand on
        // the same object and so stays in the current turn and transaction.
        acp::recordReviewedACPConfiguration(*database_, review,
                                            [this](ByteView key) { return pendingCommand(key); });
    });
}

void CoreConversationDatabase::recordACPConfigurationDigest(
    const CorePendingCommand& command, const CoreReviewedACPConfiguration& review) {
    assertOnStrand();
    // The digest and whatever the lookup finds are handled in one write transaction, so the
    // command consulted can't belong to an earlier turn.
    writeTransaction([&] {
        acp::recordACPConfigurationDigest(*database_, command, review,
                                          [this](ByteView key) { return pendingCommand(key); });
    });
}

// `before` is optional and goes through untouched. Unlike the two writes above, the page needs no
// command lookup.
std::vector<CoreACPConfigurationReviewRow>
CoreConversationDatabase::reviewedACPConfigurationPage(const CoreSessionTarget& target,
                                                       std::optional<std::uint64_t> before) {
    assertOnStrand();
    return readInScope(
        [&] { return acp::reviewedACPConfigurationPage(*database_, target, before); });
}

void CoreConversationDatabase::saveACPConfiguration(const CoreACPConfigurationStatus& status,
                                                    const CoreSessionTarget& target) {
    assertOnStrand();
    // The status is filed under the target, the same key savedACPConfiguration reads it back by.
    writeTransaction([&] { acp::saveACPConfiguration(*database_, status, target); });
}

std::optional<CoreACPConfigurationStatus>
CoreConversationDatabase::savedACPConfiguration(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return acp::savedACPConfiguration(*database_, target); });
}

std::optional<CoreReviewedACPConfiguration>
CoreConversationDatabase::reviewedACPConfiguration(const Uuid& id) {
    assertOnStrand();
    return readInScope([&] { return acp::reviewedACPConfiguration(*database_, id); });
}

// Looks up by target and yields just an id, or nothing when there is none;
// reviewedACPConfiguration above goes by an id and returns the review itself.
std::optional<Uuid> CoreConversationDatabase::reviewedACPClaim(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return acp::reviewedACPClaim(*database_, target); });
}

} // namespace pelko::storage
