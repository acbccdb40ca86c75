// The setup service as the accounts controller's service: every call goes over the one kept
// client, opened as every other operation of the service opens it.

#include "core-client/local_client/local_core_accounts.h"
#include "host-installation/setup/host_setup_service.h"

namespace pelko {

using async::Awaitable;
using Accounts = LocalProviderAccountsService;

// The accounts object passed to the lambda works over the client from openClient, through the
// accountsClient override. An accounts call may therefore open or reconnect that client first, and
// can fail with its connection errors.
Awaitable<CoreProviderAccountsSnapshot> HostSetupService::readAccounts() {
    return withAccounts([](Accounts& accounts) { return accounts.readAccounts(); });
}

Awaitable<CoreProviderAccountsSnapshot> HostSetupService::refreshAccount(std::string accountID) {
    // This function is not a coroutine, so its parameters are gone once it returns the awaitable.
    // The ID is moved into the lambda for that reason; a reference capture would dangle, here and
    // in the methods below.
    return withAccounts([accountID = std::move(accountID)](Accounts& accounts) {
        return accounts.refreshAccount(accountID);
    });
}

Awaitable<CorePendingCommand>
HostSetupService::configureAccounts(CoreProviderAccountConfiguration configuration,
                                    Uuid commandID) {
    // The command ID comes from the caller and is passed on unchanged, so the caller can later ask
    // inputReceipt about the same ID.
    return withAccounts([configuration = std::move(configuration), commandID](Accounts& accounts) {
        return accounts.configureAccounts(configuration, commandID);
    });
}

// The setup application signs accounts in with the device code: the person finishes the sign-in
// in a browser anywhere, and nothing is typed back into this Mac unless the host asks for it.
Awaitable<CorePendingCommand> HostSetupService::login(std::string accountID, Uuid commandID) {
    // Calls deviceLogin directly instead of going through withAccounts, so the device code is used
    // whatever login choice the base class holds.
    auto body = [this, accountID = std::move(accountID),
                 commandID]() -> Awaitable<CorePendingCommand> {
        std::shared_ptr<LocalCoreClient> opened = co_await openClient();
        co_return co_await local_client::accounts::deviceLogin(*opened, accountID, commandID);
    };
    return hop(body);
}

Awaitable<CorePendingCommand> HostSetupService::disconnectAccount(std::string accountID,
                                                                  Uuid commandID) {
    // Acts on one account; unlike disconnect, it does not drop the kept client.
    return withAccounts([accountID = std::move(accountID), commandID](Accounts& accounts) {
        return accounts.disconnectAccount(accountID, commandID);
    });
}

Awaitable<CorePendingCommand> HostSetupService::cancelLogin(std::string accountID, Uuid commandID) {
    return withAccounts([accountID = std::move(accountID), commandID](Accounts& accounts) {
        return accounts.cancelLogin(accountID, commandID);
    });
}

Awaitable<CorePendingCommand>
HostSetupService::cancelLoginAttempt(std::string accountID, std::optional<std::string> loginAttempt,
                                     Uuid commandID) {
    // An empty loginAttempt is passed on as it is and is not turned into a cancelLogin call.
    return withAccounts([accountID = std::move(accountID), loginAttempt = std::move(loginAttempt),
                         commandID](Accounts& accounts) {
        return accounts.cancelLoginAttempt(accountID, loginAttempt, commandID);
    });
}

Awaitable<CorePendingCommand> HostSetupService::submitCode(std::string accountID, std::string code,
                                                           Uuid commandID) {
    // The account ID and the code are both strings, so the compiler would not notice if they were
    // swapped.
    return withAccounts(
        [accountID = std::move(accountID), code = std::move(code), commandID](Accounts& accounts) {
            return accounts.submitCode(accountID, code, commandID);
        });
}

Awaitable<CorePendingCommand>
HostSetupService::submitAttemptCode(std::string accountID, std::string code,
                                    std::optional<std::string> loginAttempt, Uuid commandID) {
    // The code comes before the attempt in this argument list, and the attempt may be empty.
    return withAccounts([accountID = std::move(accountID), code = std::move(code),
                         loginAttempt = std::move(loginAttempt), commandID](Accounts& accounts) {
        return accounts.submitAttemptCode(accountID, code, loginAttempt, commandID);
    });
}

Awaitable<CorePendingCommand> HostSetupService::commandReceipt(CorePendingCommand command,
                                                               std::uint32_t waitMilliseconds) {
    // The caller chooses the wait here, while check uses the fixed kReceiptWaitMilliseconds.
    return withAccounts([command = std::move(command), waitMilliseconds](Accounts& accounts) {
        return accounts.commandReceipt(command, waitMilliseconds);
    });
}

// Needs only the ID, not the pending command, and the result may be empty, which callers have to
// handle.
Awaitable<std::optional<CorePendingCommand>> HostSetupService::inputReceipt(Uuid commandID) {
    return withAccounts(
        [commandID](Accounts& accounts) { return accounts.inputReceipt(commandID); });
}

} // namespace pelko
