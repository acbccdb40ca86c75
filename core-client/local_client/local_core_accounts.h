#pragma once

// The host's provider accounts: the two snapshot reads and the account commands.

#include "core-client/accounts/account_route.h"
#include "core-client/local_client/local_core_client.h"
#include "core/provider_accounts/provider_account_configuration.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::local_client::accounts {

// The two reads are plain requests with the owner-proof resend; every change is a reserved
// command under the caller's command id, its body built by the native account builders.
async::Awaitable<CoreProviderAccountsSnapshot> readAccounts(LocalCoreClient& client);
// Reserves nothing: a fresh command id doubles as the request id.
async::Awaitable<CoreProviderAccountsSnapshot> refreshAccount(LocalCoreClient& client,
                                                              std::string accountID);
async::Awaitable<CorePendingCommand>
configureAccounts(LocalCoreClient& client, CoreProviderAccountConfiguration configuration,
                  Uuid commandID, ReservedHook onReserved = {});
async::Awaitable<CorePendingCommand> login(LocalCoreClient& client, std::string accountID,
                                           Uuid commandID, ReservedHook onReserved = {});
// The sign-in the person finishes on another device with a short code.
async::Awaitable<CorePendingCommand> deviceLogin(LocalCoreClient& client, std::string accountID,
                                                 Uuid commandID, ReservedHook onReserved = {});
// Takes over the sign-in in progress of `fromAccountID`.
async::Awaitable<CorePendingCommand> adoptLogin(LocalCoreClient& client, std::string accountID,
                                                std::string fromAccountID, Uuid commandID);
async::Awaitable<CorePendingCommand> disconnectAccount(LocalCoreClient& client,
                                                       std::string accountID, Uuid commandID);
async::Awaitable<CorePendingCommand> cancelLogin(LocalCoreClient& client, std::string accountID,
                                                 Uuid commandID);
// Without an attempt exactly cancelLogin.
async::Awaitable<CorePendingCommand> cancelLoginAttempt(LocalCoreClient& client,
                                                        std::string accountID,
                                                        std::optional<std::string> loginAttempt,
                                                        Uuid commandID);
// The typed code or key; its digest (codeDigest) leaves the code out, so the client keeps
// nothing derived from it.
async::Awaitable<CorePendingCommand> submitCode(LocalCoreClient& client, std::string accountID,
                                                std::string code, Uuid commandID);
async::Awaitable<CorePendingCommand> submitAttemptCode(LocalCoreClient& client,
                                                       std::string accountID, std::string code,
                                                       std::optional<std::string> loginAttempt,
                                                       Uuid commandID,
                                                       ReservedHook onReserved = {});
Bytes codeDigest(const Uuid& commandID, std::string_view accountID,
                 const std::optional<std::string>& loginAttempt);
// On the strand: refuses with "AccountFailoverUnavailable" unless the hello of the current
// connection offers "account_failover_v1".
void requireAccountFailover(const LocalCoreClient& client);
// "AccountFailoverUnavailable" before anything is sent unless the stored hello offers
// "account_failover_v1".
async::Awaitable<CorePendingCommand> setAutoFailoverQueued(LocalCoreClient& client, bool queued,
                                                           Uuid commandID);
// The host's account choice for a new task of each provider, for `project` when given; a
// reply of another host is wrongResponse, an unreadable one the JSON layer's error.
async::Awaitable<std::vector<CoreAccountRoute>>
accountRoutes(LocalCoreClient& client, std::optional<std::string> project = std::nullopt);

} // namespace pelko::local_client::accounts
