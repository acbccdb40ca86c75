// The receipt index: commands made searchable by host, target, session, operation and state
// without decoding every record, kept current by triggers and caught up per host in bounded
// batches.

#include "core-storage/commands/receipt_operations.h"

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core/async/cancellation.h"
#include "core/platform/strings_table.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <limits>

namespace pelko::storage {

namespace {

// Keeps a searchable index of stored commands and answers queries from it. Writers go through
// indexReceipt or reindexReceipt, which bring one index row up to date and remove the command's
// dirty mark. prepareReceiptIndex repeats indexReceiptBatch, one transaction per batch, until
// receiptIndexReady reports the host as caught up. Readers check that readiness first and throw
// CoreReceiptIndexError rather than answer from a partial index. They then turn a CoreReceiptQuery
// into SQL with whereClause, and receiptPage checks the decoded records against the same query
// with matches.
constexpr std::size_t kBatchRows = 128;
constexpr std::size_t kBatchBytes = 1'048'576;
// SQLite stores integers as signed 64-bit values, so a cursor above this bound cannot name an
// ordinal.
constexpr std::uint64_t kMaxSigned =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Admit a row when nothing is admitted yet, or while the admitted records stay within the bound.
struct Admission {
    std::size_t rows = 0;
    std::size_t bytes = 0;

    // With 1,000,000 bytes admitted, a record of 100,000 would bring the total to 1,100,000, above
    // 1,048,576, and is refused with both counters unchanged. A first record of 2,000,000 is
    // admitted, since refusing it would leave later batches stuck at the same row.
    bool admit(std::size_t size) {
        if (rows > 0 && bytes + size > kBatchBytes) {
            return false;
        }
        ++rows;
        bytes += size;
        return true;
    }
    // Also true after one oversized record. admit does not look at the row count, so callers bound
    // the rows through the number they bind to the query.
    bool full() const { return rows >= kBatchRows || bytes >= kBatchBytes; }
};

struct StoredRow {
    std::uint64_t order = 0;
    Bytes key;
    Bytes host;
    Bytes record;
    bool indexed = false;
};

// The current row of a query whose columns are order, key, host, record and indexed.
StoredRow storedRow(rows::Query& query) {
    StoredRow row;
    row.order = query.u64(0);
    row.key = query.bytes(1);
    row.host = query.bytes(2);
    row.record = query.bytes(3);
    row.indexed = query.u64(4) == 1;
    return row;
}

// Reads rows under the admission rule: stops before the first row it refuses.
std::vector<StoredRow> fetchAdmitted(rows::Query& query, Admission& admission) {
    std::vector<StoredRow> admitted;
    while (query.next()) {
        StoredRow row = storedRow(query);
        // The refused row has been read but is not returned, so its dirty mark stays and a later
        // batch can take it.
        if (!admission.admit(row.record.size())) {
            break;
        }
        admitted.push_back(std::move(row));
    }
    return admitted;
}

} // namespace

CoreReceiptQuery::Scope CoreReceiptQuery::Scope::host(const CoreIdentity& identity) {
    Scope scope;
    scope.kind = Kind::host;
    scope.hostIdentity = identity;
    return scope;
}

CoreReceiptQuery::Scope CoreReceiptQuery::Scope::target(const CoreSessionTarget& target) {
    Scope scope;
    scope.kind = Kind::target;
    scope.hostIdentity = target.host;
    scope.sessionTarget = target;
    return scope;
}

// Starts from the target scope so that the host and the full target stay filled: scopeHost needs
// the first, whereClause and matches need the second.
CoreReceiptQuery::Scope CoreReceiptQuery::Scope::logicalSession(const CoreSessionTarget& target) {
    Scope scope = Scope::target(target);
    scope.kind = Kind::logicalSession;
    return scope;
}

// Filled by all three factories, so readiness can be checked per host whichever column the query
// filters on.
const CoreIdentity& CoreReceiptQuery::Scope::scopeHost() const {
    return hostIdentity;
}

// Builds text and values side by side: placeholders and values must keep the same order, because
// receiptPage appends its own condition and value behind them. A target scope with three states
// and three operations gives i.target=? AND i.state IN (?,?,?) AND i.operation IN (?,?,?), with
// seven values. The statement in front must name the index table i.
CoreReceiptQuery::Clause CoreReceiptQuery::whereClause() const {
    // Limits the number of placeholders before any text is built. An empty list is allowed and
    // adds no filter.
    if (states.size() > 6 || operations.size() > 16) {
        rows::failInvalidValue();
    }
    Clause clause;
    switch (scope.kind) {
    case Scope::Kind::host:
        clause.text = "i.host=?";
        clause.values.push_back(rows::blob(keys::identity(scope.hostIdentity)));
        break;
    case Scope::Kind::target:
        clause.text = "i.target=?";
        clause.values.push_back(rows::blob(keys::target(scope.sessionTarget)));
        break;
    case Scope::Kind::logicalSession:
        clause.text = "i.logical_target=?";
        clause.values.push_back(rows::blob(keys::session(scope.sessionTarget)));
        break;
    }
    auto placeholders = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += i == 0 ? "?" : ",?";
        }
        return text;
    };
    if (!states.empty()) {
        clause.text += " AND i.state IN (" + placeholders(states.size()) + ")";
        for (auto state : states) {
            clause.values.push_back(rows::integer(static_cast<std::uint64_t>(state)));
        }
    }
    if (!operations.empty()) {
        clause.text += " AND i.operation IN (" + placeholders(operations.size()) + ")";
        for (const auto& operation : operations) {
            clause.values.push_back(rows::blob(operation));
        }
    }
    return clause;
}

bool CoreReceiptQuery::matches(const CorePendingCommand& command) const {
    // A target on another host contradicts the command itself, so it fails even a host scope;
    // indexReceipt refuses such a command too.
    if (command.target && command.target->host != command.host) {
        return false;
    }
    if (!states.empty() &&
        std::find(states.begin(), states.end(), command.lifecycle.state) == states.end()) {
        return false;
    }
    if (!operations.empty() &&
        std::find(operations.begin(), operations.end(), command.operation) == operations.end()) {
        return false;
    }
    switch (scope.kind) {
    case Scope::Kind::host:
        return command.host == scope.hostIdentity;
    case Scope::Kind::target:
        // The presence test must come before the dereference; a command without a target can match
        // a host scope alone.
        return command.target && *command.target == scope.sessionTarget;
    case Scope::Kind::logicalSession:
        return command.target && command.target->session == scope.sessionTarget.session;
    }
    return false;
}

namespace {

// Both accessors below read this one constant, so the text and its key stay paired.
constexpr platform::LocalizedText kPreparingText{
    "g.912791d81c2e2e84c19e", "Saved receipts are still being indexed. No command was sent.",
    "CoreReceiptIndex: errorDescription."};

} // namespace

std::string CoreReceiptIndexError::description() const {
    return platform::localized(kPreparingText);
}

std::string_view CoreReceiptIndexError::descriptionKey() const {
    return kPreparingText.key;
}

} // namespace pelko::storage

namespace pelko::storage::receipts {

// Runs at the start of every batch, so it has to leave existing progress alone; resetting it would
// make the catch-up start over each time.
void seedReceiptIndex(CoreConversationDatabase& d, const CoreIdentity& host) {
    d.assertOnStrand();
    rows::execute(d.database(), sql::seedProgress, {rows::blob(keys::identity(host))});
}

// Writes the complete index row of one command. The ordinal is the position of the command's
// stored row, and receiptPage sorts and pages by it.
void indexReceipt(CoreConversationDatabase& d, const CorePendingCommand& command,
                  std::uint64_t ordinal) {
    d.assertOnStrand();
    if (command.target && command.target->host != command.host) {
        rows::failIdentityMismatch();
    }
    Bytes key = keys::command(command.id);
    // A command without a target is still indexed, with empty blobs in both target columns, so a
    // host query can find it.
    Bytes target = command.target ? keys::target(*command.target) : Bytes{};
    Bytes logical = command.target ? keys::session(*command.target) : Bytes{};
    rows::execute(d.database(), sql::upsertReceipt,
                  {rows::blob(key), rows::integer(ordinal),
                   rows::blob(keys::identity(command.host)), rows::blob(target),
                   rows::blob(logical), rows::blob(command.operation),
                   rows::integer(static_cast<std::uint64_t>(command.lifecycle.state))});
    // The dirty mark goes only after the row is written; a mark left behind would bring the
    // command back into the dirty pass of indexReceiptBatch.
    rows::execute(d.database(), sql::deleteDirty, {rows::blob(key)});
}

// For callers that hold a command but not its ordinal. The command must already be stored: without
// a rowid there is no ordinal to index it under, and the call fails.
void indexReceiptByKey(CoreConversationDatabase& d, const CorePendingCommand& command) {
    d.assertOnStrand();
    auto rowid =
        rows::optionalU64(d.database(), sql::commandRowid, {rows::blob(keys::command(command.id))});
    if (!rowid) {
        rows::failStorage();
    }
    indexReceipt(d, command, *rowid);
}

void reindexReceipt(CoreConversationDatabase& d, const CorePendingCommand& stored,
                    const CorePendingCommand& command) {
    d.assertOnStrand();
    // Checked here because the two narrow updates below do not pass through the same check in
    // indexReceipt.
    if (command.target && command.target->host != command.host) {
        rows::failIdentityMismatch();
    }
    // A save keeps the command's row, host and operation, so only the target and the state can
    // differ from the stored command's index row; writing just those leaves the indexes over
    // the other columns untouched. No index row (a foreign write queued the command, or SQLite
    // prepared the write again with its triggers in full) means indexing the command afresh.
    Bytes key = keys::command(command.id);
    const auto state = static_cast<std::uint64_t>(command.lifecycle.state);
    bool indexed;
    // Tested before the state because both may have changed, and this update writes both. With the
    // order swapped, a save that changed both would leave the old target in the index.
    if (stored.target != command.target) {
        rows::execute(d.database(), sql::updateReceiptTargetAndState,
                      {rows::blob(command.target ? keys::target(*command.target) : Bytes{}),
                       rows::blob(command.target ? keys::session(*command.target) : Bytes{}),
                       rows::integer(state), rows::blob(key)});
        // Has to be read directly after the update, before another statement replaces the count.
        // Zero means that no index row has this key.
        indexed = d.database().changes() == 1;
    } else if (stored.lifecycle.state != command.lifecycle.state) {
        rows::execute(d.database(), sql::updateReceiptState,
                      {rows::integer(state), rows::blob(key)});
        indexed = d.database().changes() == 1;
    } else {
        // Nothing differs, so no update is made, but a missing index row must still be noticed.
        indexed = rows::exists(d.database(), sql::receiptIndexed, {rows::blob(key)});
    }
    if (!indexed) {
        // Returns early because indexReceipt, reached through this call, removes the dirty mark
        // itself.
        indexReceiptByKey(d, command);
        return;
    }
    rows::execute(d.database(), sql::deleteDirty, {rows::blob(key)});
}

namespace {

// The id and host decoded from the record must reproduce the key and host columns read beside it.
// A mismatch fails before anything is indexed, so a record is not filed under another command.
void indexStoredRow(CoreConversationDatabase& database, const StoredRow& row) {
    CorePendingCommand command = keys::decode(row.record);
    if (keys::command(command.id) != row.key || keys::identity(command.host) != row.host) {
        rows::failIdentityMismatch();
    }
    indexReceipt(database, command, row.order);
}

} // namespace

// Does one bounded step for one host; prepareReceiptIndex wraps it in a write transaction so that
// index rows and progress are kept or lost together. Dirty rows go first, and the backlog gets
// what is left of the same admission. With 300 small backlog rows and no dirty ones, three calls
// take 128, 128 and 44 rows, and a fourth finds none and marks the host done.
void indexReceiptBatch(CoreConversationDatabase& d, const CoreIdentity& host) {
    d.assertOnStrand();
    CoreSQLite& db = d.database();
    Bytes hostBytes = keys::identity(host);
    seedReceiptIndex(d, host);

    Admission admission;
    {
        rows::Query dirty(db, sql::dirtyRows, {rows::blob(hostBytes), rows::integer(kBatchRows)});
        auto admitted = fetchAdmitted(dirty, admission);
        for (const auto& row : admitted) {
            indexStoredRow(d, row);
        }
    }
    if (admission.full()) {
        return;
    }

    // At least 1 here, because full() has ruled out 128 admitted rows. After 100 dirty rows the
    // backlog may take 28.
    std::uint64_t remaining = kBatchRows - admission.rows;
    std::vector<StoredRow> backlog;
    bool any = false;
    {
        rows::Query query(db, sql::backlogRows, {rows::blob(hostBytes), rows::integer(remaining)});
        while (query.next()) {
            // Set before admission, so a row that exists but does not fit is not mistaken for the
            // end of the backlog.
            any = true;
            StoredRow row = storedRow(query);
            if (!admission.admit(row.record.size())) {
                break;
            }
            backlog.push_back(std::move(row));
        }
    }
    if (!any) {
        rows::execute(db, sql::progressDone, {rows::blob(hostBytes)});
        return;
    }
    // Only reached when dirty rows used part of the budget, since an untouched admission accepts a
    // first row of any size. Progress stays where it is.
    if (backlog.empty()) {
        return; // the first backlog row waits for a batch of its own
    }
    for (const auto& row : backlog) {
        // Rows of other hosts and rows already indexed are skipped without decoding, yet they use
        // up admission, and progress moves past them.
        if (row.host == hostBytes && !row.indexed) {
            indexStoredRow(d, row);
        }
    }
    // Moves to the last admitted row, not the last one read, so a refused row remains for the next
    // batch.
    rows::execute(db, sql::progressThrough,
                  {rows::integer(backlog.back().order), rows::blob(hostBytes)});
}

bool receiptIndexReady(CoreConversationDatabase& d, const CoreIdentity& host) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return rows::exists(d.database(), sql::receiptReady, {rows::blob(keys::identity(host))});
    });
}

// The host is taken by value and copied into the callbacks, because the coroutine can be suspended
// beyond the life of the caller's argument. The database is held by reference and must outlive the
// coroutine.
boost::asio::awaitable<void> prepareReceiptIndex(CoreConversationDatabase& database,
                                                 CoreIdentity host) {
    // Awaited directly by lookups and tests: a cancellation that Asio reports at one of the
    // awaits between batches reaches them as pelko::Cancelled.
    try {
        if (co_await database.run(
                [host](CoreConversationDatabase& d) { return receiptIndexReady(d, host); })) {
            co_return;
        }
        for (;;) {
            // Checked between batches, so cancellation does not cut into a transaction. Batches
            // already committed keep their progress, and a later call continues from there.
            co_await async::throwIfCancelled();
            bool ready = co_await database.run([host](CoreConversationDatabase& d) {
                d.writeTransaction([&] { indexReceiptBatch(d, host); });
                // Asked after the transaction has returned, in the same turn of the actor.
                return receiptIndexReady(d, host);
            });
            if (ready) {
                co_return;
            }
            // Other work queued on the actor runs before the next batch.
            co_await database.run([](CoreConversationDatabase&) {});
        }
    } catch (...) {
        async::rethrowNormalized(std::current_exception());
    }
}

// An incomplete index could miss a command and give a false "not found", so readers get an
// exception instead of an empty answer.
void checkReceiptScopeReady(CoreConversationDatabase& d, const CoreIdentity& host) {
    if (!receiptIndexReady(d, host)) {
        throw CoreReceiptIndexError();
    }
}

bool containsReceipt(CoreConversationDatabase& d, const CoreReceiptQuery& query) {
    d.assertOnStrand();
    // The readiness check and the lookup share one read scope, so the answer belongs to the state
    // that was found ready.
    return d.readInScope([&] {
        checkReceiptScopeReady(d, query.scope.scopeHost());
        auto clause = query.whereClause();
        return rows::exists(d.database(),
                            std::string(sql::receiptExistsHead) + clause.text + " LIMIT 1",
                            clause.values);
    });
}

bool hasUnreviewedDecision(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    d.assertOnStrand();
    checkReceiptScopeReady(d, target.host);
    CoreReceiptQuery query;
    query.scope = CoreReceiptQuery::Scope::target(target);
    // The states and operations are combined with AND: a receipt counts only if it is one of the
    // three decisions and in one of the three states. unreviewedTail then narrows the match
    // further.
    query.states = {CoreCommand::State::pending, CoreCommand::State::uncertain,
                    CoreCommand::State::partial};
    query.operations = {"session.answer", "session.approve", "session.deny"};
    auto clause = query.whereClause();
    return rows::exists(d.database(),
                        std::string(sql::receiptExistsHead) + clause.text + sql::unreviewedTail,
                        clause.values);
}

CoreReceiptPage receiptPage(CoreConversationDatabase& d, const CoreReceiptQuery& query,
                            const CoreReceiptCursor& cursor) {
    d.assertOnStrand();
    return d.readInScope([&] {
        checkReceiptScopeReady(d, query.scope.scopeHost());
        // A cursor may point one way only. With neither side set, the page starts at the newest
        // ordinal.
        if ((cursor.before && cursor.after) || (cursor.before && *cursor.before > kMaxSigned) ||
            (cursor.after && *cursor.after > kMaxSigned)) {
            rows::failInvalidValue();
        }
        auto clause = query.whereClause();
        std::string text = std::string(sql::receiptPageHead) + clause.text;
        rows::Values values = clause.values;
        bool ascending = false;
        if (cursor.before) {
            text += " AND i.ordinal<?";
            values.push_back(rows::integer(*cursor.before));
        } else if (cursor.after) {
            text += " AND i.ordinal>?";
            values.push_back(rows::integer(*cursor.after));
            // Ascending order picks the rows nearest the cursor. With ordinals 1 to 300 and
            // after=100 it reads 101 to 228; descending order would read 300 to 173 and skip 101
            // to 172.
            ascending = true;
        }
        text += " ORDER BY i.ordinal";
        text += ascending ? " ASC" : " DESC";
        text += " LIMIT 128";

        CoreReceiptPage page;
        {
            rows::Query rowsQuery(d.database(), text, values);
            std::size_t bytes = 0;
            while (rowsQuery.next()) {
                // The size is tested before the record is decoded. The first record is accepted at
                // any size, so paging can get past a large one.
                std::size_t size = rowsQuery.byteCount(3);
                if (!page.entries.empty() && bytes + size > kBatchBytes) {
                    break;
                }
                bytes += size;
                Bytes key = rowsQuery.bytes(1);
                Bytes host = rowsQuery.bytes(2);
                CorePendingCommand command = keys::decode(rowsQuery.bytes(3));
                // The index only proposes rows. The decoded record must agree with its key, its
                // host and the whole query, or the page fails instead of showing a wrong receipt.
                if (keys::command(command.id) != key || keys::identity(command.host) != host ||
                    !query.matches(command)) {
                    rows::failIdentityMismatch();
                }
                std::uint64_t ordinal = rowsQuery.u64(0);
                page.entries.push_back(CoreReceiptEntry{ordinal, std::move(command)});
            }
        }
        // Pages are returned newest first in both directions, so the example above becomes 228 to
        // 101.
        if (ascending) {
            std::reverse(page.entries.begin(), page.entries.end());
        }
        if (page.entries.empty()) {
            page.hasOlder = false;
            page.hasNewer = cursor.before.has_value() || cursor.after.has_value();
            return page;
        }
        // Looks past one end of the page using the scope's own values, without the cursor. A row
        // count could not tell, since the byte bound may end a page before 128 rows.
        auto beyond = [&](const char* comparison, std::uint64_t ordinal) {
            rows::Values bound = clause.values;
            bound.push_back(rows::integer(ordinal));
            return rows::exists(d.database(),
                                std::string(sql::receiptExistsHead) + clause.text +
                                    " AND i.ordinal" + comparison + "? LIMIT 1",
                                bound);
        };
        page.hasOlder = beyond("<", page.entries.back().order);
        page.hasNewer = beyond(">", page.entries.front().order);
        return page;
    });
}

} // namespace pelko::storage::receipts
