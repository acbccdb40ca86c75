// The host's provider accounts: two snapshot reads and the account commands. The command bodies
// come from the native account builders and go out exactly as built; the snapshot reply is read
// by the native reader against the connected host, the request and the reply's correlation.

#include "core-client/accounts/account_route.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_writer.h"
#include "core/provider_accounts/provider_account_bindings.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;
using Bindings = CoreProviderAccountBindings;

namespace {

constexpr std::string_view kFailoverCapability = "account_failover_v1";

} // namespace

Bytes LocalCoreClient::codeDigest(const Uuid& commandID, std::string_view accountID,
                                  const std::optional<std::string>& loginAttempt) {
    // The code stays out: a digest of it would be an unsalted hash of a secret kept on disk.
    std::string input = "host.accounts.code";
    input.push_back('\0');
    input += commandID.string();
    input.push_back('\0');
    input += accountID;
    if (loginAttempt) {
        input.push_back('\0');
        input += *loginAttempt;
    }
    return CoreDigest::sha256(
        ByteView(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
}

Awaitable<CoreProviderAccountsSnapshot> LocalCoreClient::readSnapshot(LocalCoreRequest request) {
    const CoreIdentity host = co_await connectOnStrand();
    Reply reply = co_await sendHandingOverOwnerProof(request, connectionGeneration_);
    const std::optional<Uuid> id = Uuid::parse(request.id);
    if (!id || !reply.response.rawBody || !reply.response.envelopeCorrelation)
        throw LocalCoreError::wrongResponse();
    co_return Bindings::decodeSnapshot(host.data(), *id, *reply.response.envelopeCorrelation,
                                       *reply.response.rawBody);
}

Awaitable<CoreProviderAccountsSnapshot> LocalCoreClient::readAccounts() {
    auto body = [this]() {
        return readSnapshot(LocalCoreRequest("host.accounts.read", Uuid::random()));
    };
    co_return co_await hop(body);
}

Awaitable<CoreProviderAccountsSnapshot> LocalCoreClient::refreshAccount(std::string accountID) {
    const Uuid id = Uuid::random();
    LocalCoreRequest request("host.accounts.refresh", id);
    request.coreEncodedBody = Bindings::actionCommand(Bindings::Action::refresh, accountID, id);
    auto body = [this, &request]() { return readSnapshot(std::move(request)); };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::sendAccountCommand(LocalCoreRequest request,
                                                                  Bytes body,
                                                                  std::optional<Bytes> digest,
                                                                  ReservedHook onReserved) {
    request.coreEncodedBody = std::move(body);
    Receipt receipt = co_await sendReservedOnStrand(std::move(request), 0, std::move(digest),
                                                    std::nullopt, std::move(onReserved));
    co_return std::move(receipt.command);
}

Awaitable<CorePendingCommand>
LocalCoreClient::configureAccounts(CoreProviderAccountConfiguration configuration, Uuid commandID,
                                   ReservedHook onReserved) {
    Bytes command = Bindings::configureCommand(configuration, commandID);
    auto body = [this, &command, &commandID, &onReserved]() {
        return sendAccountCommand(LocalCoreRequest("host.accounts.configure", commandID),
                                  std::move(command), std::nullopt, std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::login(std::string accountID, Uuid commandID,
                                                     ReservedHook onReserved) {
    Bytes command = Bindings::actionCommand(Bindings::Action::login, accountID, commandID);
    auto body = [this, &command, &commandID, &onReserved]() {
        return sendAccountCommand(LocalCoreRequest("host.accounts.login", commandID),
                                  std::move(command), std::nullopt, std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::deviceLogin(std::string accountID, Uuid commandID,
                                                           ReservedHook onReserved) {
    Bytes command = Bindings::actionCommand(Bindings::Action::deviceLogin, accountID, commandID);
    auto body = [this, &command, &commandID, &onReserved]() {
        return sendAccountCommand(LocalCoreRequest("host.accounts.login", commandID),
                                  std::move(command), std::nullopt, std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand>
LocalCoreClient::adoptLogin(std::string accountID, std::string fromAccountID, Uuid commandID) {
    LocalCoreRequest request("host.accounts.login", commandID);
    request.commandID = commandID.string();
    // The request record has no account keys of its own; they join its encoded object.
    boost::json::object fields = request.toJSON();
    fields["account_id"] = accountID;
    fields["adopt_from"] = fromAccountID;
    Bytes command =
        json::writeBytes(fields, json::WriteOptions::compact().withoutEscapingSlashes());
    auto body = [this, &request, &command]() {
        return sendAccountCommand(std::move(request), std::move(command), std::nullopt, {});
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::disconnectAccount(std::string accountID,
                                                                 Uuid commandID) {
    Bytes command = Bindings::actionCommand(Bindings::Action::disconnect, accountID, commandID);
    auto body = [this, &command, &commandID]() {
        return sendAccountCommand(LocalCoreRequest("host.accounts.disconnect", commandID),
                                  std::move(command), std::nullopt, {});
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::cancelLogin(std::string accountID, Uuid commandID) {
    return cancelLoginAttempt(std::move(accountID), std::nullopt, commandID);
}

Awaitable<CorePendingCommand>
LocalCoreClient::cancelLoginAttempt(std::string accountID, std::optional<std::string> loginAttempt,
                                    Uuid commandID) {
    Bytes command = loginAttempt
                        ? Bindings::cancelLoginCommand(accountID, *loginAttempt, commandID)
                        : Bindings::actionCommand(Bindings::Action::cancel, accountID, commandID);
    auto body = [this, &command, &commandID]() {
        return sendAccountCommand(LocalCoreRequest("host.accounts.cancel", commandID),
                                  std::move(command), std::nullopt, {});
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::submitCode(std::string accountID, std::string code,
                                                          Uuid commandID) {
    return submitAttemptCode(std::move(accountID), std::move(code), std::nullopt, commandID);
}

Awaitable<CorePendingCommand>
LocalCoreClient::submitAttemptCode(std::string accountID, std::string code,
                                   std::optional<std::string> loginAttempt, Uuid commandID,
                                   ReservedHook onReserved) {
    std::optional<std::string_view> attempt;
    if (loginAttempt)
        attempt = *loginAttempt;
    Bytes command = Bindings::codeCommand(code, accountID, attempt, commandID);
    Bytes digest = codeDigest(commandID, accountID, loginAttempt);
    auto body = [this, &command, &commandID, &digest, &onReserved]() {
        return sendAccountCommand(LocalCoreRequest("host.accounts.code", commandID),
                                  std::move(command), std::move(digest), std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::setAutoFailoverQueued(bool queued, Uuid commandID) {
    auto body = [this, queued, &commandID]() -> Awaitable<CorePendingCommand> {
        co_await connectOnStrand();
        const auto* words = hostHello_ ? &hostHello_->capabilities : nullptr;
        if (!words || !*words ||
            std::find((*words)->begin(), (*words)->end(), kFailoverCapability) == (*words)->end())
            throw LocalCoreError::refused("AccountFailoverUnavailable");
        LocalCoreRequest request("host.accounts.configure", commandID);
        request.autoFailoverQueued = queued;
        Receipt receipt =
            co_await sendReservedOnStrand(std::move(request), 0, std::nullopt, std::nullopt, {});
        co_return std::move(receipt.command);
    };
    co_return co_await hop(body);
}

Awaitable<std::vector<CoreAccountRoute>>
LocalCoreClient::accountRoutes(std::optional<std::string> project) {
    const CoreIdentity host = co_await connect();
    LocalCoreRequest request("host.accounts.route", Uuid::random());
    request.project = std::move(project);
    Reply reply = co_await sendProvingOwner(std::move(request));
    const auto& r = reply.response;
    if (!r.host || *r.host != host.text() || !r.rawBody)
        throw LocalCoreError::wrongResponse();
    co_return readAccountRoutes(
        std::string_view(reinterpret_cast<const char*>(r.rawBody->data()), r.rawBody->size()));
}

} // namespace pelko
