/*
 * Reads sign-in state and usage off an account's optional status; without one the account counts
 * as not signed in.
 */
#include "host-installation/accounts/host_account_row.h"

namespace pelko {

bool HostAccountRow::isSignedIn() const {
    return status && status->authentication == CoreProviderAccountStatus::Authentication::signedIn;
}

std::optional<CoreProviderQuotaWindow> HostAccountRow::busiestWindow() const {
    if (!status || status->windows.empty())
        return std::nullopt;
    const CoreProviderQuotaWindow* pick = &status->windows.front();
    for (std::size_t i = 1; i < status->windows.size(); ++i) {
        const CoreProviderQuotaWindow& window = status->windows[i];
        // A missing figure never wins, and counts as 0 on the current pick: unknown then 0 keeps
        // the first window.
        if (window.usedBasisPoints && *window.usedBasisPoints > pick->usedBasisPoints.value_or(0))
            pick = &window;
    }
    return *pick;
}

} // namespace pelko
