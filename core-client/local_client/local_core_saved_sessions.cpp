// The saved records of a host's listed sessions.

#include "core-client/local_client/local_core_client.h"
#include "core-storage/history/overview_storage.h"

namespace pelko {

using async::Awaitable;
namespace overview = storage::CoreOverviewStorage;

Awaitable<void> LocalCoreClient::saveListedSessions(std::vector<LocalCoreSession> sessions) {
    std::vector<overview::SavedSession> batch;
    batch.reserve(sessions.size());
    for (const auto& session : sessions)
        batch.push_back({session.target, session.savedRecord()});
    auto save = [&batch](storage::CoreConversationDatabase& d) {
        // An unchanged listing opens no write transaction at all.
        const bool unchanged =
            d.readInScope([&] { return overview::changedSessions(d.database(), batch).empty(); });
        if (!unchanged)
            d.advisoryWriteTransaction([&] { overview::saveSessions(d.database(), batch); });
    };
    co_await database_->run(save);
}

} // namespace pelko
