// The three session commands (start, input, control) with the lookup of their receipts, and the
// receipts kept in the client database.

#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/async/cancellation.h"

#include <algorithm>

namespace pelko::local_client::sessions {

using async::Awaitable;
using Receipt = LocalCoreClient::Receipt;
using Reply = LocalCoreClient::Reply;
namespace analytics = analytics_contract;

namespace {

constexpr std::uint32_t kLongestReceiptWait = 3000;

std::string_view controlName(Control control) {
    switch (control) {
    case Control::interrupt:
        return "interrupt";
    case Control::stop:
        return "stop";
    case Control::kill:
        return "kill";
    case Control::resize:
        return "resize";
    }
    return "interrupt";
}

bool anyField(const CoreProviderSettings& settings) {
    return settings.model || settings.effort || settings.providerID || settings.variant ||
           settings.permission;
}

bool settled(CoreCommand::State state) {
    return state == CoreCommand::State::dispatched || state == CoreCommand::State::failed;
}

} // namespace

// ---- Commands -------------------------------------------------------------------------------

Awaitable<CorePendingCommand> startSession(LocalCoreClient& client, SessionStart start,
                                           ReservedHook hook) {
    auto body = [&client, &start, &hook]() -> Awaitable<CorePendingCommand> {
        // Settings without any field are no settings at all.
        if (start.settings && !anyField(*start.settings))
            start.settings.reset();
        if (start.settings) {
            if (!start.settings->isValid())
                throw LocalCoreError::refused("InvalidProviderSettings");
            const CoreIdentity host = co_await client.connectOnStrand();
            Reply hello = co_await client.freshHello();
            const auto& words = hello.response.capabilities;
            const bool takesSettings =
                hello.response.host && *hello.response.host == host.text() && words &&
                std::find(words->begin(), words->end(), "provider_settings_v1") != words->end();
            if (!takesSettings)
                throw LocalCoreError::refused("ProviderSettingsUpgradeRequired");
        }
        LocalCoreRequest request("session.start", start.commandID);
        request.executable = start.executable;
        request.project = start.project;
        request.arguments = start.arguments;
        if (start.provider != "terminal")
            request.provider = start.provider;
        request.data = start.data;
        request.settings = start.settings;
        if (start.target)
            request.target = LocalCoreTarget(*start.target);
        if (start.account) {
            request.accountID = start.account->id;
            request.accountPool = start.account->pool;
            request.accountRevision = start.account->revision;
        }
        if (start.practice)
            request.practice = true;
        request.worktree = start.worktree;
        if (start.challenge && start.challenge->challenge) {
            request.challenge = start.challenge->challenge;
            request.confirm = start.challenge->confirmation;
        }
        if (start.startDefaults)
            request.startDefaults = true;
        const std::uint64_t total = start.data ? start.data->size() : 0;
        Receipt receipt = co_await client.sendReservedOnStrand(
            std::move(request), total, std::nullopt, std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> sessionInput(LocalCoreClient& client, Uuid commandID,
                                           CoreSessionTarget target, std::string data,
                                           std::optional<std::string> confirm, ReservedHook hook) {
    auto body = [&client, &commandID, &target, &data, &confirm,
                 &hook]() -> Awaitable<CorePendingCommand> {
        LocalCoreRequest request("session.input", commandID);
        request.target = LocalCoreTarget(target);
        const std::uint64_t total = data.size();
        request.data = std::move(data);
        request.confirm = std::move(confirm);
        Receipt receipt = co_await client.sendReservedOnStrand(
            std::move(request), total, std::nullopt, std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> sendControl(LocalCoreClient& client, Uuid commandID,
                                          CoreSessionTarget target, Control control,
                                          std::uint16_t columns, std::uint16_t rows,
                                          ReservedHook hook) {
    auto body = [&client, &commandID, &target, control, columns, rows,
                 &hook]() -> Awaitable<CorePendingCommand> {
        LocalCoreRequest request("session." + std::string(controlName(control)), commandID);
        request.target = LocalCoreTarget(target);
        if (control == Control::resize) {
            request.columns = columns;
            request.rows = rows;
        }
        Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                               std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> switchPermission(LocalCoreClient& client, std::string mode,
                                               std::optional<CorePermissionChallenge> challenge,
                                               CoreSessionTarget target, Uuid commandID,
                                               ReservedHook hook) {
    auto body = [&]() -> Awaitable<CorePendingCommand> {
        LocalCoreRequest request("session.permission", commandID);
        request.target = LocalCoreTarget(target);
        request.mode = mode;
        // The challenge's own mode is not sent back: "mode" names the one switched to.
        if (challenge) {
            request.challenge = challenge->challenge;
            request.confirm = challenge->phrase;
        }
        Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                               std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

// ---- Receipts -------------------------------------------------------------------------------

Awaitable<ReceiptLookup> commandReceipt(LocalCoreClient& client, CorePendingCommand command,
                                        std::uint32_t waitMilliseconds) {
    auto body = [&client, &command, waitMilliseconds]() -> Awaitable<ReceiptLookup> {
        if (!client.connection())
            co_await client.connectOnStrand();
        const auto& host = client.connectedHost();
        if (!host || *host != command.host)
            throw LocalCoreError::wrongResponse();
        LocalCoreRequest request("command.receipt", Uuid::random());
        request.commandID = command.id.string();
        request.waitMilliseconds = std::min(waitMilliseconds, kLongestReceiptWait);
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        CorePendingCommand next = co_await client.applyReceipt(reply.response, command);
        if (settled(next.lifecycle.state) && !settled(command.lifecycle.state))
            client.emitOutcome(analytics::Event::receiptResolved, analytics::Outcome::succeeded,
                               analytics::Provider::unknown, 0, 0);
        const bool found = !(reply.response.state && *reply.response.state == "not_found");
        co_return ReceiptLookup{std::move(next), found};
    };
    co_return co_await client.onStrand(body);
}

// ---- Receipts in the client database --------------------------------------------------------

Awaitable<std::optional<CorePendingCommand>>
accountInputReceipt(LocalCoreClient& client, Uuid id, std::optional<CoreIdentity> expectedHost) {
    auto body = [&client, id, expectedHost]() -> Awaitable<std::optional<CorePendingCommand>> {
        const std::optional<CoreIdentity> host =
            expectedHost ? expectedHost : client.connectedHost();
        // Asked for the connected host's command, another host's is none; a caller that names
        // the host it expects is told of the mismatch.
        const bool mismatchIsNone = !expectedHost;
        auto read =
            [id, host, mismatchIsNone](
                storage::CoreConversationDatabase& database) -> std::optional<CorePendingCommand> {
            auto command = storage::commands::pendingCommand(database, storage::keys::command(id));
            if (command && host && command->host != *host) {
                if (mismatchIsNone)
                    return std::nullopt;
                throw storage::CoreDatabaseError(storage::CoreDatabaseErrorCase::identityMismatch);
            }
            return command;
        };
        co_return co_await client.database()->run(read);
    };
    co_return co_await client.onStrand(body);
}

// Both lookups are awaited directly, through no hop: a cancellation that Asio reports at one of
// their own awaits reaches the caller as pelko::Cancelled.
Awaitable<storage::CoreReceiptPage> receiptPage(LocalCoreClient& client,
                                                storage::CoreReceiptQuery query,
                                                storage::CoreReceiptCursor cursor) {
    try {
        const auto& database = client.database();
        co_await storage::receipts::prepareReceiptIndex(*database, query.scope.scopeHost());
        co_await async::throwIfCancelled();
        auto read = [&query, &cursor](storage::CoreConversationDatabase& database) {
            return storage::receipts::receiptPage(database, query, cursor);
        };
        co_return co_await database->run(read);
    } catch (...) {
        async::rethrowNormalized(std::current_exception());
    }
}

Awaitable<bool> hasUnresolvedReceipts(LocalCoreClient& client, storage::CoreReceiptQuery query) {
    try {
        const auto& database = client.database();
        co_await storage::receipts::prepareReceiptIndex(*database, query.scope.scopeHost());
        co_await async::throwIfCancelled();
        auto read = [&query](storage::CoreConversationDatabase& database) {
            return storage::receipts::containsReceipt(database, query);
        };
        co_return co_await database->run(read);
    } catch (...) {
        async::rethrowNormalized(std::current_exception());
    }
}

} // namespace pelko::local_client::sessions
