// Operations in a turn of the client database on the overview rows and scans; the statements are
// the overview storage's, and the last page read of each kind is kept with the connection.

#include "core-storage/history/overview_operations.h"

#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/history/overview_rows.h"
#include "core-storage/history/overview_storage.h"

namespace pelko::storage::overview {

std::vector<CoreOverviewEntry> overviewEntries(CoreConversationDatabase& d,
                                               const CoreIdentity& host, CoreOverviewKind kind,
                                               int limit, std::uint64_t offset) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return CoreOverviewStorage::entries(d.database(), d.storeState<CoreOverviewPageCache>(),
                                            host, kind, limit, offset);
    });
}

CoreOverviewHostSnapshot overviewHostSnapshot(CoreConversationDatabase& d, const CoreIdentity& host,
                                              std::uint64_t sessionOffset,
                                              std::uint64_t attentionOffset) {
    d.assertOnStrand();
    return d.readInScope([&] {
        auto page = [&](CoreOverviewKind kind, std::uint64_t offset,
                        std::vector<CoreOverviewEntry>& entries, std::uint64_t& count) {
            entries = CoreOverviewStorage::entries(
                d.database(), d.storeState<CoreOverviewPageCache>(), host, kind,
                CoreOverviewStorage::kMostPageRows, offset);
            // A first page short of the limit is the whole list, so it counts itself.
            const bool whole = offset == 0 && entries.size() < CoreOverviewStorage::kMostPageRows;
            count =
                whole ? entries.size() : CoreOverviewStorage::activeCount(d.database(), host, kind);
        };
        CoreOverviewHostSnapshot snapshot;
        page(CoreOverviewKind::sessions, sessionOffset, snapshot.sessions, snapshot.sessionCount);
        page(CoreOverviewKind::attention, attentionOffset, snapshot.attention,
             snapshot.attentionCount);
        snapshot.sessionScan =
            CoreOverviewStorage::scan(d.database(), host, CoreOverviewKind::sessions);
        snapshot.attentionScan =
            CoreOverviewStorage::scan(d.database(), host, CoreOverviewKind::attention);
        return snapshot;
    });
}

std::uint64_t overviewCount(CoreConversationDatabase& d, const CoreIdentity& host,
                            CoreOverviewKind kind) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return CoreOverviewStorage::activeCount(d.database(), host, kind); });
}

std::optional<CoreOverviewScan> overviewScan(CoreConversationDatabase& d, const CoreIdentity& host,
                                             CoreOverviewKind kind) {
    d.assertOnStrand();
    return d.readInScope([&] { return CoreOverviewStorage::scan(d.database(), host, kind); });
}

bool overviewPageAlreadyStored(CoreConversationDatabase& d, const CoreIdentity& host,
                               CoreOverviewKind kind, const CoreOverviewPageCursor& cursor,
                               std::span<const CoreOverviewEntry> entries) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return CoreOverviewStorage::pageAlreadyStored(d.database(), host, kind, cursor, entries);
    });
}

bool saveOverviewPage(CoreConversationDatabase& d, const CoreIdentity& host, CoreOverviewKind kind,
                      const CoreOverviewPageCursor& cursor,
                      std::span<const CoreOverviewEntry> entries) {
    d.assertOnStrand();
    CoreOverviewStorage::checkScanPage(cursor, entries);
    if (overviewPageAlreadyStored(d, host, kind, cursor, entries))
        return false;
    return d.writeTransaction([&] {
        return CoreOverviewStorage::applyScanPage(
            d.database(), d.storeState<CoreOverviewPageCache>(), host, kind, cursor, entries);
    });
}

void saveOverviewHints(CoreConversationDatabase& d, const CoreIdentity& host, CoreOverviewKind kind,
                       std::span<const CoreOverviewEntry> entries) {
    const std::span<const CoreOverviewEntry> none;
    if (kind == CoreOverviewKind::sessions)
        saveOverviewHints(d, host, entries, none);
    else
        saveOverviewHints(d, host, none, entries);
}

void saveOverviewHints(CoreConversationDatabase& d, const CoreIdentity& host,
                       std::span<const CoreOverviewEntry> sessions,
                       std::span<const CoreOverviewEntry> attention) {
    d.assertOnStrand();
    CoreOverviewStorage::checkHints(sessions, attention);
    auto [sessionsChanged, attentionChanged] = d.readInScope([&] {
        auto changed = [&](CoreOverviewKind kind, std::span<const CoreOverviewEntry> entries) {
            return !entries.empty() &&
                   !CoreOverviewStorage::hintsShown(
                       d.database(), d.storeState<CoreOverviewPageCache>(), host, kind, entries);
        };
        return std::pair{changed(CoreOverviewKind::sessions, sessions),
                         changed(CoreOverviewKind::attention, attention)};
    });
    if (!sessionsChanged && !attentionChanged)
        return;
    // The pages of the kinds written leave the cache for the transaction: a failure leaves
    // those kinds uncached rather than showing rows that were rolled back.
    CoreOverviewPageCache taken;
    if (sessionsChanged)
        taken.sessions =
            std::exchange(d.storeState<CoreOverviewPageCache>().sessions, std::nullopt);
    if (attentionChanged)
        taken.attention =
            std::exchange(d.storeState<CoreOverviewPageCache>().attention, std::nullopt);
    auto pages = d.writeTransaction([&] {
        return CoreOverviewStorage::writeHints(d.database(), std::move(taken), host, sessions,
                                               sessionsChanged, attention, attentionChanged);
    });
    if (sessionsChanged)
        d.storeState<CoreOverviewPageCache>().sessions = std::move(pages.sessions);
    if (attentionChanged)
        d.storeState<CoreOverviewPageCache>().attention = std::move(pages.attention);
}

} // namespace pelko::storage::overview
