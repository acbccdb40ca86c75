/*
 * Carries account calls to a host client, and supplies fallbacks for services that cannot tell one
 * sign-in attempt from another. A call on the local service first awaits `accountsClient()`, then
 * passes its arguments and the caller's command id to the matching `local_client` function and
 * returns that result. Subclasses therefore differ only in where the client comes from, and a
 * failure to get one ends the call before a request is made. Nothing is kept between calls here
 * except the login kind and, in the last class, the client.
 */
#include "core-client/account_controllers/core_provider_accounts_service.h"

#include "core-client/local_client/local_core_accounts.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"

namespace pelko {

using async::Awaitable;

namespace {

constexpr const char* kUnsupported = "AccountControlsUnsupported";

} // namespace

// A named attempt is refused before anything is sent, because `cancelLogin` takes only an account
// and could stop a different attempt. Naming `a1` throws; an empty attempt goes on to the
// subclass's `cancelLogin`.
Awaitable<CorePendingCommand> CoreProviderAccountsService::cancelLoginAttempt(
    std::string accountID, std::optional<std::string> loginAttempt, Uuid commandID) {
    if (loginAttempt)
        throw LocalCoreError::refused(kUnsupported);
    co_return co_await cancelLogin(std::move(accountID), commandID);
}

// Follows the same rule as the cancellation above. The account comes before the code here, while
// the controller's `submitCode` takes the code first; both are strings, so a swap would still
// compile.
Awaitable<CorePendingCommand>
CoreProviderAccountsService::submitAttemptCode(std::string accountID, std::string code,
                                               std::optional<std::string> loginAttempt,
                                               Uuid commandID) {
    if (loginAttempt)
        throw LocalCoreError::refused(kUnsupported);
    co_return co_await submitCode(std::move(accountID), std::move(code), commandID);
}

Awaitable<CoreProviderAccountsSnapshot> LocalClientAccountsService::readAccounts() {
    // The shared pointer lives in this coroutine's frame, so the client stays alive until the
    // awaited call ends, even if the subclass lets go of it meanwhile. The other calls rely on
    // this too.
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::readAccounts(*client);
}

Awaitable<CoreProviderAccountsSnapshot>
LocalClientAccountsService::refreshAccount(std::string accountID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::refreshAccount(*client, std::move(accountID));
}

Awaitable<CorePendingCommand>
LocalClientAccountsService::configureAccounts(CoreProviderAccountConfiguration configuration,
                                              Uuid commandID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::configureAccounts(*client, std::move(configuration),
                                                                 commandID);
}

Awaitable<CorePendingCommand> LocalClientAccountsService::login(std::string accountID,
                                                                Uuid commandID) {
    auto client = co_await accountsClient();
    // The login kind is fixed at construction and matters only here; cancelling and submitting a
    // code go the same way for both kinds.
    if (login_ == Login::deviceCode)
        co_return co_await local_client::accounts::deviceLogin(*client, std::move(accountID),
                                                               commandID);
    co_return co_await local_client::accounts::login(*client, std::move(accountID), commandID);
}

Awaitable<CorePendingCommand> LocalClientAccountsService::disconnectAccount(std::string accountID,
                                                                            Uuid commandID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::disconnectAccount(*client, std::move(accountID),
                                                                 commandID);
}

Awaitable<CorePendingCommand> LocalClientAccountsService::cancelLogin(std::string accountID,
                                                                      Uuid commandID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::cancelLogin(*client, std::move(accountID),
                                                           commandID);
}

// Replaces the refusing default: the attempt is handed on as it is, and an empty one is not turned
// into a `cancelLogin` call.
Awaitable<CorePendingCommand> LocalClientAccountsService::cancelLoginAttempt(
    std::string accountID, std::optional<std::string> loginAttempt, Uuid commandID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::cancelLoginAttempt(
        *client, std::move(accountID), std::move(loginAttempt), commandID);
}

Awaitable<CorePendingCommand>
LocalClientAccountsService::submitCode(std::string accountID, std::string code, Uuid commandID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::submitCode(*client, std::move(accountID),
                                                          std::move(code), commandID);
}

Awaitable<CorePendingCommand>
LocalClientAccountsService::submitAttemptCode(std::string accountID, std::string code,
                                              std::optional<std::string> loginAttempt,
                                              Uuid commandID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::accounts::submitAttemptCode(
        *client, std::move(accountID), std::move(code), std::move(loginAttempt), commandID);
}

Awaitable<CorePendingCommand>
LocalClientAccountsService::commandReceipt(CorePendingCommand command,
                                           std::uint32_t waitMilliseconds) {
    auto client = co_await accountsClient();
    auto lookup = co_await local_client::sessions::commandReceipt(*client, std::move(command),
                                                                  waitMilliseconds);
    // Only the command is handed back from the lookup. The explicit move is needed because a
    // member of a local is not moved on return by itself.
    co_return std::move(lookup.command);
}

Awaitable<std::optional<CorePendingCommand>>
LocalClientAccountsService::inputReceipt(Uuid commandID) {
    auto client = co_await accountsClient();
    co_return co_await local_client::sessions::accountInputReceipt(*client, commandID);
}

// Hands out another owner of the same client on each call. The client given at construction must
// not be null, since the calls above dereference it unchecked.
Awaitable<std::shared_ptr<LocalCoreClient>> LocalProviderAccountsService::accountsClient() {
    co_return client_;
}

} // namespace pelko
