/*
 * Searches a session's history from the newest item to the oldest, and in each item the text, then
 * the name, then the detail. A search opens with a cursor from begin; each call of search works on
 * a copy, reads until its limit of bytes or items is reached, and returns the copy to be passed to
 * the next call until it is complete. An item gives at most one hit.
 */
#include "core-storage/history/history_search.h"

#include "core-storage/history/history_readers.h"

#include <limits>

namespace pelko::storage::history_search {

namespace {

using Case = CoreHistoryStorageErrorCase;
using Field = CoreHistorySearchField;

[[noreturn]] void fail(Case c) {
    throw CoreHistoryStorageError(c);
}

void startItem(CoreHistorySearchCursor& cursor, Bytes id) {
    cursor.item = std::move(id);
    cursor.field = Field::text;
    cursor.offset = 0;
    cursor.tail.clear();
}

// Setting `before` to this entry's first position makes the next lookup go on to an older item;
// without it the same item would be found again.
void finishItem(CoreHistorySearchCursor& cursor, const CoreHistoryEntry& entry) {
    cursor.before = entry.first;
    cursor.item.reset();
    cursor.field = Field::text;
    cursor.offset = 0;
    cursor.tail.clear();
}

} // namespace

CoreHistorySearchCursor begin(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                              std::string_view query) {
    // Called for its check alone: it throws when the snapshot can no longer be read.
    history_readers::historyBuild(database, snapshot);
    if (query.empty() || query.size() > kMaxQueryBytes || query.find('\0') != query.npos)
        fail(Case::invalid);
    CoreHistorySearchCursor cursor;
    cursor.snapshot = snapshot;
    cursor.query = std::string(query);
    return cursor;
}

CoreHistorySearchPage search(CoreSQLite& database, const CoreHistorySearchCursor& given) {
    history_readers::historyBuild(database, given.snapshot);
    const ByteView query = asBytes(given.query);
    // A given cursor must look like one this search leaves: the tail is shorter than the query and
    // lies wholly before the offset. The last condition leaves room to add a full call's bytes to
    // the count without wrapping.
    if (query.empty() || query.size() > kMaxQueryBytes || given.tail.size() >= query.size() ||
        given.offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        given.offset < given.tail.size() ||
        given.scannedBytes >= std::numeric_limits<std::uint64_t>::max() - kCallBytes + 1)
        fail(Case::invalid);

    CoreHistorySearchPage page;
    page.cursor = given;
    CoreHistorySearchCursor& cursor = page.cursor;
    if (cursor.complete)
        return page;
    const CoreHistorySnapshot& snapshot = cursor.snapshot;
    std::uint64_t read = 0;
    std::size_t finished = 0;
    // The header of the item being scanned, read once for all its fields: every step of one
    // call reads inside the same transaction, so it cannot change in between.
    std::optional<CoreHistoryEntry> entry;
    history_readers::Statements statements;
    while (finished < kCallItems && page.hits.size() < kCallItems) {
        if (cursor.item) {
            // Needed when a call resumes inside an item; later rounds on that item reuse the
            // entry.
            if (!entry || entry->id != *cursor.item)
                entry = history_readers::entryAt(database, snapshot, *cursor.item, &statements);
            if (!entry)
                fail(Case::invalid);
        } else {
            entry =
                history_readers::historyItemBefore(database, snapshot, cursor.before, &statements);
            if (!entry) {
                cursor.complete = true;
                break;
            }
            startItem(cursor, entry->id);
        }

        // The byte check at the loop's end leaves `read` below the call's limit here, so the
        // subtraction cannot wrap and the budget is never zero.
        const auto budget = static_cast<std::size_t>(
            std::min<std::uint64_t>(history_readers::kReadLimit, kCallBytes - read));
        const CoreHistoryTextPage piece =
            cursor.field == Field::text
                ? history_readers::historyTextRange(database, snapshot, *entry, cursor.offset,
                                                    budget, &statements)
                : history_readers::historyMetadataField(database, snapshot, entry->id, cursor.field,
                                                        cursor.offset, budget, &statements);
        read += piece.data.size();
        cursor.scannedBytes += piece.data.size();

        // Must run while the offset still names the start of this piece, as match positions are
        // counted from it.
        if (const auto match = historySearchMatch(piece, cursor, query)) {
            page.hits.push_back({*entry, cursor.field, match->offset, match->context});
            finishItem(cursor, *entry);
            ++finished;
        } else if (!piece.nextOffset) {
            if (cursor.field == Field::detail) {
                finishItem(cursor, *entry);
                ++finished;
            } else {
                // The tail is dropped with the field, so the end of one field and the start of the
                // next cannot form a match.
                cursor.field = cursor.field == Field::text ? Field::name : Field::detail;
                cursor.offset = 0;
                cursor.tail.clear();
            }
        } else {
            cursor.offset = *piece.nextOffset;
        }
        // Checked after the cursor has moved on, so the next call does not read this piece again.
        if (read >= kCallBytes)
            break;
    }
    return page;
}

} // namespace pelko::storage::history_search
