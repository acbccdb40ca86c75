#pragma once

// A session's agent configuration: its status as the host reports it, and a change sent as a
// reserved command once the connected host is the session's and offers configuration changes.

#include "core-client/local_client/local_core_client.h"

#include <optional>
#include <string_view>

namespace pelko::local_client::agent_configuration {

// The capability a host offers when it takes agent configuration changes.
inline constexpr std::string_view kACPConfiguration = "acp_configuration_v1";
// The agent configuration status of `target`, saved for it; with `expecting`, the status's
// operation must be that command. CoreACPConfigurationError unavailable when the host does not
// answer with one for this very session.
async::Awaitable<CoreACPConfigurationStatus>
acpConfigurationStatus(LocalCoreClient& client, CoreSessionTarget target,
                       std::optional<Uuid> expecting = std::nullopt);
// Sends `change` as the reserved command `commandID`, once the connected host is the target's
// and offers configuration changes (`unavailable` before anything is reserved).
async::Awaitable<CorePendingCommand> configureACP(LocalCoreClient& client,
                                                  CoreACPConfigurationChange change,
                                                  CoreSessionTarget target, Uuid commandID,
                                                  LocalCoreClient::ReservedHook hook = {});

} // namespace pelko::local_client::agent_configuration
