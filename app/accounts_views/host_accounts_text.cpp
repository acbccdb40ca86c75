/*
 * Maps an installation's state to its line; the version counts only in the three states that share
 * a branch.
 */
#include "app/accounts_views/host_accounts_text.h"

namespace pelko::host_accounts_text {

std::string installationState(const std::optional<CoreProviderInstallation>& installation) {
    if (!installation)
        return {};
    using State = CoreProviderInstallation::State;
    switch (installation->state) {
    case State::missing:
        return platform::localized(notInstalled);
    case State::incompatible:
        return platform::localized(needsUpdate);
    case State::setupRequired:
        return platform::localized(needsSetup);
    case State::found:
    case State::ready:
    // An incompatible installation with version 1.0 never gets here and reads "Needs an update",
    // not "v1.0".
    case State::needsSignIn:
        if (installation->version)
            return "v" + *installation->version;
        return platform::localized(installed);
    }
    // Reached only by a value outside the listed states.
    return {};
}

} // namespace pelko::host_accounts_text
