#pragma once

// The accounts list: one section per managed provider (Claude Code, then Codex) with its header,
// its account rows, the add button and the two automatic-choice switches, and under them the
// notice while an account action waits for its confirmation. HostAccountsFeedback plays the
// list's haptics.

#include "app/accounts_views/host_accounts_view_input.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/view_node.h"

#include <optional>

namespace pelko {

// The catalog's first entry for the provider; entries of other agents never match.
std::optional<CoreProviderInstallation>
hostProviderInstallation(const std::optional<CoreHostCatalog>& catalog,
                         HostAccountProvider provider);
// No installation, or one in any state but missing.
bool hostProviderNotReportedMissing(const std::optional<CoreProviderInstallation>& installation);

app::Node hostProviderHeader(const HostAccountsViewContext& context, HostAccountProvider provider,
                             const std::optional<CoreProviderInstallation>& installation);
app::Node hostProviderAccounts(const HostAccountsViewContext& context, HostAccountProvider provider,
                               const std::optional<CoreProviderInstallation>& installation);
app::Node hostAccountsList(const HostAccountsViewContext& context,
                           const std::optional<CoreHostCatalog>& catalog);

// The approval haptic on every change of `completedActions`; the failure haptic when `error`
// becomes a text other than the one before (never when it is cleared).
class HostAccountsFeedback {
  public:
    void update(const HostAccountsViewInput& input, app::Haptics& haptics);

  private:
    app::HapticOnChange<std::int64_t> approved_{app::Haptic::approved};
    app::HapticOnChange<std::optional<std::string>> failed_{
        app::Haptic::failed, [](const auto&, const auto& after) { return after.has_value(); }};
};

} // namespace pelko
