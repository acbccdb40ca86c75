/*
 * Reads history as it stood at a snapshot, by selecting the rows of its generation up to its upper
 * cursor. The readers that take only a snapshot and plain arguments first call historyBuild, which
 * checks that the generation can serve the snapshot. Those that accept a Statements set skip that
 * check, so their caller must have made it; in return they can reuse prepared statements across
 * many items. Stored rows that contradict each other raise an error instead of giving a partial
 * result.
 */
#include "core-storage/history/history_readers.h"

#include "core/base/failure_description.h"
#include "core/base/utf8.h"
#include "core/bytes/byte_helpers.h"
#include "core/history/core_history_records.h"
#include "core/json/json_reader.h"

#include <algorithm>
#include <boost/json.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <cstddef>
#include <limits>
#include <string>

namespace pelko::storage::history_readers {

namespace {

using V = CoreSQLiteValue;
using Case = CoreHistoryStorageErrorCase;

constexpr std::size_t kIdentifierBytes = 32;
constexpr std::size_t kNameBytes = 1'024;
// Passed as the limit of historyTextRange, so it must not exceed kReadLimit, or each page that has
// items would fail.
constexpr std::size_t kPreviewBytes = 4'096;
constexpr std::uint64_t kMessageKind = 2;

[[noreturn]] void fail(Case c) {
    throw CoreHistoryStorageError(c);
}

V generationOf(const CoreHistorySnapshot& snapshot) {
    return V::bytes(historyGenerationKey(snapshot.generation));
}

// The current revision of each item at the snapshot, with its labels and the start of its name.
// The items drive the join (CROSS JOIN keeps them the outer loop), so a page walks the items'
// order index from where it starts. Left to choose, the planner drives a page without a position
// from the revisions and sorts every item of the generation for the first few.
constexpr std::string_view kCurrentItems =
    "SELECT r.header,m.labels,substr(m.name,1,1024),i.id FROM history_items i CROSS JOIN "
    "history_revisions r ON r.generation=i.generation AND r.id=i.id JOIN history_metadata m ON "
    "m.digest=r.metadata WHERE i.generation=? AND r.sequence<=? AND NOT EXISTS(SELECT 1 FROM "
    "history_revisions n WHERE n.generation=r.generation AND n.id=r.id AND n.sequence<=? AND "
    "(n.sequence>r.sequence OR (n.sequence=r.sequence AND n.line>r.line)))";

// Every item a search or a page passes is decoded from its header, a small document read once
// and dropped: its nodes come from an arena in this frame rather than one allocation each.
CoreHistoryEntry decodeEntry(ByteView header) {
    alignas(std::max_align_t) unsigned char buffer[4'096];
    boost::json::monotonic_resource arena(buffer, sizeof buffer);
    // The value's nodes live in the arena, so it is declared after the arena and destroyed before
    // it. A document that outgrows the 4,096 bytes takes further blocks from the heap.
    const boost::json::value value = json::parse(header, &arena);
    return CoreHistoryEntry::fromJSON(value);
}

// A header read back must belong to the snapshot's session.
CoreHistoryEntry entryOfSnapshot(ByteView header, const CoreHistorySnapshot& snapshot) {
    CoreHistoryEntry entry = decodeEntry(header);
    if (entry.target != snapshot.target)
        fail(Case::invalid);
    return entry;
}

// The statement of `sql` bound to `values`: the set's own one bound again when the caller lent a
// set, else a fresh one in `local`.
CoreSQLiteStatement& bound(CoreSQLite& database, std::optional<CoreSQLiteStatement>* held,
                           std::optional<CoreSQLiteStatement>& local, std::string_view sql,
                           std::initializer_list<V> values) {
    // With a lent slot, the first call prepares the statement and later calls only reset and bind
    // it. A filled slot ignores sql, so each slot must be used with one SQL text only. The
    // returned reference points into the slot or into local, so local must live as long as the
    // statement is used.
    std::optional<CoreSQLiteStatement>& statement = held ? *held : local;
    if (statement)
        database.reset(*statement, values);
    else
        statement.emplace(database.prepare(sql, values));
    return *statement;
}

bool historyItemExists(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                       const CoreHistoryPosition& position, bool older) {
    // Compares sequence and line as a pair: against (5,2), older finds (5,1) and (4,9) but not
    // (5,2) itself. The bound on first_sequence hides items that first appeared after the
    // snapshot.
    std::string sql = "SELECT 1 FROM history_items WHERE generation=? AND "
                      "(first_sequence,first_line)";
    sql += older ? "<" : ">";
    sql += "(?,?) AND first_sequence<=? LIMIT 1";
    auto statement =
        database.prepare(sql, {generationOf(snapshot), V::integer(position.sequence),
                               V::integer(position.line), V::integer(snapshot.upperCursor)});
    return database.step(statement);
}

CoreHistorySummary historySummary(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                  CoreSQLiteStatement& row) {
    // Read outside the try so that the handler can name the item. Anything thrown inside, the
    // mismatch below included, becomes a page failure that carries this id in hex.
    const Bytes id = database.columnBytes(row, 3);
    try {
        CoreHistoryEntry entry = decodeEntry(database.columnBytes(row, 0));
        // The id inside the header must also match the id of the item's row, or the summary would
        // describe another item.
        if (entry.target != snapshot.target || entry.id != id)
            fail(Case::invalid);
        const auto labels = CoreHistoryLabels::fromJSON(json::parse(database.columnBytes(row, 1)));
        const std::string name = history_content_view::rendered(database.columnBytes(row, 2));
        // Only the bytes are used: a text of 10,000 bytes gives its first 4,096 here, and the gaps
        // and next offset are dropped.
        const auto preview = historyTextRange(database, snapshot, entry, 0, kPreviewBytes);
        return {std::move(entry),
                labels.provider,
                labels.kind,
                labels.role,
                labels.phase,
                labels.toolStatus,
                name,
                labels.providerNotice,
                history_content_view::rendered(preview.data)};
    } catch (...) {
        throw CoreHistoryPageFailure(coreHexString(id), describeFailure(std::current_exception()));
    }
}

} // namespace

// Reaches a set's statements for the readers of this file only.
struct StatementAccess {
    using Held = std::optional<CoreSQLiteStatement>*;
    // A null set gives a null slot, on which bound falls back to a statement local to the call.
    // That lets the same reader serve single reads and long searches.
    static Held newest(Statements* s) { return s ? &s->newest_ : nullptr; }
    static Held before(Statements* s) { return s ? &s->before_ : nullptr; }
    static Held entry(Statements* s) { return s ? &s->entry_ : nullptr; }
    static Held chunks(Statements* s) { return s ? &s->chunks_ : nullptr; }
    static Held gaps(Statements* s) { return s ? &s->gaps_ : nullptr; }
    static Held name(Statements* s) { return s ? &s->name_ : nullptr; }
    static Held detail(Statements* s) { return s ? &s->detail_ : nullptr; }
    // The generation's key, made once per set: every item's statements bind it again.
    static V generation(const CoreHistorySnapshot& snapshot, Statements* s) {
        if (!s)
            return generationOf(snapshot);
        // Once filled, the key is not compared with the snapshot again, so one set must serve one
        // generation only.
        if (!s->generation_)
            s->generation_ = generationOf(snapshot);
        return *s->generation_;
    }
};

CoreHistoryBuild historyBuild(CoreSQLite& database, const CoreHistorySnapshot& snapshot) {
    auto statement =
        database.prepare("SELECT target,cursor,goal,state FROM history_generations WHERE id=?",
                         {generationOf(snapshot)});
    if (!database.step(statement) || database.columnBytes(statement, 0) != snapshot.target.data())
        fail(Case::unavailable);
    CoreHistoryBuild build;
    build.target = snapshot.target;
    build.generation = snapshot.generation;
    build.cursor = database.columnUInt64(statement, 1);
    build.goal = database.columnUInt64(statement, 2);
    const std::uint64_t state = database.columnUInt64(statement, 3);
    // State 0 is unpublished, 2 is retired and other values are published. Retired counts as
    // published too, so a snapshot of a retired generation can still be read.
    build.published = state != 0;
    build.retired = state == 2;
    // A generation that has reached cursor 40 cannot serve a snapshot at 50. One at 60 can,
    // because the queries leave out what lies above the snapshot.
    if (build.cursor < snapshot.upperCursor || !build.published)
        fail(Case::unavailable);
    return build;
}

CoreHistoryPage page(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                     std::optional<CoreHistoryPosition> before,
                     std::optional<CoreHistoryPosition> after, bool lastMessage,
                     std::size_t limit) {
    historyBuild(database, snapshot);
    if (limit < 1 || limit > kPageLimit || (before && after))
        fail(Case::invalid);
    std::string sql(kCurrentItems);
    // The values follow the placeholders in kCurrentItems: the generation, then the upper cursor
    // for the revision itself and again for a newer one that would replace it. Each clause
    // appended below must push its values in the same order as its text.
    CoreSQLiteValues values{generationOf(snapshot), V::integer(snapshot.upperCursor),
                            V::integer(snapshot.upperCursor)};
    if (const auto& position = before ? before : after) {
        sql += " AND (i.first_sequence,i.first_line)";
        sql += before ? "<" : ">";
        sql += "(?,?)";
        values.push_back(V::integer(position->sequence));
        values.push_back(V::integer(position->line));
    }
    if (lastMessage) {
        // Drops an item only when its labels name another kind. Labels that are not valid JSON or
        // have no kind pass the filter, so such a row reaches historySummary and is not silently
        // skipped.
        sql += " AND CASE WHEN json_valid(CAST(m.labels AS TEXT)) THEN "
               "coalesce(json_extract(CAST(m.labels AS TEXT),'$.kind')=?,1) ELSE 1 END";
        values.push_back(V::integer(kMessageKind));
    }
    // Paging after a position must walk upward to get the nearest items. With items 1 to 9, after
    // 4 and a limit of 2, the rows are 5, 6 and 7; walking down would start at 9.
    const char* direction = after ? " ASC" : " DESC";
    sql += " ORDER BY i.first_sequence";
    sql += direction;
    sql += ",i.first_line";
    sql += direction;
    sql += " LIMIT ?";
    // The extra row only shows that more items follow. A lastMessage page takes one row and relies
    // on the probes below.
    values.push_back(V::integer(lastMessage ? 1 : limit + 1));

    CoreHistoryPage result;
    result.snapshot = snapshot;
    bool more = false;
    {
        auto statement = database.prepare(sql, values);
        while (database.step(statement)) {
            // Stops before the extra row is decoded, so damage in it cannot fail this page.
            if (result.items.size() == limit) {
                more = true;
                break;
            }
            result.items.push_back(historySummary(database, snapshot, statement));
        }
    }
    // Pages are newest first in both directions, so the 5, 6 of an upward walk becomes 6, 5. The
    // positions taken from front and back below depend on this.
    if (after)
        std::reverse(result.items.begin(), result.items.end());
    // Without an item there is no position to continue from, so both stay unset.
    if (result.items.empty())
        return result;
    const CoreHistoryPosition oldest = result.items.back().entry.first;
    const CoreHistoryPosition newest = result.items.front().entry.first;
    // The extra row answers only for the far end of the walk, so the side the caller came from is
    // probed. After a position, more speaks for newer items and the older side is probed. The
    // probes have no filter on kind, so beside a lastMessage page they count any item.
    const bool olderExist =
        (after || lastMessage) ? historyItemExists(database, snapshot, oldest, true) : more;
    // With no position and no lastMessage the page starts at the newest item, so this is false.
    const bool newerExist = (before || lastMessage)
                                ? historyItemExists(database, snapshot, newest, false)
                                : (after && more);
    if (olderExist)
        result.nextBefore = oldest;
    if (newerExist)
        result.nextAfter = newest;
    return result;
}

std::optional<CoreHistoryEntry> entryAt(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                        ByteView id, Statements* statements) {
    if (id.size() != kIdentifierBytes)
        fail(Case::invalid);
    std::optional<CoreSQLiteStatement> local;
    // Takes the latest revision the snapshot can see: with revisions at 3, 7 and 12 and an upper
    // cursor of 10, it is the one at 7. Line decides between revisions of the same sequence.
    auto& statement = bound(
        database, StatementAccess::entry(statements), local,
        "SELECT header FROM history_revisions WHERE generation=? AND id=? AND sequence<=? ORDER "
        "BY sequence DESC,line DESC LIMIT 1",
        {StatementAccess::generation(snapshot, statements), V::bytes(id),
         V::integer(snapshot.upperCursor)});
    if (!database.step(statement))
        return std::nullopt;
    return entryOfSnapshot(database.columnView(statement, 0), snapshot);
}

std::optional<CoreHistoryEntry> entry(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                      ByteView id) {
    historyBuild(database, snapshot);
    return entryAt(database, snapshot, id);
}

CoreHistoryTextPage historyTextRange(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                     const CoreHistoryEntry& entry, std::uint64_t offset,
                                     std::size_t limit, Statements* statements) {
    if (limit == 0 || limit > kReadLimit || offset > entry.textBytes)
        fail(Case::invalid);
    // The sum is capped at the largest value, since a wrapped end would fall below offset.
    const std::uint64_t end = offset > std::numeric_limits<std::uint64_t>::max() - limit
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : offset + limit;
    const std::uint64_t stop = std::min(end, entry.textBytes);
    const V generation = StatementAccess::generation(snapshot, statements);
    CoreHistoryTextPage page;
    {
        std::optional<CoreSQLiteStatement> local;
        // Selects the chunks that overlap the range: for 100 to 200, a chunk of 60 bytes at 80 is
        // included and one at 200 is not. The epoch is part of the key, so text stored for another
        // epoch of the same item is not mixed in.
        auto& chunks = bound(
            database, StatementAccess::chunks(statements), local,
            "SELECT offset,data FROM history_text WHERE generation=? AND id=? AND "
            "epoch_sequence=? AND epoch_line=? AND offset<? AND offset+length(data)>? ORDER BY "
            "offset",
            {generation, V::bytes(entry.id), V::integer(entry.epoch.sequence),
             V::integer(entry.epoch.line), V::integer(stop), V::integer(offset)});
        while (database.step(chunks)) {
            const std::uint64_t at = database.columnUInt64(chunks, 0);
            const ByteView data = database.columnView(chunks, 1);
            const std::uint64_t from = std::max(offset, at);
            const std::uint64_t until = std::min(at + data.size(), stop);
            // Each chunk must continue exactly where the page ends. After a chunk covering 0 to
            // 50, one at 60 leaves a hole and one at 40 overlaps; both fail.
            if (from != offset + page.data.size() || until < from)
                fail(Case::invalid);
            // Skips the part before offset: for offset 100 and a chunk at 80, copying starts 20
            // bytes in.
            page.data.insert(page.data.end(), data.begin() + static_cast<std::ptrdiff_t>(from - at),
                             data.begin() + static_cast<std::ptrdiff_t>(until - at));
        }
    }
    // The loop notices a hole only when a later chunk follows it, so missing bytes at the end are
    // caught here.
    if (page.data.size() != stop - offset)
        fail(Case::invalid);
    {
        std::optional<CoreSQLiteStatement> local;
        // Both ends count, so a gap exactly at stop is reported by this page and again by the one
        // that starts there. Gaps recorded after the entry's own revision are left out, and
        // repeated offsets are merged.
        auto& gaps = bound(
            database, StatementAccess::gaps(statements), local,
            "SELECT DISTINCT offset FROM history_text_gaps WHERE generation=? AND id=? AND "
            "epoch_sequence=? AND epoch_line=? AND offset>=? AND offset<=? AND (sequence<? OR "
            "(sequence=? AND line<=?)) ORDER BY offset",
            {generation, V::bytes(entry.id), V::integer(entry.epoch.sequence),
             V::integer(entry.epoch.line), V::integer(offset), V::integer(stop),
             V::integer(entry.revision.sequence), V::integer(entry.revision.sequence),
             V::integer(entry.revision.line)});
        while (database.step(gaps))
            page.gaps.push_back(database.columnUInt64(gaps, 0));
    }
    // A range that ends exactly at the text's end sets no next offset, which spares the caller an
    // empty last page.
    if (end < entry.textBytes)
        page.nextOffset = end;
    return page;
}

CoreHistoryTextPage text(CoreSQLite& database, const CoreHistorySnapshot& snapshot, ByteView id,
                         std::uint64_t offset, std::size_t limit) {
    historyBuild(database, snapshot);
    const auto found = entryAt(database, snapshot, id);
    if (!found)
        fail(Case::unavailable);
    return historyTextRange(database, snapshot, *found, offset, limit);
}

CoreHistoryTextPage historyMetadataField(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                         ByteView id, CoreHistorySearchField field,
                                         std::uint64_t offset, std::size_t limit,
                                         Statements* statements) {
    // Text has its own table and range reader, so only metadata fields are accepted. The limit is
    // not checked here and is up to the caller.
    if (field == CoreHistorySearchField::text || offset > kMaxFieldOffset)
        fail(Case::invalid);
    const bool name = field == CoreHistorySearchField::name;
    std::optional<CoreSQLiteStatement> local;
    // Name and detail have separate slots because their SQL differs. SQLite's substr counts from
    // 1, so offset 0 is bound as 1.
    auto& statement = bound(
        database, name ? StatementAccess::name(statements) : StatementAccess::detail(statements),
        local,
        name ? "SELECT substr(m.name,?,?),length(m.name) FROM history_revisions r JOIN "
               "history_metadata m ON m.digest=r.metadata WHERE r.generation=? AND r.id=? AND "
               "r.sequence<=? ORDER BY r.sequence DESC,r.line DESC LIMIT 1"
             : "SELECT substr(m.detail,?,?),length(m.detail) FROM history_revisions r JOIN "
               "history_metadata m ON m.digest=r.metadata WHERE r.generation=? AND r.id=? AND "
               "r.sequence<=? ORDER BY r.sequence DESC,r.line DESC LIMIT 1",
        {V::integer(offset + 1), V::integer(limit),
         StatementAccess::generation(snapshot, statements), V::bytes(id),
         V::integer(snapshot.upperCursor)});
    if (!database.step(statement))
        fail(Case::unavailable);
    const std::uint64_t total = database.columnUInt64(statement, 1);
    // An offset equal to the length passes and gives an empty page without a next offset.
    if (total < offset)
        fail(Case::invalid);
    CoreHistoryTextPage page;
    page.data = database.columnBytes(statement, 0);
    if (offset + page.data.size() < total)
        page.nextOffset = offset + page.data.size();
    return page;
}

CoreHistoryTextPage detail(CoreSQLite& database, const CoreHistorySnapshot& snapshot, ByteView id,
                           std::uint64_t offset, std::size_t limit) {
    historyBuild(database, snapshot);
    // Checked here because historyMetadataField tests neither the id's length nor the limit.
    if (id.size() != kIdentifierBytes || offset > kMaxFieldOffset || limit < 1 ||
        limit > kReadLimit)
        fail(Case::invalid);
    return historyMetadataField(database, snapshot, id, CoreHistorySearchField::detail, offset,
                                limit);
}

CoreHistoryTextPage content(CoreSQLite& database, const CoreHistorySnapshot& snapshot, ByteView id,
                            CoreHistorySearchField field, std::uint64_t offset) {
    // text makes the historyBuild check itself; for the other fields the comma expression runs it
    // before the read.
    CoreHistoryTextPage page =
        field == CoreHistorySearchField::text
            ? text(database, snapshot, id, offset, kReadLimit)
            : (historyBuild(database, snapshot),
               historyMetadataField(database, snapshot, id, field, offset, kReadLimit));
    // The last page is returned as stored, with no check of its characters.
    if (!page.nextOffset)
        return page;
    // A page that goes on may end inside a character: keep whole characters only.
    for (std::size_t cut = 0; cut <= 3 && cut <= page.data.size(); ++cut) {
        // A UTF-8 character has at most four bytes, so at most three can belong to an unfinished
        // one. If a page ends with two bytes of a three-byte character, cuts of 0 and 1 fail and a
        // cut of 2 is kept.
        const std::size_t kept = page.data.size() - cut;
        if (!isValidUTF8(ByteView(page.data).first(kept)))
            continue;
        page.data.resize(kept);
        // Moves back with the cut, so the next page starts with the whole character: 1,000 bytes
        // from offset 0, cut by 2, continue at 998.
        page.nextOffset = offset + kept;
        // Gaps past the new end belong to the next page; one exactly at it stays.
        std::erase_if(page.gaps, [&](std::uint64_t gap) { return gap > *page.nextOffset; });
        return page;
    }
    // No cut gave valid text, so the trouble is not just an unfinished last character, and the
    // page goes back untrimmed.
    return page;
}

std::vector<CoreHistoryGap> gaps(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                 std::uint64_t after, std::size_t limit) {
    historyBuild(database, snapshot);
    if (limit < 1 || limit > kPageLimit)
        fail(Case::invalid);
    // A gap that ends beyond the upper cursor is left out entirely, not shortened to fit.
    auto statement =
        database.prepare("SELECT after_cursor,through_cursor,reason FROM history_gaps WHERE "
                         "generation=? AND through_cursor>? AND through_cursor<=? ORDER BY "
                         "after_cursor LIMIT ?",
                         {generationOf(snapshot), V::integer(after),
                          V::integer(snapshot.upperCursor), V::integer(limit)});
    std::vector<CoreHistoryGap> result;
    while (database.step(statement)) {
        const std::uint64_t reason = database.columnUInt64(statement, 2);
        // Tested before the cast to 32 bits, which would turn 4,294,967,296 into the valid reason
        // 0.
        if (reason > 2)
            fail(Case::invalid);
        result.push_back({database.columnUInt64(statement, 0), database.columnUInt64(statement, 1),
                          historyGapReason(static_cast<std::uint32_t>(reason))});
    }
    return result;
}

// Gives the newest visible item when position is empty, else the nearest one strictly older. A
// caller walks the whole history by passing each entry's first position to the next call, until
// nothing is returned.
std::optional<CoreHistoryEntry> historyItemBefore(CoreSQLite& database,
                                                  const CoreHistorySnapshot& snapshot,
                                                  std::optional<CoreHistoryPosition> position,
                                                  Statements* statements) {
    constexpr std::string_view kNewest =
        " ORDER BY i.first_sequence DESC,i.first_line DESC LIMIT 1";
    // As a row value, so that the index on the items' first positions is searched from the
    // position on. Spelt as "first_sequence<? OR (first_sequence=? AND first_line<?)" with three
    // parameters, the planner cannot merge the two sides into one range and walks the index from
    // the newest item, which makes a whole search quadratic in the items.
    static const std::string newestSQL = std::string(kCurrentItems) + std::string(kNewest);
    static const std::string beforeSQL = std::string(kCurrentItems) +
                                         " AND (i.first_sequence,i.first_line)<(?,?)" +
                                         std::string(kNewest);
    const V generation = StatementAccess::generation(snapshot, statements);
    const V upper = V::integer(snapshot.upperCursor);
    std::optional<CoreSQLiteStatement> local;
    // Each form has its own slot, so a walk prepares the newest form once and the positioned form
    // once. Both bind the three values of kCurrentItems first.
    auto& statement = position
                          ? bound(database, StatementAccess::before(statements), local, beforeSQL,
                                  {generation, upper, upper, V::integer(position->sequence),
                                   V::integer(position->line)})
                          : bound(database, StatementAccess::newest(statements), local, newestSQL,
                                  {generation, upper, upper});
    if (!database.step(statement))
        return std::nullopt;
    return entryOfSnapshot(database.columnView(statement, 0), snapshot);
}

} // namespace pelko::storage::history_readers
