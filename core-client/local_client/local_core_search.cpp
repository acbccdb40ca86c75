// The search through the conversations of the host's sessions.

#include "core-client/local_client/local_core_search.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

#include <algorithm>

namespace pelko::local_client::search {

using async::Awaitable;

// Sends one search request and returns its page only if the reply and each hit belong to the host
// the client knows. The reply's host is compared before the body is parsed into a page, and a
// single hit of another host fails the whole page instead of being dropped.
Awaitable<CoreSearchPage> searchHost(LocalCoreClient& client, std::string query,
                                     std::optional<std::string> provider,
                                     std::optional<std::string> project, std::int64_t limit,
                                     std::uint64_t after) {
    LocalCoreRequest request("host.search", Uuid::random());
    request.data = std::move(query);
    request.provider = std::move(provider);
    request.project = std::move(project);
    // Clamped while still signed, because a negative limit cast first would become a huge number:
    // -5 is sent as 1, and 200 as 50.
    request.length = static_cast<std::uint64_t>(std::clamp<std::int64_t>(limit, 1, 50));
    request.after = after;
    LocalCoreClient::Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    // Counted as soon as a reply is here, whatever its checks find.
    client.recordSend();
    const std::optional<CoreIdentity> host = co_await client.knownHost();
    if (!host || !reply.response.host || *reply.response.host != host->text())
        throw LocalCoreError::wrongResponse();
    CoreSearchPage page = CoreSearchPage::fromJSON(json::parse(reply.body));
    for (const auto& hit : page.hits) {
        if (hit.target.host != *host)
            throw LocalCoreError::wrongResponse();
    }
    co_return page;
}

} // namespace pelko::local_client::search
