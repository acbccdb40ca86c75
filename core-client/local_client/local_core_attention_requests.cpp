// The host's open attention items above a cursor, and the mark that one of them was handled.

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"

namespace pelko {

using async::Awaitable;

namespace {

// Counts items, not bytes, and is tested before itemsFollow walks the list, so an oversized list
// is refused without looking at its items.
constexpr std::size_t kMostListedAttention = 128;

// Every item of the host, above the cursor, in strictly rising id order.
bool itemsFollow(const std::vector<LocalCoreAttention>& items, const CoreIdentity& host,
                 std::uint64_t after) {
    std::uint64_t previous = after;
    for (const auto& item : items) {
        // Comparing with `<=` refuses duplicates as well as falling ids: after 7, another 7 fails
        // and 9 passes. One item of a different host fails the entire list.
        if (item.target.host != host || item.id <= previous)
            return false;
        previous = item.id;
    }
    return true;
}

} // namespace

Awaitable<std::vector<LocalCoreAttention>> LocalCoreClient::listAttention(std::uint64_t after) {
    // The captures of a coroutine lambda live in the lambda object, so `body` is a named local
    // that stays alive in this frame until the hop below has finished.
    auto body = [this, after]() -> Awaitable<std::vector<LocalCoreAttention>> {
        LocalCoreRequest request("attention.list", Uuid::random());
        request.after = after;
        const CoreIdentity host = co_await connectOnStrand();
        Reply reply = co_await sendHandingOverOwnerProof(request, connectionGeneration_);
        auto& response = reply.response;
        // All the tests run before anything is returned, so the caller gets either the complete
        // checked list or wrongResponse, never a part of it.
        if (!response.after || *response.after != after || !response.attention ||
            response.attention->size() > kMostListedAttention ||
            !itemsFollow(*response.attention, host, after))
            throw LocalCoreError::wrongResponse();
        co_return std::move(*response.attention);
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::markAttentionHandled(LocalCoreAttention attention,
                                                                    Uuid commandID,
                                                                    ReservedHook onReserved) {
    LocalCoreRequest request("attention.handled", commandID);
    request.target = LocalCoreTarget(attention.target);
    request.attentionID = attention.id;
    // The request carries the caller's command id, so whoever chose it can name the same command
    // again later. Only the command is passed on from the receipt.
    auto receipt = co_await sendReservedCommand(std::move(request), 0, std::nullopt, std::nullopt,
                                                std::move(onReserved));
    co_return std::move(receipt.command);
}

} // namespace pelko
