#pragma once

// What the accounts views read and call. The views are pure functions of HostAccountsViewInput
// (the accounts controller's observable values, read in one go) and of their own small state;
// every control calls one operation of HostAccountsOperations, which the controller binding
// turns into a task on the main executor and a test replaces with a recording fake.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/platform_services.h"
#include "core-client/catalog/host_records.h"
#include "core/json/json_values.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"
#include "host-installation/accounts/host_account_provider.h"
#include "host-installation/accounts/host_account_row.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostAccountsViewInput {
    struct Provider {
        std::vector<HostAccountRow> rows;
        bool usesAllAccounts = false;
        bool allowsUnknownCapacity = false;
    };

    std::optional<CoreProviderAccountsSnapshot> snapshot;
    bool busy = false;
    std::optional<std::string> error;
    // The listed account `error` is about: that account's row shows it, the section does not.
    std::optional<std::string> errorAccount;
    std::optional<std::string> signingIn;
    bool cancelling = false;
    // The sign-in input's `attempted` flag.
    bool signInAttempted = false;
    bool pendingControls = false;
    bool cancellationUnresolved = false;
    std::int64_t completedActions = 0;
    Provider claude;
    Provider codex;

    const Provider& of(HostAccountProvider provider) const {
        return provider == HostAccountProvider::codex ? codex : claude;
    }
    Provider& of(HostAccountProvider provider) {
        return provider == HostAccountProvider::codex ? codex : claude;
    }
};

class HostAccountsOperations {
  public:
    virtual ~HostAccountsOperations() = default;
    virtual void refresh() = 0;
    virtual void signIn(std::string accountID) = 0;
    virtual void cancelSignIn(std::string accountID) = 0;
    virtual void submitInput(std::string text, std::string accountID,
                             std::optional<std::string> attemptID) = 0;
    virtual void refreshAccount(std::string accountID) = 0;
    virtual void setEnabled(std::string accountID, bool enabled) = 0;
    virtual void rename(std::string accountID, std::string label) = 0;
    virtual void disconnect(std::string accountID) = 0;
    virtual void addAccount(HostAccountProvider provider) = 0;
    virtual void setUsesAllAccounts(HostAccountProvider provider, bool enabled) = 0;
    virtual void setAllowsUnknownCapacity(HostAccountProvider provider, bool enabled) = 0;
    virtual void followReceipts() = 0;
};

// The rows' own state: the rename prompt, the removal confirmation, the usage group, whether the
// usage page failed to open, and the sign-in form (kept for one form identity; a new identity
// starts the form afresh).
struct HostAccountRowState {
    bool renaming = false;
    bool disconnecting = false;
    std::string name;
    bool limitsOpen = false;
    // The last press of the usage link found no browser to open the page.
    bool usageUnopened = false;
    std::string formIdentity;
    app::SignInFormState form;
};

struct HostAccountsViewState {
    // By account id; a row that leaves the list loses its state.
    std::map<std::string, HostAccountRowState> rows;
};

// Everything a view function needs besides the input.
struct HostAccountsViewContext {
    const HostAccountsViewInput& input;
    HostAccountsOperations& operations;
    HostAccountsViewState& state;
    app::Pasteboard& pasteboard;
    app::URLOpener& urlOpener;
    // Called after the views changed their own state, so that the tree is made again.
    std::function<void()> redraw;
    json::Date now = json::Date::now();
};

} // namespace pelko
