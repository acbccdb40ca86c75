// Operations in a turn of the client database on the overview rows and scans; the statements are
// the overview storage's, and the last page read of each kind is kept with the connection.

#include "core-storage/history/overview_operations.h"

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/history/overview_rows.h"
#include "core-storage/history/overview_storage.h"

namespace pelko::storage::overview {

// The entries come back as a copy out of the cached page, so a later patch or reset of the cache
// does not reach the caller's vector.
std::vector<CoreOverviewEntry> overviewEntries(CoreConversationDatabase& d,
                                               const CoreIdentity& host, CoreOverviewKind kind,
                                               int limit, std::uint64_t offset) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return overview_storage::entries(d.database(), d.storeState<CoreOverviewPageCache>(), host,
                                         kind, limit, offset);
    });
}

// Rows, counts and scans are read inside one scope rather than through the single functions of
// this namespace, so they belong to the same read. Both pages go through the shared cache and
// replace a cached page that has another host, limit or offset.
CoreOverviewHostSnapshot overviewHostSnapshot(CoreConversationDatabase& d, const CoreIdentity& host,
                                              std::uint64_t sessionOffset,
                                              std::uint64_t attentionOffset) {
    d.assertOnStrand();
    return d.readInScope([&] {
        auto page = [&](CoreOverviewKind kind, std::uint64_t offset,
                        std::vector<CoreOverviewEntry>& entries, std::uint64_t& count) {
            entries =
                overview_storage::entries(d.database(), d.storeState<CoreOverviewPageCache>(), host,
                                          kind, overview_storage::kMostPageRows, offset);
            // A first page short of the limit is the whole list, so it counts itself.
            const bool whole = offset == 0 && entries.size() < overview_storage::kMostPageRows;
            // A full page may have more rows behind it and a later page has rows before it, so
            // both cases ask the database. Three rows at offset 0 give a count of 3 without a
            // second query; three rows at offset 50 do not tell the total.
            count =
                whole ? entries.size() : overview_storage::activeCount(d.database(), host, kind);
        };
        CoreOverviewHostSnapshot snapshot;
        page(CoreOverviewKind::sessions, sessionOffset, snapshot.sessions, snapshot.sessionCount);
        page(CoreOverviewKind::attention, attentionOffset, snapshot.attention,
             snapshot.attentionCount);
        snapshot.sessionScan =
            overview_storage::scan(d.database(), host, CoreOverviewKind::sessions);
        snapshot.attentionScan =
            overview_storage::scan(d.database(), host, CoreOverviewKind::attention);
        return snapshot;
    });
}

std::uint64_t overviewCount(CoreConversationDatabase& d, const CoreIdentity& host,
                            CoreOverviewKind kind) {
    d.assertOnStrand();
    return d.readInScope([&] { return overview_storage::activeCount(d.database(), host, kind); });
}

std::optional<CoreOverviewScan> overviewScan(CoreConversationDatabase& d, const CoreIdentity& host,
                                             CoreOverviewKind kind) {
    d.assertOnStrand();
    return d.readInScope([&] { return overview_storage::scan(d.database(), host, kind); });
}

bool overviewPageAlreadyStored(CoreConversationDatabase& d, const CoreIdentity& host,
                               CoreOverviewKind kind, const CoreOverviewPageCursor& cursor,
                               std::span<const CoreOverviewEntry> entries) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return overview_storage::pageAlreadyStored(d.database(), host, kind, cursor, entries);
    });
}

bool saveOverviewPage(CoreConversationDatabase& d, const CoreIdentity& host, CoreOverviewKind kind,
                      const CoreOverviewPageCursor& cursor,
                      std::span<const CoreOverviewEntry> entries) {
    d.assertOnStrand();
    // Runs ahead of the reads below, so a malformed page is refused before any statement is
    // prepared.
    overview_storage::checkScanPage(cursor, entries);
    // A page that is already stored ends here without opening a write transaction, and the scan's
    // `updatedAt` then stays as it was. Otherwise applyScanPage loads the scan and judges the page
    // again inside the transaction, so it does not depend on what this earlier read saw.
    if (overviewPageAlreadyStored(d, host, kind, cursor, entries))
        return false;
    return d.writeTransaction([&] {
        return overview_storage::applyScanPage(d.database(), d.storeState<CoreOverviewPageCache>(),
                                               host, kind, cursor, entries);
    });
}

// Passes an empty list for the other kind. An empty list does not count as changed below, so that
// kind's rows and cached page stay untouched.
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
    overview_storage::checkHints(sessions, attention);
    auto [sessionsChanged, attentionChanged] = d.readInScope([&] {
        auto changed = [&](CoreOverviewKind kind, std::span<const CoreOverviewEntry> entries) {
            // The empty check has to come first: without a cached page of this host hintsShown is
            // false even for an empty list, which would start a needless write.
            return !entries.empty() &&
                   !overview_storage::hintsShown(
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
    // A moved-from optional still holds a value, so std::exchange is what really leaves the cache
    // slot empty.
    if (sessionsChanged)
        taken.sessions =
            std::exchange(d.storeState<CoreOverviewPageCache>().sessions, std::nullopt);
    if (attentionChanged)
        taken.attention =
            std::exchange(d.storeState<CoreOverviewPageCache>().attention, std::nullopt);
    // The pages travel into writeHints by value and come back patched; the cache is filled again
    // after the transaction has returned, not from within it.
    auto pages = d.writeTransaction([&] {
        return overview_storage::writeHints(d.database(), std::move(taken), host, sessions,
                                            sessionsChanged, attention, attentionChanged);
    });
    // The page put back may be absent, when none was cached or it could not be patched, and the
    // next read then fills it. The flag matters too: the result holds nothing for a kind that was
    // not written, and assigning that would discard a page that is still good.
    if (sessionsChanged)
        d.storeState<CoreOverviewPageCache>().sessions = std::move(pages.sessions);
    if (attentionChanged)
        d.storeState<CoreOverviewPageCache>().attention = std::move(pages.attention);
}

} // namespace pelko::storage::overview
