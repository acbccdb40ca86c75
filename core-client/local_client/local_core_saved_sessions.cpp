// The saved records of a host's listed sessions.

#include "core-client/local_client/local_core_client.h"
#include "core-storage/history/overview_storage.h"

#include <algorithm>
#include <span>

namespace pelko {

using async::Awaitable;
namespace overview = storage::CoreOverviewStorage;

namespace {

std::vector<overview::SavedSession> savedRecords(std::span<const LocalCoreSession> sessions) {
    std::vector<overview::SavedSession> records;
    records.reserve(sessions.size());
    for (const auto& session : sessions)
        records.push_back({session.target, session.savedRecord()});
    return records;
}

// One batch: an unchanged one opens no write transaction at all.
void saveBatch(storage::CoreConversationDatabase& d,
               std::span<const overview::SavedSession> batch) {
    const bool unchanged =
        d.readInScope([&] { return overview::changedSessions(d.database(), batch).empty(); });
    if (!unchanged)
        d.advisoryWriteTransaction([&] { overview::saveSessions(d.database(), batch); });
}

} // namespace

Awaitable<void> LocalCoreClient::saveListedSessions(std::vector<LocalCoreSession> sessions) {
    const std::vector<overview::SavedSession> batch = savedRecords(sessions);
    auto save = [&batch](storage::CoreConversationDatabase& d) { saveBatch(d, batch); };
    co_await database_->run(save);
}

Awaitable<void> LocalCoreClient::saveListing(std::span<const LocalCoreSession> sessions) {
    // The records are made here, before the first suspension, while `sessions` is the caller's.
    const std::vector<overview::SavedSession> records = savedRecords(sessions);
    co_await saveRecords(records);
}

std::vector<overview::SavedSession>
LocalCoreClient::listingRecords(std::span<const LocalCoreSession> sessions) {
    const std::uint64_t listing = ++listings_;
    std::vector<overview::SavedSession> records;
    records.reserve(sessions.size());
    for (const auto& session : sessions) {
        auto found = listedRecords_.find(session.target);
        if (found == listedRecords_.end() || !(found->second.session == session)) {
            // Encoded before it is kept: an entry that cannot be encoded is never kept.
            ListedRecord fresh{session, session.savedRecord(), listing};
            found = listedRecords_.insert_or_assign(session.target, std::move(fresh)).first;
        }
        found->second.listing = listing;
        records.push_back({session.target, found->second.record});
    }
    if (listedRecords_.size() > sessions.size())
        std::erase_if(listedRecords_,
                      [listing](const auto& kept) { return kept.second.listing != listing; });
    return records;
}

Awaitable<void> LocalCoreClient::saveRecords(const std::vector<overview::SavedSession>& records) {
    auto save = [&records](storage::CoreConversationDatabase& d) {
        constexpr std::size_t most = overview::kMostSessionsPerBatch;
        const std::span<const overview::SavedSession> all(records);
        auto batch = [&](std::size_t from) {
            return all.subspan(from, std::min(most, all.size() - from));
        };
        // One read finds the first batch with a change, so an unchanged listing ends after it.
        // From there each batch is compared again and saved as before: a batch written first
        // may change what a later one finds.
        std::size_t from = 0;
        d.readInScope([&] {
            for (; from < all.size(); from += most)
                if (!overview::changedSessions(d.database(), batch(from)).empty())
                    return;
        });
        for (; from < all.size(); from += most)
            saveBatch(d, batch(from));
    };
    co_await database_->run(save);
}

} // namespace pelko
