// The host's open attention items above a cursor, its cleared items after one, the mark that
// one of them was handled, and whether that mark reached the host.

#include "core-client/local_client/local_core_attention.h"

#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"

namespace pelko::local_client::attention {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

namespace {

// The limit is inclusive: a reply with 128 items passes the check in listAttention, and one with
// 129 is refused as a whole rather than cut short.
constexpr std::size_t kMostListedAttention = 128;

// Every item of the host, above the cursor, in strictly rising id order.
bool itemsFollow(const std::vector<LocalCoreAttention>& items, const CoreIdentity& host,
                 std::uint64_t after) {
    // Starting from the cursor lets one comparison cover both rules. With `after` 10, ids 11 and
    // 14 pass, a first id of 10 fails, and 11 followed by 11 fails on the second item. An empty
    // list passes.
    std::uint64_t previous = after;
    for (const auto& item : items) {
        if (item.target.host != host || item.id <= previous)
            return false;
        previous = item.id;
    }
    return true;
}

} // namespace

Awaitable<std::vector<LocalCoreAttention>> listAttention(LocalCoreClient& client,
                                                         std::uint64_t after) {
    auto body = [&client, after]() -> Awaitable<std::vector<LocalCoreAttention>> {
        LocalCoreRequest request("attention.list", Uuid::random());
        request.after = after;
        const CoreIdentity host = co_await client.connectOnStrand();
        // The generation is read as soon as the connect returns, with no suspension in between, so
        // it goes with the host that the items are checked against below.
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        auto& response = reply.response;
        // The cursor must come back unchanged, which ties the list to this question. The presence
        // tests stand before the dereferences they guard, so a reply lacking either field is
        // refused without reading it.
        if (!response.after || *response.after != after || !response.attention ||
            response.attention->size() > kMostListedAttention ||
            !itemsFollow(*response.attention, host, after))
            throw LocalCoreError::wrongResponse();
        co_return std::move(*response.attention);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreAttentionClearedPage> attentionCleared(LocalCoreClient& client, std::uint64_t since) {
    auto body = [&client, since]() -> Awaitable<CoreAttentionClearedPage> {
        LocalCoreRequest request("attention.cleared", Uuid::random());
        request.since = since;
        co_await client.connectOnStrand();
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        co_return CoreAttentionClearedPage::fromReply(reply.response.rawBody, since);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> markAttentionHandled(LocalCoreClient& client,
                                                   LocalCoreAttention attention, Uuid commandID,
                                                   LocalCoreClient::ReservedHook onReserved) {
    // The caller's id is used instead of a random one, because attentionHandledDispatched later
    // finds the stored command, or asks the host, by that same id.
    LocalCoreRequest request("attention.handled", commandID);
    request.target = LocalCoreTarget(attention.target);
    request.attentionID = attention.id;
    auto receipt = co_await client.sendReservedCommand(std::move(request), 0, std::nullopt,
                                                       std::nullopt, std::move(onReserved));
    co_return std::move(receipt.command);
}

Awaitable<bool> attentionHandledDispatched(LocalCoreClient& client, Uuid commandID,
                                           CoreSessionTarget target) {
    const CoreIdentity host = co_await client.connect();
    // A target on a host other than the connected one is refused before the database or the host
    // is asked about the command.
    requireResponse(target.host == host);
    auto stored = co_await client.database()->run([&](storage::CoreConversationDatabase& d) {
        return storage::commands::pendingCommand(d, storage::keys::command(commandID));
    });
    if (stored) {
        // The id alone does not prove which command was stored, so its operation, target and host
        // must match too; otherwise the receipt of some other command could answer this question.
        requireResponse(stored->operation == "attention.handled" && stored->target == target &&
                        stored->host == host);
        auto lookup = co_await sessions::commandReceipt(client, std::move(*stored), 0);
        // The state is read from the command the lookup returns, as the stored copy may be older
        // than the receipt.
        co_return lookup.command.lifecycle.state == CoreCommand::State::dispatched;
    }
    // The query travels under a fresh id of its own; the command it asks about goes in
    // `commandID`.
    LocalCoreRequest request("command.receipt", Uuid::random());
    request.commandID = commandID.string();
    Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    auto& response = reply.response;
    // This comes before the checks below, which demand a command id and a target. Any state other
    // than "dispatched" also gives false, so false alone does not mean that the host has never
    // seen the command.
    if (response.state == "not_found")
        co_return false;
    requireResponse(response.commandID == commandID.string() && response.target.has_value());
    requireResponse(response.target->sessionTarget() == target);
    co_return response.state == "dispatched";
}

} // namespace pelko::local_client::attention
