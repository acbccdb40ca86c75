#pragma once

// The engine's view of one host's provider accounts, for an accounts view to read and drive:
// the latest snapshot, one exclusive action at a time, the receipts of the last account command
// and of the last cancellation, and the typed code of a running sign-in. The host decides
// everything; this only sends commands, follows their receipts and keeps the snapshot. An action
// never throws to its caller: its failure ends in `error`. Confined to the main executor.
//
//   CoreProviderAccountsController accounts(client, clock);      // or over any service
//   auto seen = accounts.observe([](const auto& state) { render(state); });
//   co_await accounts.load();
//   co_await accounts.signIn("acct-1");    // the prompt shows in state().snapshot meanwhile

#include "core-client/account_controllers/core_account_sign_in_input.h"
#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core-client/account_controllers/core_receipt_follower.h"
#include "core/async/clock.h"
#include "core/async/observable.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

class CoreProviderAccountsController {
  public:
    static constexpr CoreReceiptFollower::Waits kWaits{std::chrono::milliseconds(3000),
                                                       std::chrono::seconds(310)};
    static constexpr const char* kIncomplete = CoreAccountSignInInput::kIncomplete;
    static constexpr const char* kStillUnconfirmed =
        "Account action is still unconfirmed. Check its saved status.";

    struct State {
        std::optional<CoreProviderAccountsSnapshot> snapshot;
        bool busy = false;
        std::optional<std::string> error;
        std::optional<CorePendingCommand> receipt;
        std::optional<std::string> signingInAccount;
        bool cancelling = false;
        std::int64_t completedActions = 0;
        std::optional<CorePendingCommand> cancellationReceipt;
    };

    using StartLogin =
        std::function<async::Awaitable<CorePendingCommand>(std::string accountID, Uuid commandID)>;

    // Sign-ins go through the service's own login.
    CoreProviderAccountsController(std::shared_ptr<CoreProviderAccountsService> service,
                                   async::Clock& clock);
    // Over the client of the host on this computer: a sign-in is always the device-code login.
    CoreProviderAccountsController(std::shared_ptr<LocalCoreClient> client, async::Clock& clock);

    async::Awaitable<void> load();
    async::Awaitable<void> refresh(std::string accountID);
    async::Awaitable<void> configure(std::uint64_t expectedRevision,
                                     std::vector<CoreProviderAccountReference> accounts,
                                     std::vector<CoreProviderAccountPool> pools);
    async::Awaitable<void> addAccount(std::string adapterID, std::string label);
    async::Awaitable<void> updateAccount(std::string accountID,
                                         std::function<void(CoreProviderAccountReference&)> change);
    async::Awaitable<void> signIn(std::string accountID);
    async::Awaitable<void> submitCode(std::string code, std::string accountID,
                                      std::optional<std::string> loginAttempt);
    async::Awaitable<void> disconnect(std::string accountID);
    async::Awaitable<void> disconnectAccount(std::string accountID) {
        return disconnect(std::move(accountID));
    }
    async::Awaitable<void> cancel(std::string accountID);
    async::Awaitable<void> checkReceipt();

    bool hasUnconfirmedAction() const;
    bool cancellationUnconfirmed() const;
    const std::optional<CorePendingCommand>& signInReceipt() const {
        return signInInput_.receipt();
    }
    CoreAccountSignInInput& signInInput() { return signInInput_; }
    const State& state() const { return state_; }
    [[nodiscard]] async::Subscription observe(std::function<void(const State&)> callback) {
        return observers_.add(std::move(callback));
    }

  private:
    CoreProviderAccountsController(std::shared_ptr<CoreProviderAccountsService> service,
                                   async::Clock& clock, StartLogin startLogin);

    async::Awaitable<void> exclusive(async::Awaitable<void> body);
    async::Awaitable<void> finishReceipt(std::optional<std::string> accountID);
    async::Awaitable<void> refreshBody(std::string accountID);
    async::Awaitable<void> configureWhole(CoreProviderAccountConfiguration configuration);
    async::Awaitable<void> configureBody(CoreProviderAccountConfiguration configuration);
    async::Awaitable<void> signInBody(std::string accountID);
    async::Awaitable<void> disconnectBody(std::string accountID);
    async::Awaitable<void> checkReceiptBody();
    async::Awaitable<void> cancelBody(std::string accountID);
    async::Awaitable<void> rereadQuietly();

    void setSnapshot(CoreProviderAccountsSnapshot snapshot);
    void setBusy(bool value);
    void setError(std::optional<std::string> value);
    void setReceipt(std::optional<CorePendingCommand> value);
    void setSigningIn(std::optional<std::string> value);
    void setCancelling(bool value);
    void setCancellationReceipt(std::optional<CorePendingCommand> value);
    void completed();
    void changed() { observers_.notify(state_); }

    std::shared_ptr<CoreProviderAccountsService> service_;
    async::Clock& clock_;
    StartLogin startLogin_;
    CoreAccountSignInInput signInInput_;
    State state_;
    async::ObserverList<State> observers_;
};

} // namespace pelko
