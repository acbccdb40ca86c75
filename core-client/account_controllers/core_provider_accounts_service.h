#pragma once

// The one way every accounts controller reaches a host: the accounts reads, the account
// commands, and the receipt of a command sent earlier. A second contract reads a command this
// device saved, without asking the host.
//
//   LocalProviderAccountsService service(client);
//   auto snapshot = co_await service.readAccounts();
//   auto pending = co_await service.login("acct-1", Uuid::random());

#include "core/async/task.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/provider_accounts/provider_account_configuration.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelko {

class LocalCoreClient;

class CoreProviderAccountsService {
  public:
    virtual ~CoreProviderAccountsService() = default;

    virtual async::Awaitable<CoreProviderAccountsSnapshot> readAccounts() = 0;
    virtual async::Awaitable<CoreProviderAccountsSnapshot>
    refreshAccount(std::string accountID) = 0;
    virtual async::Awaitable<CorePendingCommand>
    configureAccounts(CoreProviderAccountConfiguration configuration, Uuid commandID) = 0;
    virtual async::Awaitable<CorePendingCommand> login(std::string accountID, Uuid commandID) = 0;
    virtual async::Awaitable<CorePendingCommand> disconnectAccount(std::string accountID,
                                                                   Uuid commandID) = 0;
    virtual async::Awaitable<CorePendingCommand> cancelLogin(std::string accountID,
                                                             Uuid commandID) = 0;
    // A conformer without attempt-aware controls refuses a named attempt with
    // "AccountControlsUnsupported" and otherwise cancels the account's sign-in.
    virtual async::Awaitable<CorePendingCommand>
    cancelLoginAttempt(std::string accountID, std::optional<std::string> loginAttempt,
                       Uuid commandID);
    virtual async::Awaitable<CorePendingCommand> submitCode(std::string accountID, std::string code,
                                                            Uuid commandID) = 0;
    // The same default as cancelLoginAttempt, over submitCode.
    virtual async::Awaitable<CorePendingCommand>
    submitAttemptCode(std::string accountID, std::string code,
                      std::optional<std::string> loginAttempt, Uuid commandID);
    virtual async::Awaitable<CorePendingCommand> commandReceipt(CorePendingCommand command,
                                                                std::uint32_t waitMilliseconds) = 0;
};

class CoreAccountInputReceiptLookup {
  public:
    virtual ~CoreAccountInputReceiptLookup() = default;
    // The command this device saved under `commandID` for the connected host, or none.
    virtual async::Awaitable<std::optional<CorePendingCommand>> inputReceipt(Uuid commandID) = 0;
};

// Both contracts over a client of the host on this computer, with every control its own: each
// call asks accountsClient() for the client it goes over.
class LocalClientAccountsService : public CoreProviderAccountsService,
                                   public CoreAccountInputReceiptLookup {
  public:
    // How login signs an account in: with a code the host may ask to be typed back here, or with
    // the device code, the sign-in finished in a browser anywhere.
    enum class Login { code, deviceCode };

    explicit LocalClientAccountsService(Login login = Login::code) : login_(login) {}

    async::Awaitable<CoreProviderAccountsSnapshot> readAccounts() override;
    async::Awaitable<CoreProviderAccountsSnapshot> refreshAccount(std::string accountID) override;
    async::Awaitable<CorePendingCommand>
    configureAccounts(CoreProviderAccountConfiguration configuration, Uuid commandID) override;
    async::Awaitable<CorePendingCommand> login(std::string accountID, Uuid commandID) override;
    async::Awaitable<CorePendingCommand> disconnectAccount(std::string accountID,
                                                           Uuid commandID) override;
    async::Awaitable<CorePendingCommand> cancelLogin(std::string accountID,
                                                     Uuid commandID) override;
    async::Awaitable<CorePendingCommand> cancelLoginAttempt(std::string accountID,
                                                            std::optional<std::string> loginAttempt,
                                                            Uuid commandID) override;
    async::Awaitable<CorePendingCommand> submitCode(std::string accountID, std::string code,
                                                    Uuid commandID) override;
    async::Awaitable<CorePendingCommand> submitAttemptCode(std::string accountID, std::string code,
                                                           std::optional<std::string> loginAttempt,
                                                           Uuid commandID) override;
    async::Awaitable<CorePendingCommand> commandReceipt(CorePendingCommand command,
                                                        std::uint32_t waitMilliseconds) override;
    async::Awaitable<std::optional<CorePendingCommand>> inputReceipt(Uuid commandID) override;

  protected:
    // The client one call goes over; what it throws, the call throws.
    virtual async::Awaitable<std::shared_ptr<LocalCoreClient>> accountsClient() = 0;

  private:
    Login login_;
};

// The two contracts over one given client.
class LocalProviderAccountsService final : public LocalClientAccountsService {
  public:
    explicit LocalProviderAccountsService(std::shared_ptr<LocalCoreClient> client)
        : client_(std::move(client)) {}

  private:
    async::Awaitable<std::shared_ptr<LocalCoreClient>> accountsClient() override;

    std::shared_ptr<LocalCoreClient> client_;
};

} // namespace pelko
