#pragma once

// The overview rows and scans of each host, and the page cache in front of them.
//
// Sessions and attention items are rows of `overview_rows` under (host, kind, key). Scans write
// them page by page under a scan id, and a scan's last page deactivates every row of the host
// and kind it did not write; live changes write single rows under the empty scan. The cache
// keeps the last page read of each kind; "PRAGMA data_version" tells a read whether another
// connection committed since, and every write of this connection brings the cached pages up to
// date itself, because its own commits do not move the data version.
//
// Every function runs on the database actor's connection inside the scope the caller opened (a
// certified read or a write transaction); the actor's operations open them.

#include "core-storage/history/overview_records.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelko::storage::overview_storage {

inline constexpr int kMostPageRows = 256;
inline constexpr std::size_t kMostScanEntries = 128;
inline constexpr std::size_t kMostHintEntries = 256;
inline constexpr std::size_t kLongestKey = 64;
inline constexpr std::size_t kLongestRecord = 65'536;

using Entries = std::span<const CoreOverviewEntry>;

// The window of a host's sessions in display order, with each row's order class and order:
// bound with whether the records are known (then each record reads as an empty blob), the host,
// the kind, the limit and the offset.
inline constexpr const char* kSessionPageQuery =
    "SELECT item,CASE WHEN ? THEN X'' ELSE record END,rowid,CASE WHEN json_valid(record) AND "
    "typeof(json_extract(record,'$.order'))='integer' AND json_extract(record,'$.order')>=0 THEN "
    "1 WHEN json_valid(record) AND json_extract(record,'$.order') IS NOT NULL THEN 2 ELSE 0 "
    "END,COALESCE(CASE WHEN json_valid(record) AND "
    "typeof(json_extract(record,'$.order'))='integer' AND json_extract(record,'$.order')>=0 THEN "
    "json_extract(record,'$.order') END, 0) FROM overview_rows WHERE host=? AND kind=? AND "
    "active=1 ORDER BY CASE WHEN json_valid(record) THEN json_extract(record,'$.order') END DESC, "
    "rowid DESC LIMIT ? OFFSET ?";

// "PRAGMA data_version"; `storage` without a row.
std::uint64_t dataVersion(CoreSQLite& database);

// One page of the host's entries of `kind` in display order, served from `cache` when the cached
// page has the same host, limit and offset and the data version has not moved; otherwise read
// and cached in place of the kind's page. A limit outside 1 to 256 or an offset of 2^63 or more
// is `invalidValue`.
std::vector<CoreOverviewEntry> entries(CoreSQLite& database, CoreOverviewPageCache& cache,
                                       const CoreIdentity& host, CoreOverviewKind kind, int limit,
                                       std::uint64_t offset);

// The session page of the window: with `known` records given, the query hands back an empty
// blob for each record and only the keys missing from `known` are read.
CoreOverviewSessionPage readSessionPage(CoreSQLite& database, const CoreIdentity& host, int limit,
                                        std::uint64_t offset, std::uint64_t dataVersion,
                                        const CoreOverviewRecords& known);
CoreOverviewAttentionPage readAttentionPage(CoreSQLite& database, const CoreIdentity& host,
                                            int limit, std::uint64_t offset,
                                            std::uint64_t dataVersion);

// The number of active rows of the host and kind.
std::uint64_t activeCount(CoreSQLite& database, const CoreIdentity& host, CoreOverviewKind kind);
// The stored scan of the host and kind, if any; a record that does not decode throws the JSON
// layer's error.
std::optional<CoreOverviewScan> scan(CoreSQLite& database, const CoreIdentity& host,
                                     CoreOverviewKind kind);

// `invalidValue` unless the page can be a scan page: a revision, at most 128 entries with
// unique keys of 1 to 64 bytes and records of at most 65,536 bytes, and a next cursor only
// above `after` and on a page with entries.
void checkScanPage(const CoreOverviewPageCursor& cursor, Entries entries);
// True when the page only revalidates the stored scan and every entry is stored with the same
// record, under the stored scan's id and active.
bool pageAlreadyStored(CoreSQLite& database, const CoreIdentity& host, CoreOverviewKind kind,
                       const CoreOverviewPageCursor& cursor, Entries entries);
// Applies a checked page inside the caller's write transaction and keeps the host's cached page
// of the kind only while it still shows the rows. True when the page began or continued the
// scan, false when it revalidated it; `invalidValue` for a page the stored scan cannot take.
bool applyScanPage(CoreSQLite& database, CoreOverviewPageCache& cache, const CoreIdentity& host,
                   CoreOverviewKind kind, const CoreOverviewPageCursor& cursor, Entries entries);

// True when the data version is still `dataVersion` and `records` holds every entry's record.
bool pageIsCurrent(CoreSQLite& database, Entries entries, const CoreOverviewRecords& records,
                   std::uint64_t dataVersion);
// The cached page after `written` (the entries just written, in order): patched in place,
// re-sorted in memory when it holds the whole sortable list, or read again.
CoreOverviewSessionPage patchSessionPage(CoreSQLite& database, Entries written,
                                         const CoreOverviewSessionPage& page);
// Only a first page that holds the whole list is patched; none otherwise, or when a new key
// has no row.
std::optional<CoreOverviewAttentionPage> patchAttentionPage(CoreSQLite& database, Entries written,
                                                            const CoreOverviewAttentionPage& page);

// `invalidValue` unless each list holds at most 256 entries with keys of 1 to 64 bytes and
// records of at most 65,536 bytes.
void checkHints(Entries sessions, Entries attention);
// Whether the cached page of the kind is the host's and already shows these records.
bool hintsShown(CoreSQLite& database, const CoreOverviewPageCache& cache, const CoreIdentity& host,
                CoreOverviewKind kind, Entries entries);
// Writes the live changes of the kinds whose `taken` page (the cache's, taken out by the caller)
// does not show them, inside the caller's write transaction, and returns the pages that read
// right after the commit: the taken pages patched, or none.
CoreOverviewPageCache writeHints(CoreSQLite& database, CoreOverviewPageCache taken,
                                 const CoreIdentity& host, Entries sessions, bool sessionsChanged,
                                 Entries attention, bool attentionChanged);

} // namespace pelko::storage::overview_storage
