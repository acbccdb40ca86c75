// Overview pages of a host (sessions and attention items under the host's revision) and the
// refresh of one session's saved record.

#include "core-client/local_client/local_core_overview_pages.h"

#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"

#include <set>

namespace pelko::local_client::overview_pages {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

namespace {

// Reads pages of the host's sessions and attention items, and rebuilds one session from its status
// reply. Both page reads connect, send a request built by `pageRequest`, check the shared keys and
// then the items, and fill the page last. A check that fails in `require` ends the read with
// `wrongResponse`. A checked session page and a rebuilt session are written to the client's
// storage before they are returned; attention items are not written here.
constexpr std::size_t kMostPageItems = 128;

void require(bool holds) {
    if (!holds)
        throw LocalCoreError::wrongResponse();
}

// The keys every overview page answers with; returns the page's revision.
std::uint64_t checkPageKeys(const LocalCoreResponse& response, const CoreIdentity& host,
                            std::uint64_t after, std::uint64_t revision) {
    // An absent host compares unequal to the text, so it fails like a different one.
    require(response.host == host.text());
    require(response.after == after);
    // A revision of 0 is refused because in a request 0 means any: passed back for the next page,
    // it would no longer hold the listing to one revision.
    require(response.overviewRevision && *response.overviewRevision != 0);
    // Asked with 0, an answer of 7 is accepted and returned; asked with 7, an answer of 8 fails,
    // so the pages of two revisions cannot be mixed.
    require(revision == 0 || *response.overviewRevision == revision);
    return *response.overviewRevision;
}

LocalCoreRequest pageRequest(const char* operation, std::uint64_t after, std::uint64_t revision) {
    LocalCoreRequest request(operation, Uuid::random());
    request.after = after;
    request.overviewRevision = revision;
    return request;
}

} // namespace

Awaitable<CoreOverviewPage<LocalCoreSession>>
sessionOverviewPage(LocalCoreClient& client, std::uint64_t after, std::uint64_t revision) {
    const CoreIdentity host = co_await client.connect();
    Reply reply = co_await client.sendProvingOwner(pageRequest("session.list", after, revision));
    auto& response = reply.response;
    CoreOverviewPage<LocalCoreSession> page;
    page.revision = checkPageKeys(response, host, after, revision);
    // The list must be present but may be empty, and 128 entries still pass.
    require(response.sessions && response.sessions->size() <= kMostPageItems);
    std::set<CoreSessionTarget> targets;
    // A target that appears twice on the page makes the insertion fail and refuses the page.
    for (const auto& session : *response.sessions)
        require(session.target.host == host && targets.insert(session.target).second);
    // The cursor only has to lie beyond `after`. An empty page that names a next one is refused,
    // as following it would bring no entries.
    if (response.nextAfter)
        require(*response.nextAfter > after && !response.sessions->empty());
    // Comes after the last check, so a refused page is not saved, and before the move below, which
    // takes the sessions out of the reply.
    co_await saved_sessions::saveListedSessions(client, *response.sessions);
    page.host = host;
    page.after = after;
    page.nextAfter = response.nextAfter;
    page.items = std::move(*response.sessions);
    page.hostName = overviewHostName(reply.body);
    co_return page;
}

Awaitable<CoreOverviewPage<LocalCoreAttention>>
attentionOverviewPage(LocalCoreClient& client, std::uint64_t after, std::uint64_t revision) {
    const CoreIdentity host = co_await client.connect();
    Reply reply = co_await client.sendProvingOwner(pageRequest("attention.list", after, revision));
    auto& response = reply.response;
    CoreOverviewPage<LocalCoreAttention> page;
    page.revision = checkPageKeys(response, host, after, revision);
    require(response.attention && response.attention->size() <= kMostPageItems);
    // Starting from `after` makes one comparison cover order, duplicates and items before the
    // page. With `after` 10, ids 11, 14, 20 pass and leave 20 here; a first id of 10 or a second
    // 11 fails.
    std::uint64_t previous = after;
    for (const auto& item : *response.attention) {
        require(item.target.host == host && item.id > previous);
        previous = item.id;
    }
    // The next page starts after this page's last item.
    if (response.nextAfter)
        require(!response.attention->empty() && *response.nextAfter == previous);
    page.host = host;
    page.after = after;
    page.nextAfter = response.nextAfter;
    page.items = std::move(*response.attention);
    page.hostName = overviewHostName(reply.body);
    co_return page;
}

Awaitable<LocalCoreSession> sessionStatusSummary(LocalCoreClient& client,
                                                 CoreSessionTarget target) {
    LocalCoreRequest request("session.status", Uuid::random());
    request.target = LocalCoreTarget(target);
    Reply reply = co_await client.sendProvingOwner(std::move(request));
    auto& response = reply.response;
    require(response.target.has_value());
    require(response.target->sessionTarget() == target);
    require(response.provider && response.project && response.state && response.cursor);
    // The account fields are read from the raw body, separately from the decoded response.
    const auto account = LocalCoreStatusAccount::fromBody(reply.body);
    LocalCoreSession session;
    session.target = target;
    session.provider = *response.provider;
    session.project = *response.project;
    session.state = *response.state;
    session.cursor = *response.cursor;
    session.agentState = response.agentState;
    session.label = response.label;
    session.providerSessionID = response.providerSessionID;
    session.permissionMode = response.permissionMode;
    // An absent flag is taken as false, and an absent queue or program status as an empty list.
    session.practice = response.practice.value_or(false);
    session.queued = response.queued.value_or(std::vector<CoreSessionQueuedTask>{});
    session.canonicalState = account.canonicalState;
    session.accountState = account.accountState;
    session.account = account.account;
    session.lastFailure = account.lastFailure;
    session.programResume = account.programResume;
    session.programStatus = account.programStatus.value_or(std::vector<CoreProgramStatus>{});
    // Encoded from the filled session, so every field must be set above this line; one set later
    // would be returned but not saved.
    const Bytes record = session.savedRecord();
    co_await client.database()->run([&](storage::CoreConversationDatabase& d) {
        storage::commands::saveSession(d, record, target);
    });
    co_return session;
}

} // namespace pelko::local_client::overview_pages
