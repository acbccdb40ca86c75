#pragma once

// Two small reading interfaces the host facade serves besides the setup reader: permission
// challenges, and the models a provider offers on the host.

#include "core-client/accounts/provider_settings.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/session_features/permission_records.h"
#include "core/async/task_context.h"
#include "core/provider_accounts/account_launch_choice.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

class CorePermissionChallenging {
  public:
    virtual ~CorePermissionChallenging() = default;
    virtual async::Awaitable<CorePermissionChallenge>
    permissionChallenge(CorePermissionMoment moment) = 0;
};

class CoreProviderModelsReading {
  public:
    virtual ~CoreProviderModelsReading() = default;
    virtual async::Awaitable<std::vector<CoreProviderModel>> models(std::string name,
                                                                    std::string path) = 0;
    // Readers that cannot choose an account read without one and refuse a selection with
    // "AccountModelsUnsupported".
    virtual async::Awaitable<std::vector<CoreProviderModel>>
    models(std::string name, std::string path,
           std::optional<CoreAccountLaunchSelection> selection) {
        if (selection)
            throw LocalCoreError::refused("AccountModelsUnsupported");
        co_return co_await models(std::move(name), std::move(path));
    }
};

} // namespace pelko
