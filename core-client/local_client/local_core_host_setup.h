#pragma once

// What a host says about its agents, models and folders: the catalog, one installation, one
// page of a folder listing, a provider's models, a permission challenge and a worktree name.
// Every reply names the connected host and passes the checks of its records, or the read fails
// with `wrongResponse` and nothing of it is used or counted.

#include "core-client/local_client/local_core_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko::local_client::host_setup {

async::Awaitable<CoreHostCatalog> hostCatalog(LocalCoreClient& client);
async::Awaitable<CoreProviderInstallation> providerInstallation(LocalCoreClient& client,
                                                                std::string id);
// The first page is asked with `after` 0 and no revision, each further one with the previous
// page's `next` and `revision`.
async::Awaitable<CoreHostDirectoryPage>
hostDirectories(LocalCoreClient& client, std::string path, std::uint64_t after,
                std::optional<std::string> revision = std::nullopt);
async::Awaitable<std::vector<CoreProviderModel>>
readProviderModels(LocalCoreClient& client, std::string name, std::string path,
                   std::optional<CoreAccountLaunchSelection> selection = std::nullopt);
// Sent once over the current connection (a connection replaced meanwhile is `disconnected`);
// a demand for the owner's proof is answered once when an owner prompt is set. A session moment
// of another host is `wrongResponse` with nothing sent.
async::Awaitable<CorePermissionChallenge> permissionChallenge(LocalCoreClient& client,
                                                              CorePermissionMoment moment);
// The name, branch and path the host proposes for a new worktree of `project` (each key sent
// only when given). The reply's keys are read by the JSON layer, whose error a bad one is.
async::Awaitable<CoreWorktreeName> worktreeName(LocalCoreClient& client,
                                                std::optional<std::string> project,
                                                std::optional<std::string> name);

} // namespace pelko::local_client::host_setup
