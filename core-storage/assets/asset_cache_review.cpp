/*
 * Measures the file cache in the database, lists the entries that no client_assets row refers to,
 * and clears those a caller has reviewed. status() gives totals for the whole cache, while
 * review() returns one page and a cursor for the next. clear() takes such a page back, reads every
 * entry again and empties them only when all still match. Reading goes through entryOf() both
 * times, so the two sides are built alike. No transaction is begun here: a caller who needs
 * checking and clearing to be one unit must open one around clear().
 */
#include "core-storage/assets/asset_cache_review.h"

#include "core-storage/sqlite/core_database_error.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"

#include <algorithm>
#include <array>

namespace pelko::storage {

namespace {

using V = CoreSQLiteValue;
using Case = CoreAssetCacheErrorCase;

constexpr std::string_view kComment = "CoreAssetCacheReview: errorDescription.";

// Indexed by the numeric value of the error case, so the order must follow the enum and a new case
// needs its text at the same place.
constexpr std::array<platform::LocalizedText, 3> kTexts{{
    {"g.c95b12010a942490dce5",
     "A downloaded file is in use. Finish opening or downloading it, then try again.", kComment},
    {"g.7ccc2897c84896246933", "This file cache changed after review. Refresh before clearing it.",
     kComment},
    {"g.962517f763263df7de91",
     "The file cache could not be reviewed safely. No cached files were cleared.", kComment},
}};

[[noreturn]] void fail(Case c) {
    throw CoreAssetCacheError(c);
}

// entryOf() reads these columns by number, so the order is fixed. The parts are summed in a
// subquery, with 0 when there are none. The text ends in a space because callers append their
// WHERE.
constexpr std::string_view kEntryColumns =
    "SELECT c.rowid,c.target,c.id,c.descriptor,c.verified,length(c.data),(SELECT "
    "COALESCE(SUM(length(p.data)),0) FROM client_asset_parts p WHERE p.target=c.target AND "
    "p.id=c.id) FROM client_asset_content c ";

// An entry from a row of rowid, target, id, descriptor, verified, data length and parts length.
CoreAssetCacheReview::Entry entryOf(CoreSQLite& database, CoreSQLiteStatement& statement) {
    // The size is checked before parsing, so an oversized descriptor is refused without being
    // decoded.
    Bytes encoded = database.columnBytes(statement, 3);
    if (encoded.size() > asset_cache_reviews::kMaxDescriptorBytes)
        fail(Case::invalidReview);
    auto descriptor = CoreAssetDescriptor::fromJSON(json::parse(encoded));
    descriptor.validate();
    const Bytes target = database.columnBytes(statement, 1);
    const Bytes id = database.columnBytes(statement, 2);
    const std::uint64_t complete = database.columnUInt64(statement, 5);
    const std::uint64_t parts = database.columnUInt64(statement, 6);
    // The descriptor must name the row it is stored in, and neither the complete data nor the
    // parts may be longer than the size it declares. For a size of 100, 100 stored bytes pass and
    // 101 fail.
    if (!std::ranges::equal(descriptor.target().data(), target) ||
        !std::ranges::equal(descriptor.assetID().data(), id) || descriptor.size() < complete ||
        descriptor.size() < parts)
        fail(Case::invalidReview);
    return {.id = database.columnUInt64(statement, 0),
            .descriptor = std::move(descriptor),
            .bytes = complete + parts,
            .encodedDescriptor = std::move(encoded),
            .verified = database.columnUInt64(statement, 4),
            .completeBytes = complete,
            .partBytes = parts};
}

std::uint64_t pragma(CoreSQLite& database, std::string_view sql) {
    auto statement = database.prepare(sql);
    if (!database.step(statement))
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    return database.columnUInt64(statement, 0);
}

} // namespace

std::uint64_t CoreAssetCacheReview::totalBytes() const {
    std::uint64_t total = 0;
    for (const auto& entry : entries)
        total += entry.bytes;
    return total;
}

std::string CoreAssetCacheError::description() const {
    return platform::localized(kTexts[static_cast<std::size_t>(errorCase())]);
}

std::string_view CoreAssetCacheError::descriptionKey() const {
    return kTexts[static_cast<std::size_t>(errorCase())].key;
}

namespace asset_cache_reviews {

CoreAssetCacheStatus status(CoreSQLite& database) {
    std::uint64_t count = 0, bytes = 0, protectedCount = 0, protectedBytes = 0;
    {
        // The inner query gives each content row its bytes, data plus parts, and a 0 or 1 for
        // whether client_assets refers to it; the outer one adds these up. Rows of 0 bytes are
        // left out, among them those that clear() has emptied.
        auto statement = database.prepare(
            "SELECT COUNT(*),COALESCE(SUM(bytes),0),COALESCE(SUM(protected),0),COALESCE(SUM(CASE "
            "WHEN protected THEN bytes ELSE 0 END),0) FROM (SELECT length(c.data)+(SELECT "
            "COALESCE(SUM(length(p.data)),0) FROM client_asset_parts p WHERE p.target=c.target "
            "AND p.id=c.id) bytes,EXISTS(SELECT 1 FROM client_assets a WHERE a.target=c.target "
            "AND a.id=c.id) protected FROM client_asset_content c) WHERE bytes>0");
        // An aggregate without GROUP BY yields a row even for an empty table, so having none is an
        // error, not an empty cache.
        if (!database.step(statement))
            fail(Case::invalidReview);
        count = database.columnUInt64(statement, 0);
        bytes = database.columnUInt64(statement, 1);
        protectedCount = database.columnUInt64(statement, 2);
        protectedBytes = database.columnUInt64(statement, 3);
    }
    const std::uint64_t pageSize = pragma(database, "PRAGMA page_size");
    const std::uint64_t pageCount = pragma(database, "PRAGMA page_count");
    const std::uint64_t freePages = pragma(database, "PRAGMA freelist_count");
    // The differences below are unsigned and would wrap to huge numbers if a protected figure
    // exceeded its total.
    if (protectedCount > count || protectedBytes > bytes)
        fail(Case::invalidReview);
    // Pages on the free list are part of the database's size: with pages of 4096 bytes, 100 in all
    // and 10 free, this gives 409600 and 40960 bytes.
    return {.downloadedFiles = count - protectedCount,
            .downloadedBytes = bytes - protectedBytes,
            .protectedFiles = protectedCount,
            .protectedBytes = protectedBytes,
            .databaseBytes = pageSize * pageCount,
            .reusableDatabaseBytes = pageSize * freePages};
}

CoreAssetCacheReview review(CoreSQLite& database, std::uint64_t cursor) {
    CoreAssetCacheReview page;
    page.id = Uuid::random();
    std::uint64_t descriptorBytes = 0;
    std::uint64_t fileBytes = 0;
    // Rows come in rowid order after the cursor, which lets the last rowid of a page serve as the
    // next cursor. The LIMIT must stay above kPageEntries, or the row that shows there is more
    // after a full page would not be fetched.
    auto statement = database.prepare(
        std::string(kEntryColumns) +
            "WHERE c.rowid>? AND NOT EXISTS(SELECT 1 FROM client_assets a WHERE "
            "a.target=c.target AND a.id=c.id) AND (length(c.data)>0 OR EXISTS(SELECT 1 FROM "
            "client_asset_parts p WHERE p.target=c.target AND p.id=c.id)) ORDER BY c.rowid "
            "LIMIT 33",
        {V::integer(cursor)});
    while (database.step(statement)) {
        auto entry = entryOf(database, statement);
        const bool full = page.entries.size() == kPageEntries ||
                          descriptorBytes + entry.encodedDescriptor.size() > kPageDescriptorBytes ||
                          fileBytes + entry.bytes > kPageBytes;
        // The first entry is taken even if it exceeds a byte limit alone; otherwise the page would
        // be empty and the cursor could not move past it.
        if (!page.entries.empty() && full) {
            // The entry that did not fit is read again next time: with 4 and 9 taken and 12 left
            // over, the cursor is 9 and the next page starts at 12.
            page.nextCursor = page.entries.back().id;
            break;
        }
        descriptorBytes += entry.encodedDescriptor.size();
        fileBytes += entry.bytes;
        page.entries.push_back(std::move(entry));
    }
    return page;
}

void checkClearable(const CoreAssetCacheReview& review) {
    // An empty page leaves nothing to confirm, and review() does not build one above kPageEntries.
    if (review.entries.empty() || review.entries.size() > kPageEntries)
        fail(Case::invalidReview);
}

std::uint64_t clear(CoreSQLite& database, const CoreAssetCacheReview& review) {
    checkClearable(review);
    for (const auto& reviewed : review.entries) {
        auto statement = database.prepare(
            std::string(kEntryColumns) +
                "WHERE c.rowid=? AND NOT EXISTS(SELECT 1 FROM client_assets a WHERE "
                "a.target=c.target AND a.id=c.id)",
            {V::integer(reviewed.id)});
        // No row means that the entry is gone or client_assets now refers to it; an unequal one
        // was altered since the review. Either way nothing has been deleted yet, because the
        // deletions wait for this loop to end.
        if (!database.step(statement) || entryOf(database, statement) != reviewed)
            fail(Case::changed);
    }
    for (const auto& reviewed : review.entries) {
        const CoreSQLiteValues key{V::bytes(reviewed.descriptor.target().data()),
                                   V::bytes(reviewed.descriptor.assetID().data())};
        // The parts are deleted, but the content row stays with its descriptor, marked unverified
        // and without data. Its length is then 0, so status() and review() pass over it.
        for (const char* sql : {"DELETE FROM client_asset_parts WHERE target=? AND id=?",
                                "UPDATE client_asset_content SET verified=0,data=X'' WHERE "
                                "target=? AND id=?"}) {
            auto statement = database.prepare(sql, key);
            // Neither statement returns rows, so a row here is treated as a storage error.
            if (database.step(statement))
                throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
        }
    }
    // The bytes of content removed, as reviewed and just confirmed, not the amount by which the
    // database file shrinks.
    return review.totalBytes();
}

} // namespace asset_cache_reviews

} // namespace pelko::storage
