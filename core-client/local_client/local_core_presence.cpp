// Presence reports and opened attention items: plain requests under fresh ids.

#include "core-client/local_client/local_core_presence.h"

#include "core/json/json_reader.h"

namespace pelko::local_client::presence {

using async::Awaitable;

// Sends a presence report or an opened attention item as a single request under a random id. The
// presence answer is parsed from the reply's body, so malformed JSON surfaces as the parser's
// error, while for an attention item nothing in the reply is examined.
Awaitable<CorePresenceAnswer> reportPresence(LocalCoreClient& client, CorePresenceReport report) {
    LocalCoreRequest request("presence.report", Uuid::random());
    request.presence = std::move(report);
    LocalCoreClient::Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    co_return CorePresenceAnswer::fromJSON(json::parse(reply.body));
}

Awaitable<void> openedAttention(LocalCoreClient& client, std::uint64_t attentionID) {
    LocalCoreRequest request("attention.opened", Uuid::random());
    request.attentionID = attentionID;
    co_await client.sendReadingOwnerProof(std::move(request));
}

} // namespace pelko::local_client::presence
