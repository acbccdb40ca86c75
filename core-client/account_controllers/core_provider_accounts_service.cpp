#include "core-client/account_controllers/core_provider_accounts_service.h"

#include "core-client/local_client/local_core_accounts.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"

namespace pelko {

using async::Awaitable;

namespace {

constexpr const char* kUnsupported = "AccountControlsUnsupported";

} // namespace

Awaitable<CorePendingCommand> CoreProviderAccountsService::cancelLoginAttempt(
    std::string accountID, std::optional<std::string> loginAttempt, Uuid commandID) {
    if (loginAttempt)
        throw LocalCoreError::refused(kUnsupported);
    co_return co_await cancelLogin(std::move(accountID), commandID);
}

Awaitable<CorePendingCommand>
CoreProviderAccountsService::submitAttemptCode(std::string accountID, std::string code,
                                               std::optional<std::string> loginAttempt,
                                               Uuid commandID) {
    if (loginAttempt)
        throw LocalCoreError::refused(kUnsupported);
    co_return co_await submitCode(std::move(accountID), std::move(code), commandID);
}

Awaitable<CoreProviderAccountsSnapshot> LocalProviderAccountsService::readAccounts() {
    return local_client::accounts::readAccounts(*client_);
}

Awaitable<CoreProviderAccountsSnapshot>
LocalProviderAccountsService::refreshAccount(std::string accountID) {
    return local_client::accounts::refreshAccount(*client_, std::move(accountID));
}

Awaitable<CorePendingCommand>
LocalProviderAccountsService::configureAccounts(CoreProviderAccountConfiguration configuration,
                                                Uuid commandID) {
    return local_client::accounts::configureAccounts(*client_, std::move(configuration), commandID);
}

Awaitable<CorePendingCommand> LocalProviderAccountsService::login(std::string accountID,
                                                                  Uuid commandID) {
    return local_client::accounts::login(*client_, std::move(accountID), commandID);
}

Awaitable<CorePendingCommand> LocalProviderAccountsService::disconnectAccount(std::string accountID,
                                                                              Uuid commandID) {
    return local_client::accounts::disconnectAccount(*client_, std::move(accountID), commandID);
}

Awaitable<CorePendingCommand> LocalProviderAccountsService::cancelLogin(std::string accountID,
                                                                        Uuid commandID) {
    return local_client::accounts::cancelLogin(*client_, std::move(accountID), commandID);
}

Awaitable<CorePendingCommand> LocalProviderAccountsService::cancelLoginAttempt(
    std::string accountID, std::optional<std::string> loginAttempt, Uuid commandID) {
    return local_client::accounts::cancelLoginAttempt(*client_, std::move(accountID),
                                                      std::move(loginAttempt), commandID);
}

Awaitable<CorePendingCommand>
LocalProviderAccountsService::submitCode(std::string accountID, std::string code, Uuid commandID) {
    return local_client::accounts::submitCode(*client_, std::move(accountID), std::move(code),
                                              commandID);
}

Awaitable<CorePendingCommand>
LocalProviderAccountsService::submitAttemptCode(std::string accountID, std::string code,
                                                std::optional<std::string> loginAttempt,
                                                Uuid commandID) {
    return local_client::accounts::submitAttemptCode(
        *client_, std::move(accountID), std::move(code), std::move(loginAttempt), commandID);
}

Awaitable<CorePendingCommand>
LocalProviderAccountsService::commandReceipt(CorePendingCommand command,
                                             std::uint32_t waitMilliseconds) {
    auto lookup = co_await client_->commandReceipt(std::move(command), waitMilliseconds);
    co_return std::move(lookup.command);
}

Awaitable<std::optional<CorePendingCommand>>
LocalProviderAccountsService::inputReceipt(Uuid commandID) {
    return client_->accountInputReceipt(commandID);
}

} // namespace pelko
