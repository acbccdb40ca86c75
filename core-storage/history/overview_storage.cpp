/*
 * Keeps session records and attention dismissals in the SQLite tables `saved_sessions` and
 * `overview_dismissals`, on a connection and inside a scope that the caller supplies. A save first
 * compares the batch with the stored rows and then writes just the entries that differ, so saving
 * an unchanged listing writes no row. Dismissals are JSON records that repeat the key of their
 * row; recording and confirming both start from the same checked read, first inserting an
 * unconfirmed record and later setting its flag. Refused arguments and records that disagree with
 * their row end in a CoreDatabaseError.
 */
#include "core-storage/history/overview_storage.h"

#include "core-storage/sqlite/core_database_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <numeric>

namespace pelko::storage::overview_storage {

namespace {

// Both limits are inclusive: 128 entries pass and a 129th is refused. The error is `storage` here,
// while sessionPage answers `invalidValue` for the same limits.
void checkBatch(std::span<const SavedSession> batch) {
    const bool oversized = std::any_of(batch.begin(), batch.end(), [](const SavedSession& s) {
        return s.record.size() > kLongestSessionRecord;
    });
    if (batch.size() > kMostSessionsPerBatch || oversized)
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

// The four-iterator form compares lengths too, so a record that is only a prefix of the other
// counts as different, and two empty ones are equal.
bool equalBytes(ByteView stored, const Bytes& record) {
    return std::equal(stored.begin(), stored.end(), record.begin(), record.end());
}

} // namespace

std::optional<Bytes> savedSessionRecord(CoreSQLite& database, const CoreSessionTarget& target) {
    std::optional<Bytes> record;
    {
        // The inner block destroys the statement before the lock is released: a SELECT that was
        // stepped to a row and not reset still holds its read in SQLite. The bytes live on in
        // `record`.
        auto statement = database.prepare("SELECT record FROM saved_sessions WHERE target=?",
                                          {CoreSQLiteValue::bytes(target.data())});
        if (database.step(statement)) {
            record = database.columnBytes(statement, 0);
        }
    }
    database.releaseSharedLock();
    return record;
}

std::vector<std::size_t> changedSessions(CoreSQLite& database,
                                         std::span<const SavedSession> batch) {
    checkBatch(batch);
    std::vector<std::size_t> changed;
    // An empty batch has to leave here, because the walk's bounds read the front and back of
    // `order`.
    if (batch.empty())
        return changed;
    // The batch in the order of its targets' bytes, the order of the saved rows' key.
    std::vector<Bytes> keys;
    keys.reserve(batch.size());
    for (const auto& saved : batch)
        keys.push_back(saved.target.data());
    // Positions are sorted instead of entries, so the result can name places in the caller's
    // batch. Targets C, A, B give the order 1, 2, 0.
    std::vector<std::size_t> order(batch.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    // One walk over the saved rows from the batch's first target to its last, beside the batch
    // in the same order: a host's listing is one stretch of the key, so an unchanged listing
    // costs one index walk instead of a lookup per entry. Should the stretch hold many rows that
    // are not in the batch, the entries not reached yet are looked up one by one instead.
    std::size_t next = 0;
    {
        auto walk = database.prepare("SELECT target,record FROM saved_sessions WHERE target>=? "
                                     "AND target<=? ORDER BY target",
                                     {CoreSQLiteValue::bytes(keys[order.front()]),
                                      CoreSQLiteValue::bytes(keys[order.back()])});
        // A full batch of 128 tolerates 272 foreign rows; the 273rd ends the walk and leaves the
        // remaining entries to the lookups below.
        const std::size_t mostSkipped = 2 * batch.size() + 16;
        std::size_t skipped = 0;
        // A merge of two sorted lists. With batch A, C, D and rows A, B, D: A is compared, row B
        // is skipped, row D shows that C has no row, and then D is compared. The step comes last
        // in the condition, so no further row is fetched once the batch is used up.
        while (next < order.size() && skipped <= mostSkipped && database.step(walk)) {
            // This view points into SQLite's memory and holds only until the next step, so it must
            // not be kept beyond one turn of the loop.
            const ByteView stored = database.columnView(walk, 0);
            // Entries before the row have no row of their own.
            while (next < order.size() &&
                   std::lexicographical_compare(keys[order[next]].begin(), keys[order[next]].end(),
                                                stored.begin(), stored.end()))
                changed.push_back(order[next++]);
            // The size test has to come first, since it keeps `order[next]` in range.
            if (next == order.size() || !equalBytes(stored, keys[order[next]])) {
                ++skipped;
                continue;
            }
            // Compared where SQLite holds the stored record: an unchanged listing copies
            // nothing. A target the batch names twice meets the same row each time.
            const ByteView record = database.columnView(walk, 1);
            // `key` is bound before `next` moves, so the loop ends at the first entry with another
            // target.
            for (const Bytes& key = keys[order[next]];
                 next < order.size() && keys[order[next]] == key; ++next)
                if (!equalBytes(record, batch[order[next]].record))
                    changed.push_back(order[next]);
        }
    }
    // Entries remain when the rows ran out before the batch did or when too many rows were
    // skipped. Both cases take the lookup, and an entry without a row counts as changed.
    if (next < order.size()) {
        // The 48 bytes bound here only fill the parameter; each turn of the loop binds the entry's
        // own target before it steps.
        auto statement = database.prepare("SELECT record FROM saved_sessions WHERE target=?",
                                          {CoreSQLiteValue::bytes(Bytes(48, 0))});
        for (; next < order.size(); ++next) {
            const std::size_t i = order[next];
            database.reset(statement, {CoreSQLiteValue::bytes(keys[i])});
            if (!database.step(statement) ||
                !equalBytes(database.columnView(statement, 0), batch[i].record))
                changed.push_back(i);
        }
    }
    // The positions were collected in target order. Sorting them restores batch order, which
    // saveSessions then follows, so new rows are inserted in the order the caller listed them.
    std::sort(changed.begin(), changed.end());
    return changed;
}

void saveSessions(CoreSQLite& database, std::span<const SavedSession> batch) {
    std::vector<SavedSession> changed;
    for (std::size_t i : changedSessions(database, batch))
        changed.push_back(batch[i]);
    // The upsert updates a known row in place and keeps its rowid, on which savedSessionWindow
    // sorts. Replacing the row instead would move each changed session to the front of that
    // window.
    database.executeEach(
        "INSERT INTO saved_sessions(target,record) VALUES(?,?) ON CONFLICT(target) DO UPDATE SET "
        "record=excluded.record",
        changed, [](const SavedSession& s) {
            return CoreSQLiteValues{CoreSQLiteValue::bytes(s.target.data()),
                                    CoreSQLiteValue::bytes(s.record)};
        });
}

std::vector<SavedSession> sessionPage(std::span<const CoreOverviewEntry> entries) {
    const bool wrongShape =
        std::any_of(entries.begin(), entries.end(), [](const CoreOverviewEntry& e) {
            return e.key.size() != CoreSessionTarget::kByteCount ||
                   e.record.size() > kLongestSessionRecord;
        });
    // The whole page is checked before the first target is built from raw key bytes. A page that
    // passes also meets the batch limits of changedSessions.
    if (entries.size() > kMostSessionsPerBatch || wrongShape)
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    std::vector<SavedSession> page;
    page.reserve(entries.size());
    for (const auto& entry : entries)
        page.push_back({CoreSessionTarget(ByteView(entry.key)), entry.record});
    return page;
}

std::vector<Bytes> savedSessionWindow(CoreSQLite& database, const CoreIdentity& host) {
    std::vector<Bytes> records;
    // A target begins with the 16 bytes of its host, and SQL's substr counts from 1. The literal
    // 128 has to stay equal to `kSessionWindow`.
    auto statement = database.prepare(
        "SELECT record FROM saved_sessions WHERE substr(target,1,16)=? ORDER BY rowid DESC LIMIT "
        "128",
        {CoreSQLiteValue::bytes(host.data())});
    while (database.step(statement))
        records.push_back(database.columnBytes(statement, 0));
    return records;
}

namespace {

[[noreturn]] void fail(CoreDatabaseErrorCase c) {
    throw CoreDatabaseError(c);
}

CoreAttentionDismissal decodeDismissal(CoreSQLite& database, CoreSQLiteStatement& statement,
                                       int column) {
    return CoreAttentionDismissal::fromJSON(json::parse(database.columnBytes(statement, column)),
                                            "dismissal");
}

Bytes encoded(const CoreAttentionDismissal& dismissal) {
    return json::writeBytes(dismissal.toJSON());
}

} // namespace

std::optional<CoreAttentionDismissal> dismissal(CoreSQLite& database, const CoreIdentity& host,
                                                std::uint64_t attentionID) {
    auto statement = database.prepare(
        "SELECT record FROM overview_dismissals WHERE host=? AND attention=?",
        {CoreSQLiteValue::bytes(host.data()), CoreSQLiteValue::integer(attentionID)});
    if (!database.step(statement))
        return std::nullopt;
    auto stored = decodeDismissal(database, statement, 0);
    // The record repeats the host and id its row was found by, so a record stored under the wrong
    // row is caught here. recordDismissal and confirmDismissal get this check through their call.
    if (stored.target.host != host || stored.attentionID != attentionID)
        fail(CoreDatabaseErrorCase::storage);
    return stored;
}

std::uint64_t dismissalCount(CoreSQLite& database, const CoreIdentity& host) {
    auto statement = database.prepare("SELECT COUNT(*) FROM overview_dismissals WHERE host=?",
                                      {CoreSQLiteValue::bytes(host.data())});
    // COUNT(*) yields one row even when nothing matches, so a missing row is a failure and not a
    // zero.
    if (!database.step(statement))
        fail(CoreDatabaseErrorCase::storage);
    return database.columnUInt64(statement, 0);
}

std::vector<CoreAttentionDismissal> dismissals(CoreSQLite& database, const CoreIdentity& host,
                                               std::uint64_t offset) {
    // SQLite integers are signed 64-bit, so 2^63 - 1 is the largest offset that can be bound.
    if (offset >= (std::uint64_t{1} << 63))
        fail(CoreDatabaseErrorCase::invalidValue);
    std::vector<CoreAttentionDismissal> page;
    // The literal 256 has to stay equal to `kDismissalsPerPage`. An offset past the last row gives
    // an empty page.
    auto statement = database.prepare(
        "SELECT record FROM overview_dismissals WHERE host=? ORDER BY attention DESC LIMIT 256 "
        "OFFSET ?",
        {CoreSQLiteValue::bytes(host.data()), CoreSQLiteValue::integer(offset)});
    while (database.step(statement)) {
        page.push_back(decodeDismissal(database, statement, 0));
        // One record of another host fails the whole page. The attention id is not compared here,
        // because the query returns the record alone.
        if (page.back().target.host != host)
            fail(CoreDatabaseErrorCase::storage);
    }
    return page;
}

// A missing notice passes, and so does an empty one.
void checkDismissal(std::uint64_t attentionID, const std::optional<Bytes>& notice) {
    if (attentionID == 0 || (notice && notice->size() > CoreAttentionDismissal::kLongestNotice))
        fail(CoreDatabaseErrorCase::invalidValue);
}

CoreAttentionDismissal recordDismissal(CoreSQLite& database, const CoreSessionTarget& target,
                                       std::uint64_t attentionID, const Uuid& commandID,
                                       const std::optional<Bytes>& notice) {
    checkDismissal(attentionID, notice);
    // Repeating the call returns the first dismissal with its original command id and notice, even
    // when the new arguments differ. confirmDismissal compares command ids, so a caller must
    // confirm with the returned record and not with the id it just passed.
    if (auto stored = dismissal(database, target.host, attentionID)) {
        if (stored->target != target)
            fail(CoreDatabaseErrorCase::identityMismatch);
        return *stored;
    }
    CoreAttentionDismissal made{target, attentionID, commandID, notice, false};
    auto statement = database.prepare(
        "INSERT INTO overview_dismissals(host,attention,record) VALUES(?,?,?)",
        {CoreSQLiteValue::bytes(target.host.data()), CoreSQLiteValue::integer(attentionID),
         CoreSQLiteValue::bytes(encoded(made))});
    database.stepToDone(statement);
    return made;
}

void confirmDismissal(CoreSQLite& database, const CoreAttentionDismissal& given) {
    auto stored = dismissal(database, given.target.host, given.attentionID);
    if (!stored || stored->commandID != given.commandID || stored->target != given.target)
        fail(CoreDatabaseErrorCase::identityMismatch);
    // The flag is set on the stored copy, so nothing but the identity checked above is taken from
    // `given`. Confirming a second time writes the same record again without an error.
    stored->confirmed = true;
    auto statement = database.prepare(
        "UPDATE overview_dismissals SET record=? WHERE host=? AND attention=?",
        {CoreSQLiteValue::bytes(encoded(*stored)), CoreSQLiteValue::bytes(given.target.host.data()),
         CoreSQLiteValue::integer(given.attentionID)});
    database.stepToDone(statement);
}

} // namespace pelko::storage::overview_storage
