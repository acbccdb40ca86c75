// The reviewed agent-configuration journal and the saved configuration statuses, in the
// database's turns and scopes.

#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage {

namespace acp = CoreReviewedACPStorage;

void CoreConversationDatabase::storeReviewedACPConfiguration(
    const CoreReviewedACPConfiguration& review) {
    assertOnStrand();
    acp::encodedReview(review);
    writeTransaction([&] {
        acp::storeReview(*database_, review, [this](ByteView key) { return pendingCommand(key); });
    });
}

void CoreConversationDatabase::recordReviewedACPCommand(const CoreReviewedACPConfiguration& review,
                                                        const CorePendingCommand& command) {
    assertOnStrand();
    writeTransaction([&] {
        acp::recordCommand(*database_, review, command,
                           [this](ByteView key) { return pendingCommand(key); });
    });
}

std::vector<CoreACPConfigurationReviewRow>
CoreConversationDatabase::reviewedACPConfigurations(const CoreSessionTarget& target,
                                                    std::optional<std::uint64_t> before) {
    assertOnStrand();
    return readInScope([&] { return acp::reviews(*database_, target, before); });
}

void CoreConversationDatabase::saveACPConfigurationStatus(const CoreACPConfigurationStatus& status,
                                                          const CoreSessionTarget& target) {
    assertOnStrand();
    writeTransaction([&] { acp::saveStatus(*database_, status, target); });
}

std::optional<CoreACPConfigurationStatus>
CoreConversationDatabase::savedACPConfigurationStatus(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return acp::savedStatus(*database_, target); });
}

} // namespace pelko::storage
