#pragma once

// What a host says about its agents, models and folders: the catalog, one installation, one
// page of a folder listing, a provider's models and a permission challenge. Every reply names
// the connected host and passes the checks of its records, or the read fails with
// `wrongResponse` and nothing of it is used or counted.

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
async::Awaitable<CorePermissionChallenge> permissionChallenge(LocalCoreClient& client,
                                                              CorePermissionMoment moment);

} // namespace pelko::local_client::host_setup
