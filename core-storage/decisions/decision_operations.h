#pragma once

// Reviewed decisions and their journal, in a turn of the client database.

#include "core-storage/decisions/reviewed_decisions.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::decisions {

// Checks the decision, then keeps it as its request's claim in a write transaction of its
// own, after registering the host for receipt indexing: CoreReceiptIndexError while the
// host's index is incomplete, `unresolved` while a decision command of the session sent
// outside the journal may be in flight or the request's claimed decision may have arrived.
void recordReviewedDecision(CoreConversationDatabase& database,
                            const CoreReviewedDecision& decision);
// Writes the digest of the reserved command that carries `decision`, once.
void recordDecisionDigest(CoreConversationDatabase& database, const CorePendingCommand& command,
                          const CoreReviewedDecision& decision);
CoreDecisionPage reviewedDecisionPage(CoreConversationDatabase& database,
                                      const CoreSessionTarget& target,
                                      std::optional<std::uint64_t> before,
                                      std::optional<std::uint64_t> after);
CoreDecisionPage latestDecisionPage(CoreConversationDatabase& database,
                                    const CoreSessionTarget& target);
bool isDecisionClaimed(CoreConversationDatabase& database, const CoreSessionTarget& target,
                       std::string_view requestID);
std::optional<CoreReviewedDecision> reviewedDecision(CoreConversationDatabase& database,
                                                     const Uuid& id);
std::optional<CoreReviewedDecision> claimedDecision(CoreConversationDatabase& database,
                                                    const CoreSessionTarget& target,
                                                    std::string_view requestID);
bool hasDecisionBeyond(CoreConversationDatabase& database, const CoreSessionTarget& target,
                       std::uint64_t order, decision_storage::Direction direction);

} // namespace pelko::storage::decisions
