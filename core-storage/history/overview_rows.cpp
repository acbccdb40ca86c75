/*
 * Runs the statements on the overview rows and scans and keeps the cached page of each kind in
 * step with them. Reads are served from the cache while host, limit, offset and data version
 * match. A scan page is checked, admitted against the stored scan and upserted under the scan's
 * id, and the last page deactivates rows that carry another id. Hints upsert single rows and then
 * patch the cached page, which is read again or dropped when its new order cannot be told from
 * memory. Nothing here opens a transaction, so callers of the writing functions must hold one.
 */
#include "core-storage/history/overview_rows.h"

#include "core-storage/sqlite/core_database_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/overview/core_overview_page_admission.h"

#include <algorithm>
#include <set>

namespace pelko::storage::overview_storage {

namespace {

using Value = CoreSQLiteValue;

// An upsert that hits an existing row keeps its rowid, so an updated item holds its place.
// patchAttentionPage sorts by the same rowid and must change together with this order.
constexpr const char* kAttentionPageQuery =
    "SELECT item,record,rowid FROM overview_rows WHERE host=? AND kind=? AND active=1 ORDER BY "
    "rowid ASC LIMIT ? OFFSET ?";
// The second column classes the record's order: 1 for a non-negative integer, 2 for any other
// value that is not null, 0 for none or for a record that is not valid JSON. The third is the
// order itself, or 0 outside class 1. So {"order":7} gives 1 and 7, {"order":-3} gives 2 and 0,
// and {} gives 0 and 0.
constexpr const char* kRowOrder =
    "SELECT rowid,CASE WHEN json_valid(record) AND "
    "typeof(json_extract(record,'$.order'))='integer' AND json_extract(record,'$.order')>=0 THEN "
    "1 WHEN json_valid(record) AND json_extract(record,'$.order') IS NOT NULL THEN 2 ELSE 0 "
    "END,COALESCE(CASE WHEN json_valid(record) AND "
    "typeof(json_extract(record,'$.order'))='integer' AND json_extract(record,'$.order')>=0 THEN "
    "json_extract(record,'$.order') END, 0) FROM overview_rows WHERE host=? AND kind=? AND item=?";
// IS rather than = makes two records without an order compare as equal; = would give NULL there.
// Each record is bound twice, once for the validity test and once for the extraction.
constexpr const char* kSameOrder =
    "SELECT (CASE WHEN json_valid(?) THEN json_extract(?,'$.order') END) IS (CASE WHEN "
    "json_valid(?) THEN json_extract(?,'$.order') END)";
constexpr const char* kRowRecord =
    "SELECT record FROM overview_rows WHERE host=? AND kind=? AND item=?";
constexpr const char* kRowID = "SELECT rowid FROM overview_rows WHERE host=? AND kind=? AND item=?";
constexpr const char* kStoredRow =
    "SELECT record,scan,active FROM overview_rows WHERE host=? AND kind=? AND item=?";
constexpr const char* kActiveCount =
    "SELECT COUNT(*) FROM overview_rows WHERE host=? AND kind=? AND active=1";
constexpr const char* kScanRecord = "SELECT record FROM overview_scans WHERE host=? AND kind=?";
// The WHERE clause leaves a row alone when record, scan and active state already match, so
// repeating a page does not rewrite its rows.
constexpr const char* kUpsertScanRow =
    "INSERT INTO overview_rows(host,kind,item,record,scan,active) VALUES(?,?,?,?,?,1) ON "
    "CONFLICT(host,kind,item) DO UPDATE SET record=excluded.record,scan=excluded.scan,active=1 "
    "WHERE overview_rows.record<>excluded.record OR overview_rows.scan<>excluded.scan OR "
    "overview_rows.active=0";
// On conflict the row's scan value is left as it is, so a hint changes the record without taking
// the row out of the scan that listed it.
constexpr const char* kUpsertHintRow =
    "INSERT INTO overview_rows(host,kind,item,record,scan,active) VALUES(?,?,?,?,'',1) ON "
    "CONFLICT(host,kind,item) DO UPDATE SET record=excluded.record,active=1 WHERE "
    "overview_rows.active=0 OR overview_rows.record<>excluded.record";
// Rows are switched off, not deleted; a later scan page or hint for the same key sets them active
// again under their old rowid.
constexpr const char* kDeactivateOthers =
    "UPDATE overview_rows SET active=0 WHERE host=? AND kind=? AND scan<>?";
constexpr const char* kUpsertScan =
    "INSERT INTO overview_scans(host,kind,record) VALUES(?,?,?) ON CONFLICT(host,kind) DO UPDATE "
    "SET record=excluded.record";

// SQLite integers are signed 64-bit, so 2^63 is the first offset that does not fit.
constexpr std::uint64_t kOffsetBound = std::uint64_t{1} << 63;

[[noreturn]] void failInvalid() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}
[[noreturn]] void failStorage() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

Value kindValue(CoreOverviewKind kind) {
    return Value::integer(static_cast<std::uint64_t>(kind));
}

// A key must not be empty, but a record may be.
void checkEntry(const CoreOverviewEntry& entry) {
    if (entry.key.empty() || entry.key.size() > kLongestKey || entry.record.size() > kLongestRecord)
        failInvalid();
}

// Stops at the first repeat: for the keys a, b, a the third insert reports that nothing was added
// and the result is false.
bool uniqueKeys(Entries entries) {
    std::set<Bytes> keys;
    return std::all_of(entries.begin(), entries.end(),
                       [&](const CoreOverviewEntry& e) { return keys.insert(e.key).second; });
}

// The session order: rows with an order first, highest order and then newest rowid first,
// then the rows without one, newest first.
bool sessionBefore(const CoreOverviewSessionPage::Row& a, const CoreOverviewSessionPage::Row& b) {
    if (a.order.has_value() != b.order.has_value())
        return a.order.has_value();
    if (a.order && *a.order != *b.order)
        return *a.order > *b.order;
    // Rowids are distinct, so ties are settled and the sort has one outcome. Order 5 with rowid 1,
    // order 5 with rowid 9 and no order with rowid 20 come out as rowids 9, 1, 20.
    return a.rowid > b.rowid;
}

// `rows` is the source and the other two containers are derived from it. Call this after changing
// the rows, or the entries handed out and the record comparisons would still show the old state.
template <class Page> void rebuild(Page& page) {
    page.entries.clear();
    page.recordsByKey.clear();
    page.entries.reserve(page.rows.size());
    for (const auto& row : page.rows) {
        page.entries.push_back(row.entry);
        page.recordsByKey.emplace(row.entry.key, row.entry.record);
    }
}

struct RowOrder {
    std::uint64_t rowid = 0;
    std::uint64_t orderClass = 0;
    std::optional<std::uint64_t> order;
};

// Reads the row as the current transaction sees it, so after an upsert this is the new order.
// Gives nullopt when the key has no row.
std::optional<RowOrder> rowOrder(CoreSQLite& database, const CoreIdentity& host, ByteView key) {
    auto statement =
        database.prepare(kRowOrder, {Value::bytes(host.data()),
                                     kindValue(CoreOverviewKind::sessions), Value::bytes(key)});
    if (!database.step(statement))
        return std::nullopt;
    RowOrder row{database.columnUInt64(statement, 0), database.columnUInt64(statement, 1),
                 std::nullopt};
    const std::uint64_t order = database.columnUInt64(statement, 2);
    // The third column is 0 for the other classes as well. Taking it there would turn a row
    // without an order into one of order 0, which sorts ahead of the rows that have none.
    if (row.orderClass == 1)
        row.order = order;
    return row;
}

bool sameOrder(CoreSQLite& database, ByteView before, ByteView after) {
    auto statement = database.prepare(kSameOrder, {Value::bytes(before), Value::bytes(before),
                                                   Value::bytes(after), Value::bytes(after)});
    // A SELECT without a table yields exactly one row, so a missing row can only be a storage
    // failure.
    if (!database.step(statement))
        failStorage();
    return database.columnUInt64(statement, 0) == 1;
}

// Prepares the statement with the first entry and rebinds it for the others. The values must
// follow the placeholders of `sql`: host, kind, key and record, and then the scan id, which is
// passed for kUpsertScanRow with its five placeholders and left out for kUpsertHintRow with its
// four.
void upsert(CoreSQLite& database, const char* sql, const CoreIdentity& host, CoreOverviewKind kind,
            Entries entries, const std::optional<std::string>& scanID) {
    if (entries.empty())
        return;
    std::optional<CoreSQLiteStatement> statement;
    for (const auto& entry : entries) {
        CoreSQLiteValues values{Value::bytes(host.data()), kindValue(kind), Value::bytes(entry.key),
                                Value::bytes(entry.record)};
        if (scanID)
            values.push_back(Value::text(*scanID));
        if (!statement)
            statement.emplace(database.prepare(sql, values));
        else
            database.reset(*statement, values);
        database.stepToDone(*statement);
    }
}

} // namespace

// This value does not move for commits of the connection itself. The version check therefore
// cannot notice the writes made here, and the write paths have to patch or drop the cached pages
// themselves.
std::uint64_t dataVersion(CoreSQLite& database) {
    auto statement = database.prepare("PRAGMA data_version");
    if (!database.step(statement))
        failStorage();
    return database.columnUInt64(statement, 0);
}

// `known` holds records the caller already has in memory, and they must be the current ones. With
// it, the page query supplies keys, rowids and orders, and records are fetched just for the keys
// it lacks; when it is empty, records come from the query itself.
CoreOverviewSessionPage readSessionPage(CoreSQLite& database, const CoreIdentity& host, int limit,
                                        std::uint64_t offset, std::uint64_t version,
                                        const CoreOverviewRecords& known) {
    CoreOverviewSessionPage page;
    page.host = host;
    page.limit = limit;
    page.offset = offset;
    page.dataVersion = version;
    std::vector<Bytes> missing;
    {
        auto statement = database.prepare(
            kSessionPageQuery,
            {Value::integer(known.empty() ? 0 : 1), Value::bytes(host.data()),
             kindValue(CoreOverviewKind::sessions),
             Value::integer(static_cast<std::uint64_t>(limit)), Value::integer(offset)});
        while (database.step(statement)) {
            CoreOverviewSessionPage::Row row;
            row.entry.key = database.columnBytes(statement, 0);
            row.rowid = database.columnUInt64(statement, 2);
            const std::uint64_t orderClass = database.columnUInt64(statement, 3);
            const std::uint64_t order = database.columnUInt64(statement, 4);
            if (orderClass == 1)
                row.order = order;
            // One row of this class is enough: how the database ranks such values is not
            // reproduced by sessionBefore, so later patches must not sort this page in memory.
            if (orderClass == 2)
                page.sortableInMemory = false;
            if (known.empty()) {
                row.entry.record = database.columnBytes(statement, 1);
            } else if (auto found = known.find(row.entry.key); found != known.end()) {
                row.entry.record = found->second;
            } else {
                missing.push_back(row.entry.key);
            }
            page.rows.push_back(std::move(row));
        }
    }
    if (!missing.empty()) {
        auto statement = database.prepare(kRowRecord, {Value::bytes(host.data()),
                                                       kindValue(CoreOverviewKind::sessions),
                                                       Value::bytes(missing.front())});
        bool first = true;
        // Walks the rows in the order in which `missing` was filled, so the first row not in
        // `known` is the one the statement is already bound to. The rows after it need a rebind.
        for (auto& row : page.rows) {
            if (known.contains(row.entry.key))
                continue;
            if (!first)
                database.reset(statement,
                               {Value::bytes(host.data()), kindValue(CoreOverviewKind::sessions),
                                Value::bytes(row.entry.key)});
            first = false;
            // The page query has just returned this key, so finding no row is a storage failure
            // and not an empty record.
            if (!database.step(statement))
                failStorage();
            row.entry.record = database.columnBytes(statement, 0);
        }
    }
    rebuild(page);
    return page;
}

CoreOverviewAttentionPage readAttentionPage(CoreSQLite& database, const CoreIdentity& host,
                                            int limit, std::uint64_t offset,
                                            std::uint64_t version) {
    CoreOverviewAttentionPage page;
    page.host = host;
    page.limit = limit;
    page.offset = offset;
    page.dataVersion = version;
    auto statement = database.prepare(
        kAttentionPageQuery,
        {Value::bytes(host.data()), kindValue(CoreOverviewKind::attention),
         Value::integer(static_cast<std::uint64_t>(limit)), Value::integer(offset)});
    while (database.step(statement)) {
        page.rows.push_back(
            {{database.columnBytes(statement, 0), database.columnBytes(statement, 1)},
             database.columnUInt64(statement, 2)});
    }
    rebuild(page);
    return page;
}

std::vector<CoreOverviewEntry> entries(CoreSQLite& database, CoreOverviewPageCache& cache,
                                       const CoreIdentity& host, CoreOverviewKind kind, int limit,
                                       std::uint64_t offset) {
    if (limit < 1 || limit > kMostPageRows || offset >= kOffsetBound)
        failInvalid();
    // Taken before the rows are read. If a commit fell between the two, the page would carry the
    // older version and be read again, rather than pass for current.
    const std::uint64_t version = dataVersion(database);
    // The whole request has to match; a cached page with limit 50 does not serve a request for the
    // first 20 rows.
    auto cached = [&](const auto& page) {
        return page && page->host == host && page->limit == limit && page->offset == offset &&
               page->dataVersion == version;
    };
    if (kind == CoreOverviewKind::attention) {
        if (!cached(cache.attention))
            cache.attention = readAttentionPage(database, host, limit, offset, version);
        return cache.attention->entries;
    }
    if (!cached(cache.sessions))
        cache.sessions = readSessionPage(database, host, limit, offset, version, {});
    return cache.sessions->entries;
}

std::uint64_t activeCount(CoreSQLite& database, const CoreIdentity& host, CoreOverviewKind kind) {
    auto statement = database.prepare(kActiveCount, {Value::bytes(host.data()), kindValue(kind)});
    if (!database.step(statement))
        failStorage();
    return database.columnUInt64(statement, 0);
}

// Gives nullopt when the host and kind have no scan row. A finished scan still has one, with
// `nextAfter` absent.
std::optional<CoreOverviewScan> scan(CoreSQLite& database, const CoreIdentity& host,
                                     CoreOverviewKind kind) {
    Bytes record;
    {
        auto statement =
            database.prepare(kScanRecord, {Value::bytes(host.data()), kindValue(kind)});
        if (!database.step(statement))
            return std::nullopt;
        record = database.columnBytes(statement, 0);
    }
    return CoreOverviewScan::fromJSON(json::parse(record), "scan");
}

// The next cursor has to move forward, and a page that announces another must bring entries, so a
// scan cannot stand still. With `after` 40, a next cursor of 40 is refused, and so is 80 with no
// entries. An empty last page is accepted: it ends the scan and adds nothing.
void checkScanPage(const CoreOverviewPageCursor& cursor, Entries entries) {
    if (cursor.revision == 0 || entries.size() > kMostScanEntries || !uniqueKeys(entries))
        failInvalid();
    std::for_each(entries.begin(), entries.end(), checkEntry);
    if (cursor.nextAfter && (cursor.after >= *cursor.nextAfter || entries.empty()))
        failInvalid();
}

namespace {

// The stored `nextAfter` is absent both without a scan and after a finished one; the stored
// revision, passed alongside, tells the two apart.
CoreOverviewPageAdmission admission(const std::optional<CoreOverviewScan>& stored,
                                    const CoreOverviewPageCursor& cursor) {
    return CoreOverviewPageAdmission::admit(stored ? std::optional(stored->revision) : std::nullopt,
                                            stored ? stored->nextAfter : std::nullopt,
                                            cursor.revision, cursor.after, cursor.nextAfter);
}

} // namespace

// True when the page merely revalidates the stored scan and each entry is stored active, with the
// same record and under the same scan id. An empty page that revalidates has nothing to compare
// and is true.
bool pageAlreadyStored(CoreSQLite& database, const CoreIdentity& host, CoreOverviewKind kind,
                       const CoreOverviewPageCursor& cursor, Entries entries) {
    const auto stored = scan(database, host, kind);
    if (!stored || admission(stored, cursor) != CoreOverviewPageAdmission::revalidate)
        return false;
    // The id is written to the column as text but read back as bytes, so it is converted once for
    // the comparison.
    const std::string scanText = stored->id.string();
    const Bytes scanID(scanText.begin(), scanText.end());
    std::optional<CoreSQLiteStatement> statement;
    for (const auto& entry : entries) {
        const CoreSQLiteValues values{Value::bytes(host.data()), kindValue(kind),
                                      Value::bytes(entry.key)};
        if (!statement)
            statement.emplace(database.prepare(kStoredRow, values));
        else
            database.reset(*statement, values);
        if (!database.step(*statement))
            return false;
        const bool same = database.columnBytes(*statement, 0) == entry.record &&
                          database.columnBytes(*statement, 1) == scanID;
        if (database.columnUInt64(*statement, 2) != 1 || !same)
            return false;
    }
    return true;
}

// Expects a page that has passed checkScanPage, and a write transaction around it, because rows,
// deactivation and scan record must change together. Returns true when the scan began or moved on,
// false when the page was only revalidated.
bool applyScanPage(CoreSQLite& database, CoreOverviewPageCache& cache, const CoreIdentity& host,
                   CoreOverviewKind kind, const CoreOverviewPageCursor& cursor, Entries entries) {
    const auto stored = scan(database, host, kind);
    const CoreOverviewPageAdmission verdict = admission(stored, cursor);
    if (verdict == CoreOverviewPageAdmission::reject)
        failInvalid();
    const bool advances = verdict != CoreOverviewPageAdmission::revalidate;
    // Any verdict but a beginning takes the id from the stored scan below, so there must be one.
    if (verdict != CoreOverviewPageAdmission::begin && !stored)
        failInvalid();

    // An advancing page drops the host's cached page, since it can change rows the page does not
    // show or, at the end of a scan, deactivate rows it does. A revalidated one keeps it if the
    // cache already shows all its entries. A rollback does not bring a dropped page back, but that
    // costs just another read.
    auto keepCached = [&](auto& page) {
        if (!page || page->host != host)
            return;
        if (advances || !pageIsCurrent(database, entries, page->recordsByKey, page->dataVersion))
            page.reset();
    };
    if (kind == CoreOverviewKind::sessions)
        keepCached(cache.sessions);
    else
        keepCached(cache.attention);

    CoreOverviewScan next;
    // A new scan needs a fresh id: rows left from the previous scan are recognised at the end by
    // carrying a different one.
    next.id = verdict == CoreOverviewPageAdmission::begin ? Uuid::random() : stored->id;
    next.revision = cursor.revision;
    // A revalidated page keeps the stored cursor, so repeating it cannot wind the scan back.
    next.nextAfter = advances ? cursor.nextAfter : stored->nextAfter;
    next.updatedAt = json::Date::now();
    const std::string scanID = next.id.string();

    upsert(database, kUpsertScanRow, host, kind, entries, scanID);
    // Until the last page, rows not yet listed stay active, because they may still come. If A, B
    // and C were active and the new scan listed A and C, B still carries another id and is
    // switched off here. The upsert above has already given this page's rows the current id.
    if (advances && !cursor.nextAfter) {
        auto statement = database.prepare(
            kDeactivateOthers, {Value::bytes(host.data()), kindValue(kind), Value::text(scanID)});
        database.stepToDone(statement);
    }
    auto statement = database.prepare(kUpsertScan, {Value::bytes(host.data()), kindValue(kind),
                                                    Value::bytes(json::writeBytes(next.toJSON()))});
    database.stepToDone(statement);
    return advances;
}

// Compares against the cached records, not the table, so an entry that is stored but lies outside
// the page counts as not shown. An empty list leaves just the version check.
bool pageIsCurrent(CoreSQLite& database, Entries entries, const CoreOverviewRecords& records,
                   std::uint64_t version) {
    if (dataVersion(database) != version)
        return false;
    return std::all_of(entries.begin(), entries.end(), [&](const CoreOverviewEntry& entry) {
        auto found = records.find(entry.key);
        return found != records.end() && found->second == entry.record;
    });
}

// Brings a cached page up to date after `written` was upserted; `page` still holds the state
// before. There are three ways, from cheapest to dearest: replace records where they stand, sort
// again in memory, or run the page query again with the records already known.
CoreOverviewSessionPage patchSessionPage(CoreSQLite& database, Entries written,
                                         const CoreOverviewSessionPage& page) {
    std::map<Bytes, CoreOverviewSessionPage::Row> index;
    for (const auto& row : page.rows)
        index.insert_or_assign(row.entry.key, row);
    CoreOverviewRecords working = page.recordsByKey;
    // Sorting in memory needs the whole list. With a limit of 50 and 50 rows, a row whose order
    // drops might have to give way to a 51st that the page does not hold. A first page with 49
    // rows has no such neighbour.
    bool inMemory = page.offset == 0 && page.rows.size() < static_cast<std::size_t>(page.limit) &&
                    page.sortableInMemory;
    bool samePositions = true;

    for (const auto& entry : written) {
        const auto indexed = index.find(entry.key);
        if (indexed != index.end() && indexed->second.entry.record == entry.record)
            continue;
        working.insert_or_assign(entry.key, entry.record);
        if (inMemory) {
            const auto row = rowOrder(database, page.host, entry.key);
            // The order cannot be mirrored in memory, so both shortcuts are given up. The loop
            // still goes on, because `working` must collect the remaining records for the read at
            // the end.
            if (!row || row->orderClass == 2) {
                inMemory = samePositions = false;
                continue;
            }
            CoreOverviewSessionPage::Row updated{entry, row->order, row->rowid};
            // A row stays in place when its order and rowid are unchanged, as these two decide the
            // sort. A key new to the page shifts the others.
            const bool inPlace = indexed != index.end() && indexed->second.order == updated.order &&
                                 indexed->second.rowid == updated.rowid;
            if (!inPlace)
                samePositions = false;
            index.insert_or_assign(entry.key, std::move(updated));
        } else if (auto old = page.recordsByKey.find(entry.key);
                   samePositions && old != page.recordsByKey.end()) {
            // On a partial page it is enough that the order did not change, because the update
            // kept the rowid. A key not on this page may belong on it now, which the branch below
            // leaves to a new read.
            samePositions = sameOrder(database, old->second, entry.record);
        } else {
            inMemory = samePositions = false;
        }
    }

    if (samePositions) {
        CoreOverviewSessionPage patched = page;
        // The lookup cannot miss: `working` began as a copy of the page's own records and has only
        // gained or replaced entries.
        for (auto& row : patched.rows)
            row.entry.record = working.at(row.entry.key);
        rebuild(patched);
        return patched;
    }
    if (inMemory) {
        CoreOverviewSessionPage sorted = page;
        sorted.rows.clear();
        for (auto& [key, row] : index)
            sorted.rows.push_back(std::move(row));
        std::sort(sorted.rows.begin(), sorted.rows.end(), sessionBefore);
        // New rows can push the list past the limit, which the query would cut off too: 49 rows
        // and 3 new ones under a limit of 50 leave 50. The page is then full, so the next patch no
        // longer sorts it in memory.
        if (sorted.rows.size() > static_cast<std::size_t>(page.limit))
            sorted.rows.resize(static_cast<std::size_t>(page.limit));
        sorted.sortableInMemory = true;
        rebuild(sorted);
        return sorted;
    }
    // Runs in the caller's transaction and so sees the rows just written. The page keeps its data
    // version, which writeHints has compared with the current one.
    return readSessionPage(database, page.host, page.limit, page.offset, page.dataVersion, working);
}

// Returns nullopt when the page cannot be patched, which leaves the kind uncached until the next
// read. That covers later pages and full ones, where rows outside the page could matter.
std::optional<CoreOverviewAttentionPage> patchAttentionPage(CoreSQLite& database, Entries written,
                                                            const CoreOverviewAttentionPage& page) {
    if (page.offset != 0 || page.rows.size() >= static_cast<std::size_t>(page.limit))
        return std::nullopt;
    std::map<Bytes, CoreOverviewAttentionPage::Row> index;
    for (const auto& row : page.rows)
        index.insert_or_assign(row.entry.key, row);
    for (const auto& entry : written) {
        if (auto indexed = index.find(entry.key); indexed != index.end()) {
            indexed->second.entry.record = entry.record;
            continue;
        }
        // The rowid of a key new to the page must come from the table, because the row need not be
        // the newest. With rowids 4 and 9 on the page, an inactive item stored as rowid 6 returns
        // between them.
        auto statement = database.prepare(kRowID, {Value::bytes(page.host.data()),
                                                   kindValue(CoreOverviewKind::attention),
                                                   Value::bytes(entry.key)});
        if (!database.step(statement))
            return std::nullopt;
        index.insert_or_assign(
            entry.key, CoreOverviewAttentionPage::Row{entry, database.columnUInt64(statement, 0)});
    }
    CoreOverviewAttentionPage patched = page;
    patched.rows.clear();
    for (auto& [key, row] : index)
        patched.rows.push_back(std::move(row));
    std::sort(patched.rows.begin(), patched.rows.end(),
              [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
    if (patched.rows.size() > static_cast<std::size_t>(page.limit))
        patched.rows.resize(static_cast<std::size_t>(page.limit));
    rebuild(patched);
    return patched;
}

// The size limit holds for each list by itself. Unlike a scan page, a list of hints may repeat a
// key.
void checkHints(Entries sessions, Entries attention) {
    for (Entries list : {sessions, attention}) {
        if (list.size() > kMostHintEntries)
            failInvalid();
        std::for_each(list.begin(), list.end(), checkEntry);
    }
}

// Any page of the host will do, whatever its limit and offset, since the question is just whether
// it shows these records.
bool hintsShown(CoreSQLite& database, const CoreOverviewPageCache& cache, const CoreIdentity& host,
                CoreOverviewKind kind, Entries entries) {
    auto shows = [&](const auto& page) {
        return page && page->host == host &&
               pageIsCurrent(database, entries, page->recordsByKey, page->dataVersion);
    };
    return kind == CoreOverviewKind::sessions ? shows(cache.sessions) : shows(cache.attention);
}

namespace {

// The entries a kept page does not already show; all of them without a page, or when a key
// repeats and the page cannot tell which record is meant.
template <class Page>
std::vector<CoreOverviewEntry> entriesToWrite(const std::optional<Page>& kept, Entries entries) {
    if (!kept || !uniqueKeys(entries))
        return {entries.begin(), entries.end()};
    std::vector<CoreOverviewEntry> changed;
    for (const auto& entry : entries) {
        auto found = kept->recordsByKey.find(entry.key);
        if (found == kept->recordsByKey.end() || found->second != entry.record)
            changed.push_back(entry);
    }
    return changed;
}

} // namespace

CoreOverviewPageCache writeHints(CoreSQLite& database, CoreOverviewPageCache taken,
                                 const CoreIdentity& host, Entries sessions, bool sessionsChanged,
                                 Entries attention, bool attentionChanged) {
    // Read again inside the write transaction, because another connection may have committed since
    // the caller compared the hints. A page of another version or host is dropped before use:
    // entriesToWrite leaves out what the page shows, so a stale page could suppress a write that
    // is needed.
    const std::uint64_t version = dataVersion(database);
    auto keep = [&](auto& page) {
        if (page && (page->host != host || page->dataVersion != version))
            page.reset();
    };
    keep(taken.sessions);
    keep(taken.attention);
    CoreOverviewPageCache result;
    if (sessionsChanged) {
        const auto written = entriesToWrite(taken.sessions, sessions);
        // The upsert has to precede the patch, which reads the orders and rowids of the new rows
        // from the table.
        upsert(database, kUpsertHintRow, host, CoreOverviewKind::sessions, written, std::nullopt);
        if (taken.sessions)
            result.sessions = patchSessionPage(database, written, *taken.sessions);
    }
    if (attentionChanged) {
        const auto written = entriesToWrite(taken.attention, attention);
        upsert(database, kUpsertHintRow, host, CoreOverviewKind::attention, written, std::nullopt);
        // Without a kept page there is nothing to patch, and the result stays empty for this kind
        // although its rows were written.
        if (taken.attention)
            result.attention = patchAttentionPage(database, written, *taken.attention);
    }
    return result;
}

} // namespace pelko::storage::overview_storage
