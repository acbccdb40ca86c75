// Session operations: the host's session list and its saved copy, the stored commands, and the
// three session commands (start, input, control) with the lookup of their receipts.

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/history/overview_storage.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;
namespace analytics = CoreAnalyticsContract;

namespace {

constexpr std::uint32_t kLongestReceiptWait = 3000;

std::string_view controlName(LocalCoreClient::Control control) {
    switch (control) {
    case LocalCoreClient::Control::interrupt:
        return "interrupt";
    case LocalCoreClient::Control::stop:
        return "stop";
    case LocalCoreClient::Control::kill:
        return "kill";
    case LocalCoreClient::Control::resize:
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

// ---- The session list -----------------------------------------------------------------------

Awaitable<std::vector<LocalCoreSession>> LocalCoreClient::listSessions() {
    auto body = [this]() -> Awaitable<std::vector<LocalCoreSession>> {
        Reply reply = co_await sendProvingOwner(LocalCoreRequest("session.list", Uuid::random()));
        if (!reply.response.sessions || !host_)
            throw LocalCoreError::wrongResponse();
        std::vector<LocalCoreSession> sessions = std::move(*reply.response.sessions);
        const CoreIdentity host = *host_;
        for (const auto& session : sessions)
            if (session.target.host != host)
                throw LocalCoreError::wrongResponse();
        // Made in the client's turn, which keeps the last listing's records.
        const auto records = listingRecords(sessions);
        co_await saveRecords(records);
        co_return sessions;
    };
    co_return co_await hop(body);
}

Awaitable<std::vector<LocalCoreSession>> LocalCoreClient::sessionRecords() {
    auto body = [this]() -> Awaitable<std::vector<LocalCoreSession>> {
        std::vector<Bytes> records = co_await database_->run(
            [](storage::CoreConversationDatabase& database) { return database.savedSessions(); });
        std::vector<LocalCoreSession> sessions;
        sessions.reserve(records.size());
        for (const Bytes& record : records)
            sessions.push_back(LocalCoreSession::fromJSON(json::parse(record), {}));
        co_return sessions;
    };
    co_return co_await hop(body);
}

Awaitable<std::vector<CorePendingCommand>> LocalCoreClient::allPendingCommands() {
    auto body = [this]() -> Awaitable<std::vector<CorePendingCommand>> {
        co_return co_await database_->run([](storage::CoreConversationDatabase& database) {
            return database.pendingCommands(std::nullopt);
        });
    };
    co_return co_await hop(body);
}

Awaitable<std::vector<CorePendingCommand>> LocalCoreClient::hostPendingCommands() {
    auto body = [this]() -> Awaitable<std::vector<CorePendingCommand>> {
        if (!host_)
            co_return std::vector<CorePendingCommand>{};
        const CoreIdentity host = *host_;
        co_return co_await database_->run([host](storage::CoreConversationDatabase& database) {
            return database.pendingCommands(host);
        });
    };
    co_return co_await hop(body);
}

// ---- Commands -------------------------------------------------------------------------------

Awaitable<LocalCoreClient::Reply> LocalCoreClient::freshHello() {
    co_return co_await sendHandingOverOwnerProof(LocalCoreRequest("hello", Uuid::random()),
                                                 connectionGeneration_);
}

Awaitable<CorePendingCommand> LocalCoreClient::startSession(SessionStart start, ReservedHook hook) {
    auto body = [this, &start, &hook]() -> Awaitable<CorePendingCommand> {
        // Settings without any field are no settings at all.
        if (start.settings && !anyField(*start.settings))
            start.settings.reset();
        if (start.settings) {
            if (!start.settings->isValid())
                throw LocalCoreError::refused("InvalidProviderSettings");
            const CoreIdentity host = co_await connectOnStrand();
            Reply hello = co_await freshHello();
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
        Receipt receipt = co_await sendReservedOnStrand(std::move(request), total, std::nullopt,
                                                        std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand>
LocalCoreClient::sessionInput(Uuid commandID, CoreSessionTarget target, std::string data,
                              std::optional<std::string> confirm, ReservedHook hook) {
    auto body = [this, &commandID, &target, &data, &confirm,
                 &hook]() -> Awaitable<CorePendingCommand> {
        LocalCoreRequest request("session.input", commandID);
        request.target = LocalCoreTarget(target);
        const std::uint64_t total = data.size();
        request.data = std::move(data);
        request.confirm = std::move(confirm);
        Receipt receipt = co_await sendReservedOnStrand(std::move(request), total, std::nullopt,
                                                        std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::sendControl(Uuid commandID, CoreSessionTarget target,
                                                           Control control, std::uint16_t columns,
                                                           std::uint16_t rows, ReservedHook hook) {
    auto body = [this, &commandID, &target, control, columns, rows,
                 &hook]() -> Awaitable<CorePendingCommand> {
        LocalCoreRequest request("session." + std::string(controlName(control)), commandID);
        request.target = LocalCoreTarget(target);
        if (control == Control::resize) {
            request.columns = columns;
            request.rows = rows;
        }
        Receipt receipt = co_await sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                        std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await hop(body);
}

// ---- Receipts -------------------------------------------------------------------------------

Awaitable<LocalCoreClient::ReceiptLookup>
LocalCoreClient::commandReceipt(CorePendingCommand command, std::uint32_t waitMilliseconds) {
    auto body = [this, &command, waitMilliseconds]() -> Awaitable<ReceiptLookup> {
        if (!socket_)
            co_await connectOnStrand();
        if (!host_ || *host_ != command.host)
            throw LocalCoreError::wrongResponse();
        LocalCoreRequest request("command.receipt", Uuid::random());
        request.commandID = command.id.string();
        request.waitMilliseconds = std::min(waitMilliseconds, kLongestReceiptWait);
        Reply reply = co_await sendHandingOverOwnerProof(request, connectionGeneration_);
        CorePendingCommand next = co_await applyReceipt(reply.response, command);
        if (settled(next.lifecycle.state) && !settled(command.lifecycle.state))
            emitOutcome(analytics::Event::receiptResolved, analytics::Outcome::succeeded,
                        analytics::Provider::unknown, 0, 0);
        const bool found = !(reply.response.state && *reply.response.state == "not_found");
        co_return ReceiptLookup{std::move(next), found};
    };
    co_return co_await hop(body);
}

} // namespace pelko
