#pragma once

// The computer's status and its controls: its name, pausing it, and a project's repository
// hooks. The commands are reserved commands under the caller's command id.

#include "core-client/host/computer_status.h"
#include "core-client/local_client/local_core_client.h"

#include <string>

namespace pelko::local_client::host_controls {

// The reply must name the connected host.
async::Awaitable<CoreComputerStatus> hostStatus(LocalCoreClient& client);
async::Awaitable<CorePendingCommand> renameHost(LocalCoreClient& client, std::string name,
                                                Uuid commandID, ReservedHook onReserved = {});
// False resumes the computer.
async::Awaitable<CorePendingCommand> setHostPaused(LocalCoreClient& client, bool paused,
                                                   Uuid commandID, ReservedHook onReserved = {});
async::Awaitable<CorePendingCommand> approveRepositoryHooks(LocalCoreClient& client,
                                                            std::string project, std::string data,
                                                            Uuid commandID);

} // namespace pelko::local_client::host_controls
