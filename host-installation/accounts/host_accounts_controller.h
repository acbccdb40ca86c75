#pragma once

// The setup application's observable model of the agents' provider accounts on this Mac's
// host: the last snapshot the host reported, the rows and pool settings the accounts views show,
// and every account change as a host command with a saved receipt, one at a time, ending in one
// sentence for people (`error`) when it fails. Reaches the host only through its accounts
// service (the setup service in the application).
//
//   auto accounts = std::make_shared<HostAccountsController>(setupService);
//   auto seen = accounts->observe([&](HostAccountsController::Field field) { redraw(field); });
//   co_spawn(main, accounts->refresh(), detached);
//   co_spawn(main, accounts->addAccount(HostAccountProvider::codex), detached);   // then signs in
//   co_spawn(main, accounts->run(accounts->followReceipts()), detached);
//
// Confined to the main executor: construct it, call it and spawn its operations there. No
// operation throws; every failure ends in `error` (a cancelled task ends silently). `run` is the
// single-flight frame of reload, save, followReceipts, refreshAccount and the disconnect
// operation: one that arrives while `busy` is dropped, not queued. A sign-in stays outside it,
// guarded by `signingIn`; codes and cancellations stay outside too. Fields notify only when they
// change, except `snapshot`, which notifies on every assignment.

#include "core-client/account_controllers/core_account_sign_in_input.h"
#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core/async/clock.h"
#include "core/async/observable.h"
#include "core/async/task_context.h"
#include "core/command/core_command.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"
#include "host-installation/accounts/host_account_provider.h"
#include "host-installation/accounts/host_account_row.h"
#include "host-installation/setup_controller/host_accounts_controlling.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostAccountsTiming {
    // How long a sign-in may wait for its login command to settle, in seconds.
    double signInDeadline = 310;
    // How long each receipt lookup of a sign-in asks the host to wait for a change; also the
    // least time between the starts of two lookups.
    std::uint32_t receiptWait = 1000;
    // The clock of the deadline and of the pause between lookups.
    async::Clock* clock = &async::SystemClock::shared();

    // 310 s, 1,000 ms and the system clock: what every composition passes.
    static HostAccountsTiming standard() { return {}; }
    static HostAccountsTiming on(async::Clock& clock) {
        HostAccountsTiming timing;
        timing.clock = &clock;
        return timing;
    }
};

class HostAccountsController final : public HostAccountsControlling {
  public:
    enum class Field {
        snapshot,
        busy,
        error,
        receipt,
        signInInput,
        cancelling,
        cancellationReceipt,
        completedActions,
        signingIn,
    };

    // The fixed wait of every receipt lookup of the controls, whatever the timing says.
    static constexpr std::uint32_t kControlsReceiptWait = 1000;

    explicit HostAccountsController(std::shared_ptr<CoreProviderAccountsService> service,
                                    HostAccountsTiming timing = HostAccountsTiming::standard());
    HostAccountsController(const HostAccountsController&) = delete;
    HostAccountsController& operator=(const HostAccountsController&) = delete;

    // ---- Observable state -------------------------------------------------------------------
    const std::optional<CoreProviderAccountsSnapshot>& snapshot() const override {
        return snapshot_;
    }
    bool busy() const override { return busy_; }
    const std::optional<std::string>& error() const override { return error_; }
    // The account `error` is about (its sign-in, code, cancellation, refresh or removal failed),
    // while a provider's rows still list it: the views show the error in that account's row, so
    // a refusal is read where it was typed. None for an error about the list as a whole.
    std::optional<std::string> errorAccount() const override;
    // The receipt of the last account command this controller sent, as last looked up.
    const std::optional<CorePendingCommand>& receipt() const { return receipt_; }
    // Created with the controller and never replaced; its changes notify `signInInput`.
    CoreAccountSignInInput& signInInput() { return signInInput_; }
    const CoreAccountSignInInput& signInInput() const { return signInInput_; }
    bool cancelling() const { return cancelling_; }
    const std::optional<CorePendingCommand>& cancellationReceipt() const {
        return cancellationReceipt_;
    }
    // Account actions the host confirmed since the controller was made; never decreases.
    std::int64_t completedActions() const { return completedActions_; }
    // The account this controller is signing in right now.
    const std::optional<std::string>& signingIn() const override { return signingIn_; }
    // The account whose login the host confirmed while still prompting for it (a code to type,
    // a page to open): its sign-in ends when a snapshot shows the host has let go of it, and
    // only then does an account left unverified say so.
    const std::optional<std::string>& heldSignIn() const { return heldSignIn_; }
    // An operation ended without the host's answer (it was silent, gone or garbled) and no
    // snapshot has come since: the rows shown are the last ones read, and a refresh once the
    // host answers again brings them up to date. A refusal is the host's answer and sets none.
    bool awaitingHost() const { return awaitingHost_; }

    const std::shared_ptr<CoreProviderAccountsService>& service() const { return service_; }
    const HostAccountsTiming& timing() const { return timing_; }

    // Told once per change (or assignment, for the snapshot) of a field.
    [[nodiscard]] async::Subscription observe(std::function<void(const Field&)> callback) {
        return observers_.add(std::move(callback));
    }

    // Every field can be set; the views only read them.
    void setSnapshot(CoreProviderAccountsSnapshot value);
    void setBusy(bool value);
    void setError(std::optional<std::string> value);
    // The error and the account it is about; a change of either notifies `error`.
    void setError(std::optional<std::string> value, std::optional<std::string> account);
    void setReceipt(std::optional<CorePendingCommand> value);
    void setCancelling(bool value);
    void setCancellationReceipt(std::optional<CorePendingCommand> value);
    void setCompletedActions(std::int64_t value);
    void setSigningIn(std::optional<std::string> value);

    // ---- Rows and pools ---------------------------------------------------------------------
    // The provider's native accounts in configuration order; empty without a snapshot.
    std::vector<HostAccountRow> rows(HostAccountProvider provider) const;
    // Whether some whole-provider pool of the provider is the host default.
    bool usesAllAccounts(HostAccountProvider provider) const;
    // The first whole-provider pool's setting; false without one.
    bool allowsUnknownCapacity(HostAccountProvider provider) const;
    // The default label of a provider's n-th account: "Personal" for the first.
    static std::string label(std::int64_t n);

    // ---- The frame and the reads ------------------------------------------------------------
    // Follows a sign-in left open when nothing is signing in now, otherwise reloads.
    async::Awaitable<void> refresh();
    async::Awaitable<void> load() override { return refresh(); }
    // Runs `operation` unless busy; clears `error` first and words its failure, as about
    // `account` when the operation concerns one.
    async::Awaitable<void> run(async::Awaitable<void> operation,
                               std::optional<std::string> account = std::nullopt);
    // An operation for `run`: reads the accounts into `snapshot`.
    async::Awaitable<void> reload();

    // ---- Controls ---------------------------------------------------------------------------
    // The sign-in input is unresolved, or a receipt or the cancellation receipt is open.
    bool pendingControls() const;
    bool cancellationUnresolved() const;
    // Operations for `run`.
    async::Awaitable<void> followReceipts();
    async::Awaitable<void> refreshAccount(std::string accountID);
    async::Awaitable<void> disconnectOperation(std::string accountID);
    // Outside `run`; neither tests nor sets `busy`.
    async::Awaitable<void> submitInput(std::string text, std::string accountID,
                                       std::optional<std::string> attemptID);
    async::Awaitable<void> cancelSignIn(std::string accountID);

    // ---- Actions ----------------------------------------------------------------------------
    // Each does nothing while signing in, while controls are pending, without a snapshot or
    // while busy; an edit cleans the pools of members that are no longer accounts.
    async::Awaitable<void> rename(std::string accountID, std::string label);
    async::Awaitable<void> setEnabled(std::string accountID, bool enabled);
    async::Awaitable<void> setUsesAllAccounts(HostAccountProvider provider, bool enabled);
    async::Awaitable<void> setAllowsUnknownCapacity(HostAccountProvider provider, bool enabled);
    // Adds the provider's next native account and signs it in once the host confirmed it.
    async::Awaitable<void> addAccount(HostAccountProvider provider);
    // Starts a login and follows it to its end.
    async::Awaitable<void> signIn(std::string accountID);
    async::Awaitable<void> disconnect(std::string accountID);

  private:
    using Edit = std::function<void(CoreProviderAccountConfiguration&)>;

    async::Awaitable<void> edit(Edit change);
    async::Awaitable<void> editWhole(CoreProviderAccountConfiguration configuration);
    // Sends the configuration; `confirmed` is set as soon as the first receipt decides.
    async::Awaitable<void> save(CoreProviderAccountConfiguration configuration,
                                std::shared_ptr<bool> confirmed);
    async::Awaitable<CorePendingCommand> waitForSignIn(CorePendingCommand pending,
                                                       std::string accountID);
    async::Awaitable<void> rereadAfterChange();
    // Whether the snapshot shows the host still running the account's login.
    bool hostHoldsLogin(const std::string& accountID) const;
    // Whether the snapshot lists the account as signed in.
    bool signedIn(const std::string& accountID) const;
    bool actionsHeld() const { return signingIn_ || pendingControls() || !snapshot_; }
    void changed(Field field) { observers_.notify(field); }

    std::optional<CoreProviderAccountsSnapshot> snapshot_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> errorAccount_;
    std::optional<CorePendingCommand> receipt_;
    CoreAccountSignInInput signInInput_;
    bool cancelling_ = false;
    std::optional<CorePendingCommand> cancellationReceipt_;
    std::int64_t completedActions_ = 0;
    std::optional<std::string> signingIn_;
    std::optional<std::string> heldSignIn_;
    bool awaitingHost_ = false;
    std::shared_ptr<CoreProviderAccountsService> service_;
    HostAccountsTiming timing_;
    async::ObserverList<Field> observers_;
};

} // namespace pelko
