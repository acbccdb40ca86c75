#pragma once

// One row of a provider's account list: the configured account, the host's status of it when
// the host reports one, and whether it is signing in. Built from a snapshot, never stored.
//
//   for (const HostAccountRow& row : controller.rows(HostAccountProvider::codex))
//       if (auto window = row.busiestWindow()) showUsage(*window);

#include "core/provider_accounts/provider_account_configuration.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <optional>
#include <string>

namespace pelko {

struct HostAccountRow {
    CoreProviderAccountReference account;
    std::optional<CoreProviderAccountStatus> status;
    bool signingIn = false;

    const std::string& id() const { return account.id; }
    bool isSignedIn() const;
    // The window the row shows as the account's usage: the first one unless a later one reports
    // strictly more use; equal uses keep the earlier.
    std::optional<CoreProviderQuotaWindow> busiestWindow() const;
};

} // namespace pelko
