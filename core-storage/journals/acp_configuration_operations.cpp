// The reviewed agent-configuration journal and the saved configuration statuses, in the
// database's turns and scopes.

#include "core-storage/journals/acp_configuration_operations.h"

#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage::acp_configurations {

// The storage function gets a lookup of pending commands as a callback. It runs inside the open
// write transaction, so the lookup and the write belong to the same turn.
void recordReviewedACPConfiguration(CoreConversationDatabase& d,
                                    const CoreReviewedACPConfiguration& review) {
    d.assertOnStrand();
    // Called only for the exceptions it may throw; the encoded result is dropped. Moving it into
    // the transaction would open a write for a review that is then refused.
    reviewed_acp_storage::encodedReview(review);
    d.writeTransaction([&] {
        reviewed_acp_storage::recordReviewedACPConfiguration(
            d.database(), review, [&d](ByteView key) { return commands::pendingCommand(d, key); });
    });
}

// Both the command and the review are handed on with the pending-command lookup, which reads
// through the same database object while the write transaction is open.
void recordACPConfigurationDigest(CoreConversationDatabase& d, const CorePendingCommand& command,
                                  const CoreReviewedACPConfiguration& review) {
    d.assertOnStrand();
    d.writeTransaction([&] {
        reviewed_acp_storage::recordACPConfigurationDigest(
            d.database(), command, review,
            [&d](ByteView key) { return commands::pendingCommand(d, key); });
    });
}

// Passes the optional bound on unchanged; the header's default of nullopt asks for a page without
// one.
std::vector<CoreACPConfigurationReviewRow>
reviewedACPConfigurationPage(CoreConversationDatabase& d, const CoreSessionTarget& target,
                             std::optional<std::uint64_t> before) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return reviewed_acp_storage::reviewedACPConfigurationPage(d.database(), target, before);
    });
}

// Keyed by the session target, as is the read in savedACPConfiguration, so both must be given the
// same target to meet.
void saveACPConfiguration(CoreConversationDatabase& d, const CoreACPConfigurationStatus& status,
                          const CoreSessionTarget& target) {
    d.assertOnStrand();
    d.writeTransaction(
        [&] { reviewed_acp_storage::saveACPConfiguration(d.database(), status, target); });
}

std::optional<CoreACPConfigurationStatus> savedACPConfiguration(CoreConversationDatabase& d,
                                                                const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return reviewed_acp_storage::savedACPConfiguration(d.database(), target); });
}

// Looks a review up by its own id, whereas the page and the claim are looked up by session target.
std::optional<CoreReviewedACPConfiguration> reviewedACPConfiguration(CoreConversationDatabase& d,
                                                                     const Uuid& id) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return reviewed_acp_storage::reviewedACPConfiguration(d.database(), id); });
}

// Yields only the id of the claiming review. Loading the review itself through
// reviewedACPConfiguration is a second call with a read scope of its own.
std::optional<Uuid> reviewedACPClaim(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return reviewed_acp_storage::reviewedACPClaim(d.database(), target); });
}

} // namespace pelko::storage::acp_configurations
