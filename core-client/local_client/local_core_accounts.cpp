// The host's provider accounts: two snapshot reads and the account commands. The command bodies
// come from the native account builders and go out exactly as built; the snapshot reply is read
// by the native reader against the connected host, the request and the reply's correlation.

#include "core-client/local_client/local_core_accounts.h"

#include "core-client/accounts/account_route.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_writer.h"
#include "core/provider_accounts/provider_account_bindings.h"

#include <algorithm>

namespace pelko::local_client::accounts {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;
using Receipt = LocalCoreClient::Receipt;
using Bindings = CoreProviderAccountBindings;

namespace {

constexpr std::string_view kFailoverCapability = "account_failover_v1";

} // namespace

// Needs a client that has already connected, because the answer is read from the host's hello. A
// missing hello, a hello without capabilities and a list without the exact word all end in the
// same refusal.
void requireAccountFailover(const LocalCoreClient& client) {
    const auto& hello = client.hostHello();
    const auto* words = hello && hello->capabilities ? &*hello->capabilities : nullptr;
    if (!words || std::find(words->begin(), words->end(), kFailoverCapability) == words->end())
        throw LocalCoreError::refused("AccountFailoverUnavailable");
}

// The digest names the command, the account and, when given, the login attempt. Its input for
// account "a" and attempt "x" is the label, the command id, "a" and "x", with one zero byte
// between neighbours.
Bytes codeDigest(const Uuid& commandID, std::string_view accountID,
                 const std::optional<std::string>& loginAttempt) {
    // The code stays out: a digest of it would be an unsalted hash of a secret kept on disk.
    std::string input = "host.accounts.code";
    // The zero bytes keep neighbouring fields apart: without them account "ab" with attempt "c"
    // would hash the same as account "a" with attempt "bc".
    input.push_back('\0');
    input += commandID.string();
    input.push_back('\0');
    input += accountID;
    // No attempt adds nothing, while an empty attempt still adds its separator, so the two give
    // different digests.
    if (loginAttempt) {
        input.push_back('\0');
        input += *loginAttempt;
    }
    return CoreDigest::sha256(
        ByteView(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
}

namespace {

// Shared by both snapshot reads, and started by them through onStrand. It connects first, because
// the host identity that comes back is what the reply is decoded against.
Awaitable<CoreProviderAccountsSnapshot> readSnapshot(LocalCoreClient& client,
                                                     LocalCoreRequest request) {
    const CoreIdentity host = co_await client.connectOnStrand();
    // The generation is read only after connecting. The request is passed without a move because
    // its id is still needed below.
    Reply reply = co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
    const std::optional<Uuid> id = Uuid::parse(request.id);
    // Decoding needs all three, and the optionals are dereferenced right after, so a reply that
    // lacks the raw body or the correlation is rejected here.
    if (!id || !reply.response.rawBody || !reply.response.envelopeCorrelation)
        throw LocalCoreError::wrongResponse();
    co_return Bindings::decodeSnapshot(host.data(), *id, *reply.response.envelopeCorrelation,
                                       *reply.response.rawBody);
}

} // namespace

Awaitable<CoreProviderAccountsSnapshot> readAccounts(LocalCoreClient& client) {
    auto body = [&client]() {
        return readSnapshot(client, LocalCoreRequest("host.accounts.read", Uuid::random()));
    };
    co_return co_await client.onStrand(body);
}

// Sends a command body built by the native builder but gets a snapshot back, so it goes the way of
// readAccounts and reserves no receipt.
Awaitable<CoreProviderAccountsSnapshot> refreshAccount(LocalCoreClient& client,
                                                       std::string accountID) {
    const Uuid id = Uuid::random();
    LocalCoreRequest request("host.accounts.refresh", id);
    // The body carries the same id as the request. readSnapshot later parses that id from the
    // request and decodes the reply with it, so the two must not differ.
    request.coreEncodedBody = Bindings::actionCommand(Bindings::Action::refresh, accountID, id);
    // The request is moved out when the lambda runs, so the lambda is good for one run only.
    auto body = [&client, &request]() { return readSnapshot(client, std::move(request)); };
    co_return co_await client.onStrand(body);
}

namespace {

// The common end of the commands with a ready-made body: the request brings the method and the
// command id, and the body is attached as it stands. Only submitAttemptCode passes a digest; the
// others pass nullopt.
Awaitable<CorePendingCommand> sendAccountCommand(LocalCoreClient& client, LocalCoreRequest request,
                                                 Bytes body, std::optional<Bytes> digest,
                                                 ReservedHook onReserved) {
    request.coreEncodedBody = std::move(body);
    Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::move(digest),
                                                           std::nullopt, std::move(onReserved));
    // A member of a local is not moved implicitly on return, so without std::move the command
    // would be copied.
    co_return std::move(receipt.command);
}

} // namespace

// The pattern of the commands below: the body is built before the strand is entered, so a builder
// that throws does so before anything is sent. The client is held by reference, so it must outlive
// the returned awaitable.
Awaitable<CorePendingCommand> configureAccounts(LocalCoreClient& client,
                                                CoreProviderAccountConfiguration configuration,
                                                Uuid commandID, ReservedHook onReserved) {
    Bytes command = Bindings::configureCommand(configuration, commandID);
    // The captures refer to this coroutine's own parameters and locals, which live in its frame
    // until the co_await is done. Running the lambda moves command and onReserved out, so it must
    // run at most once.
    auto body = [&client, &command, &commandID, &onReserved]() {
        return sendAccountCommand(client, LocalCoreRequest("host.accounts.configure", commandID),
                                  std::move(command), std::nullopt, std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> login(LocalCoreClient& client, std::string accountID, Uuid commandID,
                                    ReservedHook onReserved) {
    Bytes command = Bindings::actionCommand(Bindings::Action::login, accountID, commandID);
    auto body = [&client, &command, &commandID, &onReserved]() {
        return sendAccountCommand(client, LocalCoreRequest("host.accounts.login", commandID),
                                  std::move(command), std::nullopt, std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

// Uses the same method as login, "host.accounts.login"; only the action inside the encoded body
// tells the two apart.
Awaitable<CorePendingCommand> deviceLogin(LocalCoreClient& client, std::string accountID,
                                          Uuid commandID, ReservedHook onReserved) {
    Bytes command = Bindings::actionCommand(Bindings::Action::deviceLogin, accountID, commandID);
    auto body = [&client, &command, &commandID, &onReserved]() {
        return sendAccountCommand(client, LocalCoreRequest("host.accounts.login", commandID),
                                  std::move(command), std::nullopt, std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> adoptLogin(LocalCoreClient& client, std::string accountID,
                                         std::string fromAccountID, Uuid commandID) {
    // No native builder: the body is the request record itself, whose id is the command id.
    LocalCoreRequest request("host.accounts.login", commandID);
    request.accountID = std::move(accountID);
    request.adoptFrom = std::move(fromAccountID);
    // Both account fields must be set before this line, since the body is a snapshot of the
    // request's JSON at this point. A slash in an account id stays "/" and is not written as "\/".
    Bytes command =
        json::writeBytes(request.toJSON(), json::WriteOptions::compact().withoutEscapingSlashes());
    auto body = [&client, &request, &command]() {
        return sendAccountCommand(client, std::move(request), std::move(command), std::nullopt, {});
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> disconnectAccount(LocalCoreClient& client, std::string accountID,
                                                Uuid commandID) {
    Bytes command = Bindings::actionCommand(Bindings::Action::disconnect, accountID, commandID);
    auto body = [&client, &command, &commandID]() {
        return sendAccountCommand(client, LocalCoreRequest("host.accounts.disconnect", commandID),
                                  std::move(command), std::nullopt, {});
    };
    co_return co_await client.onStrand(body);
}

// Not a coroutine itself: it returns the awaitable of cancelLoginAttempt, which takes its
// arguments by value, so nothing refers to this call's parameters once it has returned.
Awaitable<CorePendingCommand> cancelLogin(LocalCoreClient& client, std::string accountID,
                                          Uuid commandID) {
    return cancelLoginAttempt(client, std::move(accountID), std::nullopt, commandID);
}

Awaitable<CorePendingCommand> cancelLoginAttempt(LocalCoreClient& client, std::string accountID,
                                                 std::optional<std::string> loginAttempt,
                                                 Uuid commandID) {
    // The choice hangs on whether an attempt is given, not on its text: an empty string still
    // takes the first branch and is sent as an attempt.
    Bytes command = loginAttempt
                        ? Bindings::cancelLoginCommand(accountID, *loginAttempt, commandID)
                        : Bindings::actionCommand(Bindings::Action::cancel, accountID, commandID);
    auto body = [&client, &command, &commandID]() {
        return sendAccountCommand(client, LocalCoreRequest("host.accounts.cancel", commandID),
                                  std::move(command), std::nullopt, {});
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> submitCode(LocalCoreClient& client, std::string accountID,
                                         std::string code, Uuid commandID) {
    return submitAttemptCode(client, std::move(accountID), std::move(code), std::nullopt,
                             commandID);
}

// The code goes into the command body only. The receipt gets the digest from codeDigest, made of
// the command id, the account and the attempt.
Awaitable<CorePendingCommand> submitAttemptCode(LocalCoreClient& client, std::string accountID,
                                                std::string code,
                                                std::optional<std::string> loginAttempt,
                                                Uuid commandID, ReservedHook onReserved) {
    // This view borrows from loginAttempt, which must stay unchanged until codeCommand has built
    // the body.
    std::optional<std::string_view> attempt;
    if (loginAttempt)
        attempt = *loginAttempt;
    Bytes command = Bindings::codeCommand(code, accountID, attempt, commandID);
    Bytes digest = codeDigest(commandID, accountID, loginAttempt);
    auto body = [&client, &command, &commandID, &digest, &onReserved]() {
        return sendAccountCommand(client, LocalCoreRequest("host.accounts.code", commandID),
                                  std::move(command), std::move(digest), std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

// Has no encoded body: the flag is set as a field of the request, which goes straight to
// sendReservedOnStrand.
Awaitable<CorePendingCommand> setAutoFailoverQueued(LocalCoreClient& client, bool queued,
                                                    Uuid commandID) {
    // Unlike the lambdas above, this one is a coroutine and reads its captures after suspending,
    // so the closure must live until it finishes. The named local keeps it in the outer frame.
    auto body = [&client, queued, &commandID]() -> Awaitable<CorePendingCommand> {
        // Connecting comes first because requireAccountFailover reads the hello, and the check
        // comes before the send, so a host without the capability is refused before a command is
        // reserved.
        co_await client.connectOnStrand();
        requireAccountFailover(client);
        LocalCoreRequest request("host.accounts.configure", commandID);
        request.autoFailoverQueued = queued;
        Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                               std::nullopt, {});
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

// Goes through connect() and sendReadingOwnerProof without entering onStrand here, and leaves the
// project key empty when no project is given.
Awaitable<std::vector<CoreAccountRoute>> accountRoutes(LocalCoreClient& client,
                                                       std::optional<std::string> project) {
    const CoreIdentity host = co_await client.connect();
    LocalCoreRequest request("host.accounts.route", Uuid::random());
    request.project = std::move(project);
    // One send, the owner's proof handed over once when the host asks for it; any other failure
    // is the caller's, who decides whether to read again.
    Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    const auto& r = reply.response;
    // The reply must name the very host that was connected. One that names no host, names another
    // or has no raw body is rejected before its routes are parsed.
    if (!r.host || *r.host != host.text() || !r.rawBody)
        throw LocalCoreError::wrongResponse();
    // The view only borrows the raw bytes; reply keeps them alive in this frame while they are
    // read.
    co_return readAccountRoutes(
        std::string_view(reinterpret_cast<const char*>(r.rawBody->data()), r.rawBody->size()));
}

} // namespace pelko::local_client::accounts
