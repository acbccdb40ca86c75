#pragma once

// Where a host's setup is read from: its catalog, one installation and pages of a folder
// listing. The host facade reads them from its host; tests hand in a double.

#include "core-client/catalog/host_records.h"
#include "core/async/task_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

class CoreHostSetupReading {
  public:
    virtual ~CoreHostSetupReading() = default;
    virtual async::Awaitable<CoreHostCatalog> catalog() = 0;
    virtual async::Awaitable<CoreProviderInstallation> provider(std::string id) = 0;
    virtual async::Awaitable<CoreHostDirectoryPage>
    directories(std::string path, std::uint64_t after, std::optional<std::string> revision) = 0;
};

} // namespace pelko
