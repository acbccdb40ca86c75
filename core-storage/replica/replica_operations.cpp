// The replica store of session events: cursor, page writes with reconciliation of uncertain
// commits, and the event and saved-page reads.

#include "core-storage/replica/replica_operations.h"

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/sqlite/storage_log.h"
#include "core/diagnostics/core_timing_span.h"

#include <algorithm>
#include <limits>

namespace pelko::storage::replica {

namespace {

// SQLite integers are signed 64-bit, so a bound above this has no stored form and is refused
// before it is put into a query.
constexpr std::uint64_t kMaxSigned =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Which failure of a page write leaves the outcome to reconciliation.
enum class PersistStep { check, write, commit };

struct ConflictingCursor {};

// Accepts the same range, 1 to 5, that writePage checks before storing. Anything else in the
// column is treated as damaged storage, and the whole read fails rather than skipping the event.
std::uint32_t readKind(rows::Query& query, int column) {
    std::uint64_t kind = query.u64(column);
    if (kind < 1 || kind > 5) {
        rows::failStorage();
    }
    return static_cast<std::uint32_t>(kind);
}

// The row supplies everything but the target, which the caller already knows because it queried by
// it. Column positions are passed in, so they must follow the order of the query's select list.
CoreSessionEvent readEvent(rows::Query& query, const CoreSessionTarget& target,
                           std::uint64_t sequence, int messageColumn, int kindColumn,
                           int dataColumn) {
    std::uint32_t kind = readKind(query, kindColumn);
    CoreSessionEvent event{target, sequence, CoreIdentity(query.bytes(messageColumn)), kind,
                           query.bytes(dataColumn)};
    return event;
}

// Reads through the raw connection inside whatever transaction the caller has open, where
// readCursor would enter a read scope of its own. A missing row counts as 0, matching the previous
// value expected of a target's first page.
std::uint64_t storedCursor(CoreSQLite& database, const CoreSessionTarget& target) {
    return rows::optionalU64(database, sql::selectCursor, {rows::blob(keys::target(target))})
        .value_or(0);
}

void checkLimit(std::uint64_t limit, std::uint64_t most) {
    if (limit < 1 || limit > most) {
        rows::failInvalidValue();
    }
}

// Each row carries the saved cursor in column 0 beside the event columns, so the boundary is taken
// once, from the first row. If the query gives no row at all, the page keeps its default boundary
// and has no events.
CoreSavedConversationPage readSavedRows(rows::Query& query, const CoreSessionTarget& target,
                                        std::optional<std::uint64_t> upper) {
    CoreSavedConversationPage page;
    bool first = true;
    while (query.next()) {
        if (first) {
            std::uint64_t saved = query.u64(0);
            // The boundary is the lower of the requested upper bound and the saved cursor. With 90
            // saved, an upper of 70 gives 70, while an upper of 120 or none gives 90.
            page.boundary = upper && *upper < saved ? *upper : saved;
            first = false;
        }
        std::uint64_t sequence = query.u64(1);
        if (sequence == 0) {
            continue; // the outer join found no event
        }
        page.events.push_back(readEvent(query, target, sequence, 2, 3, 4));
    }
    return page;
}

CoreStorageOutcome writePage(CoreConversationDatabase& d, const CoreReplicaPage& page);
CoreStorageOutcome reconcileInTransaction(CoreConversationDatabase& d, const CoreReplicaPage& page);

} // namespace

// Keeps a target without a cursor row (nullopt) apart from one whose saved cursor is 0; callers
// that don't care apply value_or(0).
std::optional<std::uint64_t> readCursor(CoreConversationDatabase& d,
                                        const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return rows::optionalU64(d.database(), sql::selectCursor,
                                 {rows::blob(keys::target(target))});
    });
}

CoreStorageOutcome persistPage(CoreConversationDatabase& d, const CoreReplicaPage& page) {
    d.assertOnStrand();
    std::shared_ptr<CoreTimingCall> call;
    // Timing needs a turn context; without one the page is written untimed.
    if (d.turnContext()) {
        call =
            CoreTimingCall::enterCurrent(*d.turnContext(), runtime_timing::Boundary::persist, &d);
    }
    CoreStorageOutcome outcome = writePage(d, page);
    if (call) {
        // Only a committed page counts as a success. A conflict and an uncertain outcome are both
        // timed as failures.
        call->end(outcome == CoreStorageOutcome::committed ? runtime_timing::Outcome::success
                                                           : runtime_timing::Outcome::failure);
    }
    return outcome;
}

namespace {

// Checks the cursors, inserts the events, moves the cursors and commits, all in one transaction.
// Failures are logged and turned into an outcome instead of being thrown; only reconcilePage,
// called at the end, can throw from here.
CoreStorageOutcome writePage(CoreConversationDatabase& d, const CoreReplicaPage& page) {
    CoreSQLite& db = d.database();
    // An event of an unknown kind would make every later page of its target unreadable, so a
    // page holding one is never written.
    for (const auto& event : page.events) {
        // This runs before BEGIN, so rolledBack can be returned with nothing to undo.
        if (event.kind < 1 || event.kind > 5) {
            logStorageFailure(
                "Persist core replica page",
                std::make_exception_ptr(CoreDatabaseError(CoreDatabaseErrorCase::invalidValue)));
            return CoreStorageOutcome::rolledBack;
        }
    }
    try {
        // An immediate transaction takes SQLite's write lock at once, so no other connection can
        // move a cursor between the check below and the writes.
        rows::execute(db, sql::beginImmediate);
    } catch (...) {
        logStorageFailure("Begin core replica transaction", std::current_exception());
        return CoreStorageOutcome::rolledBack;
    }

    // Records how far the write got, because the catch below must tell a failed commit from a
    // failure that came before it.
    PersistStep step = PersistStep::check;
    CoreStorageOutcome noted = CoreStorageOutcome::rolledBack;
    try {
        for (const auto& change : page.cursors) {
            auto stored =
                rows::optionalU64(db, sql::selectCursor, {rows::blob(keys::target(change.target))});
            // The page applies only on top of the state it was built from. With a stored cursor of
            // 40, a change from 40 to 45 passes and one from 38 to 45 is a conflict. A target
            // without a row must come with a previous of 0.
            if (stored.value_or(0) != change.previous) {
                // Set before the throw, since the catch below handles every failure alike and this
                // is what lets a conflict be told from a plain rollback.
                noted = CoreStorageOutcome::conflict;
                rows::failIncompatible();
            }
        }
        step = PersistStep::write;
        if (!page.events.empty()) {
            // Built without initializer lists so that each byte string is copied only once.
            rows::executeEach(db, sql::insertEvent, page.events, [](const CoreSessionEvent& e) {
                const auto target = e.target.bytes();
                rows::Values values;
                values.reserve(5);
                values.push_back(rows::blob(ByteView(target)));
                values.push_back(rows::integer(e.sequence));
                values.push_back(rows::blob(ByteView(e.message.bytes)));
                values.push_back(rows::integer(e.kind));
                values.push_back(rows::blob(ByteView(e.data)));
                return values;
            });
        }
        // Cursors move in the same transaction as the events are inserted, so a saved cursor can't
        // get ahead of a page that failed to store.
        for (const auto& change : page.cursors) {
            rows::execute(db, sql::upsertCursor,
                          {rows::blob(keys::target(change.target)), rows::integer(change.next)});
        }
        // Has to be set before the call: once commit has started, an error no longer proves that
        // nothing was written.
        step = PersistStep::commit;
        db.commit();
        return CoreStorageOutcome::committed;
    } catch (...) {
        logStorageFailure("Persist core replica page", std::current_exception());
    }

    // Tried after every failure. If the commit did go through despite its error, no transaction is
    // left and this rollback fails, which also leads to reconciliation.
    bool rolledBack = true;
    try {
        rows::execute(db, sql::rollback);
    } catch (...) {
        rolledBack = false;
        logStorageFailure("Reconcile core replica rollback", std::current_exception());
    }
    // The noted outcome holds only if the rollback succeeded and commit was never tried. In the
    // other cases the file itself has to be read to learn what happened.
    if (!rolledBack || step == PersistStep::commit) {
        return reconcilePage(d, page);
    }
    return noted;
}

} // namespace

// Compares the page with what the file now holds and writes none of it again. It serves both
// writePage after a doubtful commit and callers who reconcile a page later.
CoreStorageOutcome reconcilePage(CoreConversationDatabase& d, const CoreReplicaPage& page) {
    d.assertOnStrand();
    CoreSQLite& db = d.database();
    // A failed commit may leave its transaction open; reconciling reads from a fresh one.
    if (!db.autocommit()) {
        try {
            rows::execute(db, sql::rollback);
        } catch (...) {
            // Whatever is still open, the BEGIN below reports it.
        }
    }
    // One deferred transaction gives all the cursor and event reads below the same snapshot. A
    // failure here is thrown to the caller, since without a read no outcome can be given.
    rows::execute(db, sql::beginDeferred);
    try {
        CoreStorageOutcome outcome = reconcileInTransaction(d, page);
        try {
            rows::execute(db, sql::rollback);
        } catch (...) {
            // Only read, so nothing is lost; one left open is rolled back by the next reconcile.
        }
        return outcome;
    } catch (...) {
        try {
            rows::execute(db, sql::rollback);
        } catch (...) {
            // The reconciling error is the one thrown.
        }
        throw;
    }
}

namespace {

// Committed needs all cursors advanced and all events present with equal content; rolledBack needs
// all cursors unmoved and no event present. Any mixture is uncertain. A page with neither cursors
// nor events leaves the flags true and counts as committed.
CoreStorageOutcome reconcileInTransaction(CoreConversationDatabase& d,
                                          const CoreReplicaPage& page) {
    CoreSQLite& db = d.database();
    bool allAdvanced = true;
    bool allPrevious = true;
    for (const auto& change : page.cursors) {
        std::uint64_t stored = storedCursor(db, change.target);
        // Later pages may have moved the cursor further, so a value past next still fits a commit,
        // while a rollback requires exactly the previous value. For a change from 40 to 45, a
        // stored 45 or 50 counts as advanced, 40 as previous and 43 as neither.
        allAdvanced = allAdvanced && stored >= change.next;
        allPrevious = allPrevious && stored == change.previous;
    }
    bool allPresent = true;
    bool nonePresent = true;
    for (const auto& event : page.events) {
        rows::Query query(db, sql::selectStoredEvent,
                          {rows::blob(keys::target(event.target)), rows::integer(event.sequence)});
        if (query.next()) {
            // A row at this sequence rules out rolledBack even when its content differs, because
            // the slot is then not empty as it was expected to be.
            nonePresent = false;
            // Every column is read before comparing, so a stored kind of the wrong shape is
            // refused even when the message already differs.
            Bytes message = query.bytes(0);
            std::uint64_t kind = query.u64(1);
            Bytes data = query.bytes(2);
            bool same = message == keys::identity(event.message) && kind == event.kind &&
                        data == event.data;
            allPresent = allPresent && same;
        } else {
            allPresent = false;
        }
    }
    // Finding the rows is not enough to report committed: certifyDurable must also return. If it
    // throws, reconcilePage ends the read transaction and passes the error on.
    if (allAdvanced && allPresent) {
        if (d.turnContext()) {
            CoreTimingSpan::measure(*d.turnContext(),
                                    runtime_timing::Stage::uncertaintyCertification,
                                    [&] { db.certifyDurable(); });
        } else {
            db.certifyDurable();
        }
        return CoreStorageOutcome::committed;
    }
    if (nonePresent && allPrevious) {
        return CoreStorageOutcome::rolledBack;
    }
    return CoreStorageOutcome::uncertain;
}

} // namespace

// Uses one bound per direction: lower when reading forward, upper when reading backward. The other
// argument is ignored and not even range-checked, so a caller that needs both ends must cut the
// result itself.
std::vector<CoreSessionEvent> readEventPage(CoreConversationDatabase& d,
                                            const CoreSessionTarget& target, std::uint64_t lower,
                                            std::uint64_t upper, CoreEventDirection direction,
                                            std::uint64_t limit) {
    d.assertOnStrand();
    checkLimit(limit, 128);
    bool forward = direction == CoreEventDirection::forward;
    std::uint64_t bound = forward ? lower : upper;
    if (bound > kMaxSigned) {
        rows::failInvalidValue();
    }
    std::string text = std::string(sql::eventPageHead) +
                       (forward ? sql::eventPageForward : sql::eventPageBackward);
    return d.readInScope([&] {
        rows::Query query(
            d.database(), text,
            {rows::blob(keys::target(target)), rows::integer(bound), rows::integer(limit)});
        std::vector<CoreSessionEvent> events;
        while (query.next()) {
            std::uint32_t kind = readKind(query, 2);
            std::uint64_t sequence = query.u64(0);
            events.push_back(CoreSessionEvent{target, sequence, CoreIdentity(query.bytes(1)), kind,
                                              query.bytes(3)});
        }
        // A backward page is queried from the bound downwards, so it is turned round to give both
        // directions the same event order.
        if (!forward) {
            std::reverse(events.begin(), events.end());
        }
        return events;
    });
}

CoreSavedConversationPage readSavedPage(CoreConversationDatabase& d,
                                        const CoreSessionTarget& target, std::uint64_t after,
                                        std::optional<std::uint64_t> upper, std::uint64_t limit) {
    d.assertOnStrand();
    checkLimit(limit, 128);
    if (after > kMaxSigned || (upper && *upper > kMaxSigned)) {
        rows::failInvalidValue();
    }
    std::string text = sql::savedPageHead;
    // Values are bound by position: target, after, the optional upper, then limit. The text is put
    // together in the same order, so a fragment and its value must be added together.
    rows::Values values{rows::blob(keys::target(target)), rows::integer(after)};
    if (upper) {
        text += sql::savedPageUpper;
        values.push_back(rows::integer(*upper));
    }
    text += sql::savedPageTail;
    values.push_back(rows::integer(limit));
    return d.readInScope([&] {
        rows::Query query(d.database(), text, values);
        return readSavedRows(query, target, upper);
    });
}

// Has no upper bound, so the page's boundary is the saved cursor itself. The events are reversed
// after reading, as in a backward event page.
CoreSavedConversationPage readLatestSavedPage(CoreConversationDatabase& d,
                                              const CoreSessionTarget& target,
                                              std::uint64_t limit) {
    d.assertOnStrand();
    checkLimit(limit, 512);
    return d.readInScope([&] {
        rows::Query query(d.database(), sql::latestSavedPage,
                          {rows::blob(keys::target(target)), rows::integer(limit)});
        CoreSavedConversationPage page = readSavedRows(query, target, std::nullopt);
        std::reverse(page.events.begin(), page.events.end());
        return page;
    });
}

// The target is taken by value because an awaitable starts only when it is awaited, by which time
// a caller's temporary could be gone.
boost::asio::awaitable<std::optional<std::uint64_t>> cursor(CoreConversationDatabase& database,
                                                            CoreSessionTarget target) {
    co_return co_await database.run([target](CoreConversationDatabase& d) {
        return d.timedBoundary(runtime_timing::Boundary::cursor,
                               [&] { return readCursor(d, target); });
    });
}

boost::asio::awaitable<CoreStorageOutcome> persist(CoreConversationDatabase& database,
                                                   CoreReplicaPage page) {
    // The page lives in this coroutine's frame, which stays in place while run is awaited, so the
    // lambda borrows it instead of copying every event.
    co_return co_await database.run(
        [&page](CoreConversationDatabase& d) { return persistPage(d, page); });
}

boost::asio::awaitable<CoreStorageOutcome> reconcile(CoreConversationDatabase& database,
                                                     CoreReplicaPage page) {
    co_return co_await database.run(
        [&page](CoreConversationDatabase& d) { return reconcilePage(d, page); });
}

boost::asio::awaitable<std::vector<CoreSessionEvent>>
eventPage(CoreConversationDatabase& database, CoreSessionTarget target, std::uint64_t lower,
          std::uint64_t upper, CoreEventDirection direction, std::uint64_t limit) {
    co_return co_await database.run([=](CoreConversationDatabase& d) {
        return d.timedBoundary(runtime_timing::Boundary::events, [&] {
            return readEventPage(d, target, lower, upper, direction, limit);
        });
    });
}

boost::asio::awaitable<CoreSavedConversationPage>
savedPage(CoreConversationDatabase& database, CoreSessionTarget target, std::uint64_t after,
          std::optional<std::uint64_t> upper, std::uint64_t limit) {
    co_return co_await database.run([=](CoreConversationDatabase& d) {
        return d.timedBoundary(runtime_timing::Boundary::events,
                               [&] { return readSavedPage(d, target, after, upper, limit); });
    });
}

boost::asio::awaitable<CoreSavedConversationPage>
latestSavedPage(CoreConversationDatabase& database, CoreSessionTarget target, std::uint64_t limit) {
    co_return co_await database.run([=](CoreConversationDatabase& d) {
        return d.timedBoundary(runtime_timing::Boundary::events,
                               [&] { return readLatestSavedPage(d, target, limit); });
    });
}

} // namespace pelko::storage::replica
