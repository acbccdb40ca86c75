// The actor's operations on the overview rows and scans, the saved sessions and the attention
// dismissals; the statements are the overview storage's.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/history/overview_rows.h"
#include "core-storage/history/overview_storage.h"

namespace pelko::storage {

namespace overview = CoreOverviewStorage;

// The page cache goes into the read together with the database, because entries may come from
// pages this object already holds. The limit and offset are passed on as given.
std::vector<CoreOverviewEntry> CoreConversationDatabase::overviewEntries(const CoreIdentity& host,
                                                                         CoreOverviewKind kind,
                                                                         int limit,
                                                                         std::uint64_t offset) {
    assertOnStrand();
    return readInScope(
        [&] { return overview::entries(*database_, overviewPages_, host, kind, limit, offset); });
}

// Both pages, both counts and both scans are gathered inside one readInScope call. Calling
// overviewEntries, overviewCount and overviewScan here instead would open a scope for each of
// them.
CoreOverviewHostSnapshot CoreConversationDatabase::overviewHostSnapshot(
    const CoreIdentity& host, std::uint64_t sessionOffset, std::uint64_t attentionOffset) {
    assertOnStrand();
    return readInScope([&] {
        // Fills one kind's list and count through the reference parameters, so sessions and
        // attention follow the same counting rule while keeping their own offsets.
        auto page = [&](CoreOverviewKind kind, std::uint64_t offset,
                        std::vector<CoreOverviewEntry>& entries, std::uint64_t& count) {
            entries = overview::entries(*database_, overviewPages_, host, kind,
                                        overview::kMostPageRows, offset);
            // A first page short of the limit is the whole list, so it counts itself.
            const bool whole = offset == 0 && entries.size() < overview::kMostPageRows;
            // With offset 0 and 3 entries, fewer than kMostPageRows, the count is 3 and no count
            // query runs. An empty first page gives 0 in the same way. A full page, or a page at
            // offset 40 even if it is empty, can't tell how many rows lie outside it, so
            // activeCount is asked.
            count = whole ? entries.size() : overview::activeCount(*database_, host, kind);
        };
        CoreOverviewHostSnapshot snapshot;
        page(CoreOverviewKind::sessions, sessionOffset, snapshot.sessions, snapshot.sessionCount);
        page(CoreOverviewKind::attention, attentionOffset, snapshot.attention,
             snapshot.attentionCount);
        snapshot.sessionScan = overview::scan(*database_, host, CoreOverviewKind::sessions);
        snapshot.attentionScan = overview::scan(*database_, host, CoreOverviewKind::attention);
        return snapshot;
    });
}

std::uint64_t CoreConversationDatabase::overviewCount(const CoreIdentity& host,
                                                      CoreOverviewKind kind) {
    assertOnStrand();
    return readInScope([&] { return overview::activeCount(*database_, host, kind); });
}

std::optional<CoreOverviewScan> CoreConversationDatabase::overviewScan(const CoreIdentity& host,
                                                                       CoreOverviewKind kind) {
    assertOnStrand();
    return readInScope([&] { return overview::scan(*database_, host, kind); });
}

bool CoreConversationDatabase::overviewPageAlreadyStored(
    const CoreIdentity& host, CoreOverviewKind kind, const CoreOverviewPageCursor& cursor,
    std::span<const CoreOverviewEntry> entries) {
    assertOnStrand();
    return readInScope(
        [&] { return overview::pageAlreadyStored(*database_, host, kind, cursor, entries); });
}

// Returns false without writing when the page is stored already, and otherwise what applyScanPage
// returns. The page is checked first, so one that checkScanPage throws on costs neither a read nor
// a transaction.
bool CoreConversationDatabase::saveOverviewPage(const CoreIdentity& host, CoreOverviewKind kind,
                                                const CoreOverviewPageCursor& cursor,
                                                std::span<const CoreOverviewEntry> entries) {
    assertOnStrand();
    overview::checkScanPage(cursor, entries);
    // This comparison runs in a read scope of its own, which is finished before the write
    // transaction starts. A page delivered twice therefore ends here the second time.
    if (overviewPageAlreadyStored(host, kind, cursor, entries))
        return false;
    // applyScanPage gets the page cache as well as the rows, since overviewEntries reads through
    // that same cache afterwards.
    return writeTransaction([&] {
        return overview::applyScanPage(*database_, overviewPages_, host, kind, cursor, entries);
    });
}

// Passes the other kind as an empty span, which the overload below treats as unchanged: its rows
// are not reported for writing and its cached page stays where it is. The strand check is left to
// that overload.
void CoreConversationDatabase::saveOverviewHints(const CoreIdentity& host, CoreOverviewKind kind,
                                                 std::span<const CoreOverviewEntry> entries) {
    const std::span<const CoreOverviewEntry> none;
    if (kind == CoreOverviewKind::sessions)
        saveOverviewHints(host, entries, none);
    else
        saveOverviewHints(host, none, entries);
}

// Works in five steps: check the hints, compare them with what is shown, take the affected pages
// out of the cache, write, and put the returned pages back. The kinds are compared separately but
// written in one transaction.
void CoreConversationDatabase::saveOverviewHints(const CoreIdentity& host,
                                                 std::span<const CoreOverviewEntry> sessions,
                                                 std::span<const CoreOverviewEntry> attention) {
    assertOnStrand();
    overview::checkHints(sessions, attention);
    auto [sessionsChanged, attentionChanged] = readInScope([&] {
        // An empty span is unchanged without a lookup. With 5 sessions that are not all shown yet
        // and no attention entries, the pair is {true, false}, and only the sessions page leaves
        // the cache.
        auto changed = [&](CoreOverviewKind kind, std::span<const CoreOverviewEntry> entries) {
            return !entries.empty() &&
                   !overview::hintsShown(*database_, overviewPages_, host, kind, entries);
        };
        return std::pair{changed(CoreOverviewKind::sessions, sessions),
                         changed(CoreOverviewKind::attention, attention)};
    });
    // When neither kind has anything new, the call ends before a transaction is opened or the
    // cache is touched.
    if (!sessionsChanged && !attentionChanged)
        return;
    // The pages of the kinds written leave the cache for the transaction: a failure leaves
    // those kinds uncached rather than showing rows that were rolled back.
    CoreOverviewPageCache taken;
    // std::exchange is needed to empty the member: a plain move from an engaged optional leaves it
    // engaged, with a moved-from page inside that a later read could take for a cached one.
    if (sessionsChanged)
        taken.sessions = std::exchange(overviewPages_.sessions, std::nullopt);
    if (attentionChanged)
        taken.attention = std::exchange(overviewPages_.attention, std::nullopt);
    // `taken` is moved into the write, and the pages to cache come back as the result. If the
    // transaction throws, the assignments below are skipped and the members stay empty.
    auto pages = writeTransaction([&] {
        return overview::writeHints(*database_, std::move(taken), host, sessions, sessionsChanged,
                                    attention, attentionChanged);
    });
    // Each page is put back only if its kind was taken out. The other kind never went into
    // `taken`, so assigning it here would replace a page that is still in the cache with one that
    // doesn't come from it.
    if (sessionsChanged)
        overviewPages_.sessions = std::move(pages.sessions);
    if (attentionChanged)
        overviewPages_.attention = std::move(pages.attention);
}

std::optional<Bytes> CoreConversationDatabase::savedSessionRecord(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] { return overview::savedSessionRecord(*database_, target); });
}

std::vector<Bytes> CoreConversationDatabase::savedSessionWindow(const CoreIdentity& host) {
    assertOnStrand();
    return readInScope([&] { return overview::savedSessionWindow(*database_, host); });
}

void CoreConversationDatabase::saveSessionPage(std::span<const CoreOverviewEntry> entries) {
    assertOnStrand();
    // The page is built once, before the database is read, so the comparison and the write below
    // work on the same content.
    const auto page = overview::sessionPage(entries);
    const bool unchanged =
        readInScope([&] { return overview::changedSessions(*database_, page).empty(); });
    // One changed session is enough to save the whole page; the list of changes serves only to
    // decide whether to write. This goes through advisoryWriteTransaction, where the other saves
    // here use writeTransaction.
    if (!unchanged)
        advisoryWriteTransaction([&] { overview::saveSessions(*database_, page); });
}

std::optional<CoreAttentionDismissal>
CoreConversationDatabase::attentionDismissal(const CoreIdentity& host, std::uint64_t id) {
    assertOnStrand();
    return readInScope([&] { return overview::dismissal(*database_, host, id); });
}

std::uint64_t CoreConversationDatabase::attentionDismissalCount(const CoreIdentity& host) {
    assertOnStrand();
    return readInScope([&] { return overview::dismissalCount(*database_, host); });
}

std::vector<CoreAttentionDismissal>
CoreConversationDatabase::attentionDismissals(const CoreIdentity& host, std::uint64_t offset) {
    assertOnStrand();
    return readInScope([&] { return overview::dismissals(*database_, host, offset); });
}

CoreAttentionDismissal
CoreConversationDatabase::reserveAttentionDismissal(const CoreSessionTarget& target,
                                                    std::uint64_t id, const Uuid& commandID,
                                                    const std::optional<Bytes>& notice) {
    assertOnStrand();
    // Checked before the transaction, so an id or notice that is refused never opens one.
    overview::checkDismissal(id, notice);
    return writeTransaction(
        [&] { return overview::recordDismissal(*database_, target, id, commandID, notice); });
}

void CoreConversationDatabase::confirmAttentionDismissal(const CoreAttentionDismissal& dismissal) {
    assertOnStrand();
    writeTransaction([&] { overview::confirmDismissal(*database_, dismissal); });
}

// Without a host, the command is returned whichever host it belongs to. With one, the command must
// belong to it.
std::optional<CorePendingCommand>
CoreConversationDatabase::savedCommand(const Uuid& id, const std::optional<CoreIdentity>& host) {
    assertOnStrand();
    auto command = readInScope([&] { return pendingCommand(keys::command(id)); });
    // A command of another host raises identityMismatch instead of reading as absent, so an empty
    // result means only that no command was found under this id.
    if (command && host && command->host != *host)
        rows::failIdentityMismatch();
    return command;
}

} // namespace pelko::storage
