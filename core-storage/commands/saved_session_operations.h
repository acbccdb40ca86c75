#pragma once

// Saved session records, attention dismissals and the guarded command lookup, in a turn of the
// client database.

#include "core-storage/history/overview_records.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::saved_sessions {

std::optional<Bytes> savedSessionRecord(CoreConversationDatabase& database,
                                        const CoreSessionTarget& target);
std::vector<Bytes> savedSessionWindow(CoreConversationDatabase& database, const CoreIdentity& host);
// Writes the entries whose stored record differs, in one relaxed write transaction; a page
// that changes nothing opens none. `storage` when a write is needed inside an open one.
void saveSessionPage(CoreConversationDatabase& database,
                     std::span<const CoreOverviewEntry> entries);
std::optional<CoreAttentionDismissal>
attentionDismissal(CoreConversationDatabase& database, const CoreIdentity& host, std::uint64_t id);
std::uint64_t attentionDismissalCount(CoreConversationDatabase& database, const CoreIdentity& host);
std::vector<CoreAttentionDismissal> attentionDismissals(CoreConversationDatabase& database,
                                                        const CoreIdentity& host,
                                                        std::uint64_t offset);
// The dismissal first recorded for the item, so a retry reuses its command id.
CoreAttentionDismissal reserveAttentionDismissal(CoreConversationDatabase& database,
                                                 const CoreSessionTarget& target, std::uint64_t id,
                                                 const Uuid& commandID,
                                                 const std::optional<Bytes>& notice);
void confirmAttentionDismissal(CoreConversationDatabase& database,
                               const CoreAttentionDismissal& dismissal);
// The command kept under `id`; `identityMismatch` when a host is given and it is another's.
std::optional<CorePendingCommand> savedCommand(CoreConversationDatabase& database, const Uuid& id,
                                               const std::optional<CoreIdentity>& host);

} // namespace pelko::storage::saved_sessions
