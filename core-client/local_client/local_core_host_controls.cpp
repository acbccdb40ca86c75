// The computer's status and controls, and the search through its sessions' conversations.

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

namespace {

void requireHost(const std::optional<std::string>& reported,
                 const std::optional<CoreIdentity>& host) {
    if (!host || !reported || *reported != host->text())
        throw LocalCoreError::wrongResponse();
}

} // namespace

Awaitable<LocalCoreClient::Reply> LocalCoreClient::sendReadingOwnerProof(LocalCoreRequest request) {
    auto body = [this, &request]() {
        return sendHandingOverOwnerProof(request, connectionGeneration_);
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::sendHostCommand(LocalCoreRequest request,
                                                               ReservedHook onReserved) {
    Receipt receipt = co_await sendReservedCommand(std::move(request), 0, std::nullopt,
                                                   std::nullopt, std::move(onReserved));
    co_return std::move(receipt.command);
}

Awaitable<CoreComputerStatus> LocalCoreClient::hostStatus() {
    Reply reply = co_await sendReadingOwnerProof(LocalCoreRequest("host.status", Uuid::random()));
    auto held = [this]() -> Awaitable<std::optional<CoreIdentity>> { co_return host_; };
    requireHost(reply.response.host, co_await hop(held));
    co_return CoreComputerStatus::fromJSON(json::parse(reply.body));
}

Awaitable<CorePendingCommand> LocalCoreClient::renameHost(std::string name, Uuid commandID,
                                                          ReservedHook onReserved) {
    LocalCoreRequest request("host.rename", commandID);
    request.name = std::move(name);
    co_return co_await sendHostCommand(std::move(request), std::move(onReserved));
}

Awaitable<CorePendingCommand> LocalCoreClient::setHostPaused(bool paused, Uuid commandID,
                                                             ReservedHook onReserved) {
    LocalCoreRequest request("host.pause", commandID);
    request.paused = paused;
    co_return co_await sendHostCommand(std::move(request), std::move(onReserved));
}

Awaitable<CorePendingCommand>
LocalCoreClient::approveRepositoryHooks(std::string project, std::string data, Uuid commandID) {
    LocalCoreRequest request("repo.approve_hooks", commandID);
    request.project = std::move(project);
    request.data = std::move(data);
    co_return co_await sendHostCommand(std::move(request), {});
}

Awaitable<CoreSearchPage> LocalCoreClient::searchHost(std::string query,
                                                      std::optional<std::string> provider,
                                                      std::optional<std::string> project,
                                                      std::int64_t limit, std::uint64_t after) {
    LocalCoreRequest request("host.search", Uuid::random());
    request.data = std::move(query);
    request.provider = std::move(provider);
    request.project = std::move(project);
    request.length = static_cast<std::uint64_t>(std::clamp<std::int64_t>(limit, 1, 50));
    request.after = after;
    Reply reply = co_await sendReadingOwnerProof(std::move(request));
    // Counted as soon as a reply is here, whatever its checks find.
    recordSend();
    auto held = [this]() -> Awaitable<std::optional<CoreIdentity>> { co_return host_; };
    const std::optional<CoreIdentity> host = co_await hop(held);
    requireHost(reply.response.host, host);
    CoreSearchPage page = CoreSearchPage::fromJSON(json::parse(reply.body));
    for (const auto& hit : page.hits) {
        if (hit.target.host != *host)
            throw LocalCoreError::wrongResponse();
    }
    co_return page;
}

} // namespace pelko
