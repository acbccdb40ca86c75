#pragma once

// Core metadata on the client database, in a turn: command reservation and receipt saves (the
// storage half of at-most-once delivery), host bindings, saved session records and replica
// retention gaps.

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::commands {

std::optional<CorePendingCommand> pendingCommand(CoreConversationDatabase& database, ByteView key);
// The command kept under `id`; CoreDatabaseError identityMismatch when it is another host's.
std::optional<CorePendingCommand> clientCommand(CoreConversationDatabase& database, const Uuid& id,
                                                const CoreIdentity& host);
bool reserveCommand(CoreConversationDatabase& database, const CorePendingCommand& command);
void saveCommand(CoreConversationDatabase& database, const CorePendingCommand& command,
                 bool advisory);
std::vector<CorePendingCommand> pendingCommands(CoreConversationDatabase& database,
                                                const std::optional<CoreIdentity>& host);
std::optional<CoreIdentity> hostBinding(CoreConversationDatabase& database,
                                        std::string_view endpoint);
void bindHost(CoreConversationDatabase& database, const std::optional<CoreIdentity>& host,
              std::string_view endpoint, bool replace);
void saveSession(CoreConversationDatabase& database, ByteView record,
                 const CoreSessionTarget& target);
std::vector<Bytes> savedSessions(CoreConversationDatabase& database);
void recordRetentionGap(CoreConversationDatabase& database, const CoreSessionTarget& target,
                        std::uint64_t sequence);

} // namespace pelko::storage::commands
