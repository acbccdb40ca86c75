#pragma once

// Reviewed agent configuration changes and the saved configuration status, in a turn of the
// client database.

#include "core-storage/journals/reviewed_acp_configuration.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::acp_configurations {

// Keeps a reviewed change as its session's claim, in a write transaction of its own; the
// review's own faults are refused before the file is touched.
void recordReviewedACPConfiguration(CoreConversationDatabase& database,
                                    const CoreReviewedACPConfiguration& review);
// Writes the digest of the reserved command that carries `review`, once.
void recordACPConfigurationDigest(CoreConversationDatabase& database,
                                  const CorePendingCommand& command,
                                  const CoreReviewedACPConfiguration& review);
std::vector<CoreACPConfigurationReviewRow>
reviewedACPConfigurationPage(CoreConversationDatabase& database, const CoreSessionTarget& target,
                             std::optional<std::uint64_t> before = std::nullopt);
void saveACPConfiguration(CoreConversationDatabase& database,
                          const CoreACPConfigurationStatus& status,
                          const CoreSessionTarget& target);
std::optional<CoreACPConfigurationStatus> savedACPConfiguration(CoreConversationDatabase& database,
                                                                const CoreSessionTarget& target);
std::optional<CoreReviewedACPConfiguration>
reviewedACPConfiguration(CoreConversationDatabase& database, const Uuid& id);
std::optional<Uuid> reviewedACPClaim(CoreConversationDatabase& database,
                                     const CoreSessionTarget& target);

} // namespace pelko::storage::acp_configurations
