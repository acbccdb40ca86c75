/*
 * Exercises the replica operations against a real database: pages of events with cursor moves are
 * written through persist, then read back through cursor, reconcile and the page readers. A page's
 * cursor move must start from the stored cursor, and a refused page leaves both events and cursor
 * as they were. Outcomes tell apart a commit, a conflict, a rollback and a state that cannot be
 * decided. Rows put in with plain SQL stand for data that persist would refuse, so the readers'
 * own checks are tested apart from the writer's.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/replica/replica_operations.h"
#include "core/errors/sync_error.h"

#include <functional>

namespace pelko::storage::testing {
namespace {

using Outcome = CoreStorageOutcome;

class ReplicaStoreTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);

    // Builds events previous+1 up to next together with the cursor move between them: page(2, 4)
    // carries events 3 and 4, so events[1] is sequence 4.
    CoreReplicaPage page(std::uint64_t previous, std::uint64_t next) {
        return replicaPage(at, previous, next);
    }

    std::uint64_t eventCount() { return count("SELECT COUNT(*) FROM events"); }
};

TEST_F(ReplicaStoreTest, FirstPageCreatesTheCursorAndCommits) {
    EXPECT_EQ(await(replica::persist(*db_, page(0, 3))), Outcome::committed);
    EXPECT_EQ(await(replica::cursor(*db_, at)), std::optional<std::uint64_t>(3));
    // A target with no stored cursor reads as nullopt and not as 0, so "nothing saved yet" stays
    // distinct from a saved position.
    EXPECT_EQ(await(replica::cursor(*db_, target(9, 9, 9))), std::nullopt);
    EXPECT_EQ(eventCount(), 3u);
}

TEST_F(ReplicaStoreTest, StalePreviousCursorConflictsAndWritesNothing) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 6))), Outcome::committed);
    // The page expects cursor 5 while 6 is stored. Its events are replaced because page(5, 8)
    // would include event 6, which exists already; with only 7 and 8, the cursor mismatch is the
    // sole reason left for refusing it.
    CoreReplicaPage stale = page(5, 8);
    stale.events = {event(at, 7), event(at, 8)};
    EXPECT_EQ(await(replica::persist(*db_, stale)), Outcome::conflict);
    EXPECT_EQ(await(replica::cursor(*db_, at)), std::optional<std::uint64_t>(6));
    EXPECT_EQ(eventCount(), 6u);
}

TEST_F(ReplicaStoreTest, AlreadyStoredEventRollsTheWholePageBack) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 2))), Outcome::committed);
    CoreReplicaPage again;
    // The new event 3 comes before the stored event 2, and the cursor move 2 to 3 is valid. The
    // duplicate is therefore the only fault, and the count of 2 below shows that event 3 did not
    // stay behind.
    again.events = {event(at, 3), event(at, 2)};
    again.cursors = {{at, 2, 3}};
    EXPECT_EQ(await(replica::persist(*db_, again)), Outcome::rolledBack);
    EXPECT_EQ(await(replica::cursor(*db_, at)), std::optional<std::uint64_t>(2));
    EXPECT_EQ(eventCount(), 2u);
}

TEST_F(ReplicaStoreTest, EventOfAnUnknownKindIsNeverWritten) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 2))), Outcome::committed);
    for (std::uint32_t kind : {0u, 6u}) {
        CoreReplicaPage bad = page(2, 4);
        // Only the second event gets the bad kind, so the valid event 3 ahead of it must not
        // survive either. Both rounds can start from cursor 2 because neither moves it.
        bad.events[1].kind = kind;
        EXPECT_EQ(await(replica::persist(*db_, bad)), Outcome::rolledBack);
    }
    EXPECT_EQ(eventCount(), 2u);
    EXPECT_EQ(await(replica::eventPage(*db_, at, 0, 0, CoreEventDirection::forward, 10)).size(),
              2u);
}

TEST_F(ReplicaStoreTest, CommitFailingAfterSQLiteCommittedIsReconciledAsCommitted) {
    // The log is examined once before and once after COMMIT; failing the second look leaves a
    // commit whose durability the writer cannot tell.
    int looks = 0;
    // The hook counts every look at the log and fails the second; other looks return the real file
    // identity. It captures the local counter by reference, so it must not stay installed after
    // this test body ends.
    turn([&](CoreConversationDatabase& d) {
        d.database().setLogIdentityReaderForTesting([&](const std::string& path) {
            if (++looks == 2) {
                throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
            }
            return coreFileIdentity(path);
        });
    });
    // Taken just before the write, so that a higher count afterwards belongs to persist and what
    // it does to reconcile.
    std::uint64_t syncsBefore =
        turn([](CoreConversationDatabase& d) { return d.database().fileSyncCount(); });
    EXPECT_EQ(await(replica::persist(*db_, page(0, 4))), Outcome::committed);
    // Exactly two looks prove that the injected failure was reached; with fewer, the committed
    // outcome above would say nothing about reconciliation.
    EXPECT_EQ(looks, 2);
    std::uint64_t syncsAfter =
        turn([](CoreConversationDatabase& d) { return d.database().fileSyncCount(); });
    EXPECT_GT(syncsAfter, syncsBefore) << "reconciliation certifies durability";
    EXPECT_EQ(eventCount(), 4u);
    // An empty function takes the hook out while the counter it refers to still exists; the
    // fixture's database outlives this test body.
    turn([](CoreConversationDatabase& d) { d.database().setLogIdentityReaderForTesting({}); });
}

TEST_F(ReplicaStoreTest, ReconcileTellsWhichPagesAreInTheFile) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 3))), Outcome::committed);

    EXPECT_EQ(await(replica::reconcile(*db_, page(0, 3))), Outcome::committed);
    // Neither event 4 nor 5 is stored and the cursor still stands at the page's previous value, 3,
    // so the page surely did not land.
    EXPECT_EQ(await(replica::reconcile(*db_, page(3, 5))), Outcome::rolledBack);

    CoreReplicaPage partial = page(2, 5); // 3 is stored, 4 and 5 are not
    EXPECT_EQ(await(replica::reconcile(*db_, partial)), Outcome::uncertain);

    // The cursor and the sequences match a committed page, but event 2 holds other bytes. Matching
    // positions alone are not enough to report committed.
    CoreReplicaPage changed = page(0, 3);
    changed.events[1].data = {9, 9};
    EXPECT_EQ(await(replica::reconcile(*db_, changed)), Outcome::uncertain);
}

TEST_F(ReplicaStoreTest, EventPageLimitsAndOrder) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 10))), Outcome::committed);
    // These are the values just outside the accepted limits of 1 to 128. They raise an error and
    // are not clamped to the nearest limit.
    for (std::uint64_t bad : {0u, 129u}) {
        expectError<CoreDatabaseError>(
            [&] { await(replica::eventPage(*db_, at, 0, 0, CoreEventDirection::forward, bad)); },
            CoreDatabaseErrorCase::invalidValue);
    }
    // The start is exclusive: after 3 with a limit of 2 gives 4 and 5.
    auto forward = await(replica::eventPage(*db_, at, 3, 0, CoreEventDirection::forward, 2));
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_EQ(forward[0], event(at, 4));
    EXPECT_EQ(forward[1].sequence, 5u);

    // The end is exclusive too. The three events nearest below 8 are chosen, yet they come back in
    // ascending order: 5, 6, 7.
    auto backward = await(replica::eventPage(*db_, at, 0, 8, CoreEventDirection::backward, 3));
    ASSERT_EQ(backward.size(), 3u);
    EXPECT_EQ(backward[0].sequence, 5u);
    EXPECT_EQ(backward[2].sequence, 7u);
}

TEST_F(ReplicaStoreTest, StoredRowsOfTheWrongShapeAreRefused) {
    // Plain SQL avoids the kind check in persist. The target and message are well formed, so the
    // refusal can only come from kind 6.
    exec("INSERT INTO events(target,sequence,message,kind,data) VALUES(?,1,?,6,X'00')",
         {rows::blob(at.data()), rows::blob(identity(1).data())});
    expectError<CoreDatabaseError>(
        [&] { await(replica::eventPage(*db_, at, 0, 0, CoreEventDirection::forward, 10)); },
        CoreDatabaseErrorCase::storage);
}

TEST_F(ReplicaStoreTest, StoredCursorOfTheWrongShapeRefusesTheWriteAndKeepsTheFile) {
    // Each value passes the table's check (sequence>=0) but is not a non-negative integer.
    for (const char* bad : {"'five'", "X'05'", "5.5"}) {
        SCOPED_TRACE(bad);
        // Each round starts with no events and then gets exactly one, so the count of 1 further
        // down means that the page added nothing.
        exec("DELETE FROM events");
        exec(std::string("INSERT OR REPLACE INTO cursors(target,sequence) VALUES(?,") + bad + ")",
             {rows::blob(at.data())});
        exec("INSERT INTO events(target,sequence,message,kind,data) VALUES(?,1,?,1,X'01')",
             {rows::blob(at.data()), rows::blob(identity(1).data())});

        // The page starts at 5, the value 5.5 would have if it were cut to an integer. A lenient
        // read of the cursor would therefore let this page through.
        CoreReplicaPage next = page(5, 7);
        // The writer reports the malformed cursor as a rollback, while reconcile and cursor below
        // throw a storage error for the same row. Callers have to handle both forms.
        EXPECT_EQ(await(replica::persist(*db_, next)), Outcome::rolledBack);
        EXPECT_EQ(eventCount(), 1u) << "nothing of the page is written";
        EXPECT_EQ(count("SELECT COUNT(*) FROM cursors WHERE typeof(sequence)<>'integer'"), 1u)
            << "the stored cursor is left as it was";
        expectError<CoreDatabaseError>([&] { await(replica::reconcile(*db_, next)); },
                                       CoreDatabaseErrorCase::storage);
        expectError<CoreDatabaseError>([&] { await(replica::cursor(*db_, at)); },
                                       CoreDatabaseErrorCase::storage);
    }
}

TEST_F(ReplicaStoreTest, ReconcileRefusesAStoredKindOfTheWrongShape) {
    // The events table has no check on kind; a row written by something else can hold anything.
    exec("INSERT INTO cursors(target,sequence) VALUES(?,1)", {rows::blob(at.data())});
    exec("INSERT INTO events(target,sequence,message,kind,data) VALUES(?,1,?,'one',X'01')",
         {rows::blob(at.data()), rows::blob(identity(1).data())});
    struct Case {
        const char* name;
        CoreSessionEvent event;
    };
    // The first case equals the stored row in everything but kind; the second differs in its
    // message as well. Both must throw, so a malformed kind is not hidden behind an uncertain
    // result when another column already differs.
    CoreSessionEvent same{at, 1, identity(1), 1, Bytes{1}};
    CoreSessionEvent otherMessage{at, 1, identity(2), 1, Bytes{1}};
    for (const Case& c : {Case{"same message", same}, Case{"other message", otherMessage}}) {
        SCOPED_TRACE(c.name);
        CoreReplicaPage stored;
        stored.events = {c.event};
        // The move 0 to 1 agrees with the stored cursor, which leaves the event row to decide the
        // result.
        stored.cursors = {{at, 0, 1}};
        expectError<CoreDatabaseError>([&] { await(replica::reconcile(*db_, stored)); },
                                       CoreDatabaseErrorCase::storage);
    }
    EXPECT_EQ(eventCount(), 1u);
}

TEST_F(ReplicaStoreTest, SavedAndEventPagesRefuseRowsOfTheWrongShape) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 2))), Outcome::committed);
    struct Case {
        const char* name;
        const char* update;
    };
    const Case cases[] = {
        {"kind 0", "UPDATE events SET kind=0 WHERE sequence=2"},
        {"kind 6", "UPDATE events SET kind=6 WHERE sequence=2"},
        {"kind as text", "UPDATE events SET kind='x' WHERE sequence=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(c.update);
        expectError<CoreDatabaseError>(
            [&] { await(replica::savedPage(*db_, at, 0, std::nullopt, 10)); },
            CoreDatabaseErrorCase::storage);
        expectError<CoreDatabaseError>([&] { await(replica::latestSavedPage(*db_, at, 10)); },
                                       CoreDatabaseErrorCase::storage);
        expectError<CoreDatabaseError>(
            [&] { await(replica::eventPage(*db_, at, 0, 10, CoreEventDirection::backward, 10)); },
            CoreDatabaseErrorCase::storage);
        // Restores a valid kind, so that the next round, and the cursor check after the loop, fail
        // for their own reason only.
        exec("UPDATE events SET kind=1 WHERE sequence=2");
    }
    // All event rows are valid again at this point. Both saved-page readers depend on the cursor
    // and must refuse it even so.
    exec("UPDATE cursors SET sequence='two'");
    expectError<CoreDatabaseError>(
        [&] { await(replica::savedPage(*db_, at, 0, std::nullopt, 10)); },
        CoreDatabaseErrorCase::storage);
    expectError<CoreDatabaseError>([&] { await(replica::latestSavedPage(*db_, at, 10)); },
                                   CoreDatabaseErrorCase::storage);
}

TEST_F(ReplicaStoreTest, StoredMessageOfTheWrongLengthIsTheIdentityError) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 2))), Outcome::committed);
    // Lengths of 2, 17 and 0 bytes. They surface as CoreSyncError, unlike a bad kind, which is a
    // CoreDatabaseError, so code that catches only the database error misses them.
    for (const char* message : {"X'0102'", "zeroblob(17)", "X''"}) {
        SCOPED_TRACE(message);
        // SQLite skips CHECK constraints while this is on. It is turned off straight after the
        // update, so that other statements remain checked.
        exec("PRAGMA ignore_check_constraints=ON");
        exec(std::string("UPDATE events SET message=") + message + " WHERE sequence=2");
        exec("PRAGMA ignore_check_constraints=OFF");
        expectError<CoreSyncError>(
            [&] { await(replica::eventPage(*db_, at, 0, 0, CoreEventDirection::forward, 10)); },
            CoreSyncErrorCase::invalidTarget);
        expectError<CoreSyncError>(
            [&] { await(replica::savedPage(*db_, at, 0, std::nullopt, 10)); },
            CoreSyncErrorCase::invalidTarget);
        expectError<CoreSyncError>([&] { await(replica::latestSavedPage(*db_, at, 10)); },
                                   CoreSyncErrorCase::invalidTarget);
        EXPECT_EQ(eventCount(), 2u) << "the row is kept";
    }
}

TEST_F(ReplicaStoreTest, PageWithValuesOutOfRangeIsRolledBackAndKeepsTheFile) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 2))), Outcome::committed);
    // 2^63 is the first value that does not fit SQLite's signed 64-bit integer. As a previous
    // cursor it gives a conflict, like any other value that differs from the stored 2; in the
    // other two places the page is rolled back.
    const std::uint64_t tooLarge = std::uint64_t(1) << 63;
    struct Case {
        const char* name;
        std::function<void(CoreReplicaPage&)> change;
        Outcome expected;
    };
    const Case cases[] = {
        {"event sequence above 2^63-1", [&](auto& p) { p.events[0].sequence = tooLarge; },
         Outcome::rolledBack},
        {"cursor next above 2^63-1", [&](auto& p) { p.cursors[0].next = tooLarge; },
         Outcome::rolledBack},
        {"cursor previous above 2^63-1", [&](auto& p) { p.cursors[0].previous = tooLarge; },
         Outcome::conflict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreReplicaPage next = page(2, 4);
        c.change(next);
        EXPECT_EQ(await(replica::persist(*db_, next)), c.expected);
        EXPECT_EQ(eventCount(), 2u);
        EXPECT_EQ(await(replica::cursor(*db_, at)), std::optional<std::uint64_t>(2));
    }
}

TEST_F(ReplicaStoreTest, PageLimitsAtTheirEdges) {
    // 130 events are more than the limit of 128 and fewer than 512, so the 128 reads are cut by
    // their limit while the latest page of 512 returns everything.
    ASSERT_EQ(await(replica::persist(*db_, page(0, 130))), Outcome::committed);
    struct Case {
        const char* name;
        // Kept as a function so that each read runs inside the loop, under its own trace, and not
        // while the table is being built.
        std::function<std::size_t()> read;
        std::size_t expected;
    };
    const Case cases[] = {
        {"event page forward 128",
         [&] {
             return await(replica::eventPage(*db_, at, 0, 0, CoreEventDirection::forward, 128))
                 .size();
         },
         128},
        {"event page backward 1",
         [&] {
             return await(replica::eventPage(*db_, at, 0, 131, CoreEventDirection::backward, 1))
                 .size();
         },
         1},
        {"saved page 128",
         [&] { return await(replica::savedPage(*db_, at, 0, std::nullopt, 128)).events.size(); },
         128},
        {"saved page 1",
         [&] { return await(replica::savedPage(*db_, at, 0, std::nullopt, 1)).events.size(); }, 1},
        {"latest page 512",
         [&] { return await(replica::latestSavedPage(*db_, at, 512)).events.size(); }, 130},
        {"latest page 1",
         [&] { return await(replica::latestSavedPage(*db_, at, 1)).events.size(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(), c.expected);
    }
    auto latest = await(replica::latestSavedPage(*db_, at, 1));
    ASSERT_EQ(latest.events.size(), 1u);
    EXPECT_EQ(latest.events[0].sequence, 130u);
    auto after = await(replica::savedPage(*db_, at, 129, std::nullopt, 128));
    ASSERT_EQ(after.events.size(), 1u) << "after is exclusive";
    EXPECT_EQ(after.events[0].sequence, 130u);
    auto upTo = await(replica::savedPage(*db_, at, 0, 1, 128));
    ASSERT_EQ(upTo.events.size(), 1u) << "the upper bound is inclusive";
    EXPECT_EQ(upTo.boundary, 1u);
    // The boundary is the smaller of the requested bound and the cursor: 1 stays 1 above, while
    // 200 becomes 130.
    auto above = await(replica::savedPage(*db_, at, 0, 200, 128));
    EXPECT_EQ(above.boundary, 130u) << "an upper bound above the cursor keeps the cursor";
    EXPECT_TRUE(await(replica::savedPage(*db_, at, 130, std::nullopt, 128)).events.empty());
}

TEST_F(ReplicaStoreTest, SavedPagesNeverShowEventsAboveTheSavedCursor) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 5))), Outcome::committed);
    // Events written beyond the cursor (a page whose cursor move was lost).
    exec("INSERT INTO events(target,sequence,message,kind,data) VALUES(?,6,?,1,X'06')",
         {rows::blob(at.data()), rows::blob(identity(6).data())});

    auto saved = await(replica::savedPage(*db_, at, 0, std::nullopt, 128));
    EXPECT_EQ(saved.boundary, 5u);
    ASSERT_EQ(saved.events.size(), 5u);
    EXPECT_EQ(saved.events.back().sequence, 5u);

    // Start exclusive, bound inclusive: after 1 up to 3 gives events 2 and 3, and the boundary
    // follows the bound, not the cursor at 5.
    auto bounded = await(replica::savedPage(*db_, at, 1, 3, 128));
    EXPECT_EQ(bounded.boundary, 3u);
    ASSERT_EQ(bounded.events.size(), 2u);
    EXPECT_EQ(bounded.events.front().sequence, 2u);

    // The limit counts back from the cursor and not from the newest row, giving 4 and 5 where
    // counting from the stray row would give 5 and 6.
    auto latest = await(replica::latestSavedPage(*db_, at, 2));
    EXPECT_EQ(latest.boundary, 5u);
    ASSERT_EQ(latest.events.size(), 2u);
    EXPECT_EQ(latest.events[0].sequence, 4u);
    EXPECT_EQ(latest.events[1].sequence, 5u);
}

TEST_F(ReplicaStoreTest, LatestSavedPageLimits) {
    // Without a cursor the result is an empty page with boundary 0, not an error. The limit of 512
    // is accepted here, and 513 below is the first one refused.
    auto none = await(replica::latestSavedPage(*db_, at, 512));
    EXPECT_EQ(none.boundary, 0u);
    EXPECT_TRUE(none.events.empty());
    expectError<CoreDatabaseError>([&] { await(replica::latestSavedPage(*db_, at, 513)); },
                                   CoreDatabaseErrorCase::invalidValue);
    expectError<CoreDatabaseError>([&] { await(replica::latestSavedPage(*db_, at, 0)); },
                                   CoreDatabaseErrorCase::invalidValue);
    expectError<CoreDatabaseError>(
        [&] { await(replica::savedPage(*db_, at, 0, std::nullopt, 129)); },
        CoreDatabaseErrorCase::invalidValue);
    // The limit of 1 is valid, so the refusal comes from the start position, which is above
    // 2^63-1.
    expectError<CoreDatabaseError>(
        [&] { await(replica::savedPage(*db_, at, std::uint64_t(1) << 63, std::nullopt, 1)); },
        CoreDatabaseErrorCase::invalidValue);
}

TEST_F(ReplicaStoreTest, ReopenedFileKeepsWhatWasCommitted) {
    ASSERT_EQ(await(replica::persist(*db_, page(0, 3))), Outcome::committed);
    // The old database is released before the file is opened again, so the values below come from
    // the file and not from anything the first object held.
    db_.reset();
    db_ = open();
    EXPECT_EQ(await(replica::cursor(*db_, at)), std::optional<std::uint64_t>(3));
    EXPECT_EQ(await(replica::latestSavedPage(*db_, at, 10)).events.size(), 3u);
}

} // namespace
} // namespace pelko::storage::testing
