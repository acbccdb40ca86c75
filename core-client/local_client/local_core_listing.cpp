// The pages of a listing after its first, bounded so a looping host cannot keep the client
// asking and growing, and the one-target commands.

#include "core-client/local_client/local_core_listing.h"

#include "core-client/protocol_error/local_core_error.h"

#include <optional>

namespace pelko::local_client {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

Awaitable<void> followPages(LocalCoreClient& client, const Reply& first, Uuid generation,
                            PageRequest pageRequest, TakePage take) {
    std::optional<std::uint64_t> next = first.response.nextAfter;
    std::uint64_t after = 0;
    std::size_t pages = 1;
    std::size_t bytes = first.body.size();
    while (next) {
        // A cursor that stands still would ask for the same page forever.
        if (*next <= after || pages >= kListingPages)
            throw LocalCoreError::wrongResponse();
        after = *next;
        Reply reply = co_await client.sendHandingOverOwnerProof(pageRequest(after), generation);
        ++pages;
        bytes += reply.body.size();
        if (bytes > kListingBytes)
            throw LocalCoreError::wrongResponse();
        take(reply);
        next = reply.response.nextAfter;
    }
}

Awaitable<CorePendingCommand> sendTargetCommand(LocalCoreClient& client, std::string operation,
                                                CoreSessionTarget target, Uuid commandID,
                                                std::optional<std::string> data,
                                                std::optional<std::string> name) {
    LocalCoreRequest request(std::move(operation), commandID);
    request.target = LocalCoreTarget(target);
    request.data = std::move(data);
    request.name = std::move(name);
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0);
    co_return std::move(receipt.command);
}

} // namespace pelko::local_client
