// The attachment reads: the host's status of one attachment and the receipt of one of its
// commands. Neither saves anything but the receipt's command row.

#include "core-client/attachments/asset_host_status.h"
#include "core-client/local_client/local_core_assets.h"
#include "core-client/protocol_error/local_core_error.h"

namespace pelko::local_client::assets {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

namespace {

// One read with the owner-proof hand-over; without a prompt the refusal is the plain
// "OwnerProofRequired" and nothing is sent again.
Awaitable<Reply> sendReading(LocalCoreClient& client, const LocalCoreRequest& request) {
    co_return co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
}

} // namespace

Awaitable<CoreAssetHostStatus> assetStatus(LocalCoreClient& client, CoreIdentity assetID,
                                           CoreSessionTarget target) {
    auto body = [&client, &assetID, &target]() -> Awaitable<CoreAssetHostStatus> {
        LocalCoreRequest request("asset.status", Uuid::random());
        request.target = LocalCoreTarget(target);
        request.assetID = assetID.text();
        Reply reply = co_await sendReading(client, request);
        co_return asset_replies::hostStatus(reply.response, assetID, target);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<AssetReceipt> assetCommandReceipt(LocalCoreClient& client, CorePendingCommand command,
                                            std::uint32_t waitMilliseconds) {
    auto body = [&client, &command, waitMilliseconds]() -> Awaitable<AssetReceipt> {
        if (!client.connection())
            (void)co_await client.connectOnStrand();
        const auto& host = client.connectedHost();
        if (!host || *host != command.host || !command.target)
            throw LocalCoreError::wrongResponse();
        LocalCoreRequest request("command.receipt", Uuid::random());
        request.commandID = command.id.string();
        request.waitMilliseconds = waitMilliseconds;
        Reply reply = co_await sendReading(client, request);
        CorePendingCommand next = co_await client.applyReceipt(reply.response, command);
        auto status = asset_replies::receiptStatus(reply.response, *command.target);
        co_return AssetReceipt{std::move(next), std::move(status)};
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::assets
