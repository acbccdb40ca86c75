// The replica over a scripted storage in memory and over the client database on a temporary
// file: which events of a group are saved, the refusals of each operation, and how a page whose
// write failed, conflicted or is uncertain is settled and recovered.
#include "core-client/replica/core_replica_actor.h"
#include "core-client/replica/testing/scripted_replica_storage.h"
#include "core-client/replica/testing/sync_outcome.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/replica/replica_operations.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/errors/sync_error.h"
#include "native/testing/event_batch_builder.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace pelko {
namespace {

using storage::CoreSessionEvent;
using storage::testing::identity;
using test_support::ScriptedReplicaStorage;
// A constant pointer to the function, so the tests get a shorter name for it. A null exception_ptr
// gives "ok", which lets a table row expect success and failure in the same column.
constexpr auto outcomeOf = test_support::syncOutcomeOf;
using Outcome = storage::CoreStorageOutcome;
using Case = CoreSyncErrorCase;

// What lies under the scripted storage: its own in-memory maps, or the client database on the
// fixture's file.
enum class Backing { memory, database };

// The same host number that at() puts into its targets. Saving one of those targets under another
// host, such as identity(8), is refused as "wrongTarget".
const CoreIdentity kHost = identity(7);

// Two calls with the same session and different incarnations give targets that are unequal but
// compete for one session, which the tracking test relies on.
CoreSessionTarget at(std::uint8_t session, std::uint8_t incarnation = 1) {
    return storage::testing::target(7, session, incarnation);
}

// One batch of the events `from` to `to` of `target`, 40-byte bodies.
Bytes batch(const CoreSessionTarget& target, std::uint64_t from, std::uint64_t to) {
    // Both ends are included. The content depends on the target and sequence alone, so an event
    // sent again in another batch is identical to the first one.
    std::vector<test_support::BatchEvent> events;
    for (std::uint64_t s = from; s <= to; ++s)
        events.push_back({target.native(), s, 40, 1, static_cast<std::uint8_t>(s)});
    return test_support::eventBatch(events);
}

std::vector<std::uint64_t> sequences(const std::vector<CoreSessionEvent>& events) {
    std::vector<std::uint64_t> out;
    for (const auto& e : events)
        out.push_back(e.sequence);
    return out;
}

// Both ends are included, and the result is empty when `from` is greater than `to`.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t s = from; s <= to; ++s)
        out.push_back(s);
    return out;
}

// Each TEST_P below runs once per Backing, so the replica must behave the same over the memory
// rules and over the real database. Scripts, the gate and the record of persisted pages work in
// both runs, because the scripted storage stands in front of either store.
class ReplicaActorTest : public storage::testing::DatabaseTest,
                         public ::testing::WithParamInterface<Backing> {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        std::shared_ptr<CoreReplicaStorage> inner;
        // For memory `inner` stays null, and the scripted storage then writes to its own maps.
        if (GetParam() == Backing::database)
            inner = CoreReplicaStorage::overDatabase(db_);
        storage_ = std::make_shared<ScriptedReplicaStorage>(inner);
        replica_ = CoreReplicaActor::make(pool_.get_executor(), storage_);
    }
    void TearDown() override {
        // The replica goes first, then the storage it uses, and both before the base fixture takes
        // down what they run on.
        replica_.reset();
        storage_.reset();
        DatabaseTest::TearDown();
    }

    // What a body threw, as outcomeOf names it.
    template <class T> std::string attempt(async::Awaitable<T> operation) {
        // The operation's result is dropped; what counts is whether it threw. Use this for an
        // expected refusal, since save() and cursor() below let the exception out into the test.
        try {
            (void)await(std::move(operation));
        } catch (...) {
            return outcomeOf(std::current_exception());
        }
        return "ok";
    }

    CoreReplicaGroup save(std::vector<Bytes> frames) {
        return await(replica_->save(std::move(frames), kHost));
    }
    std::uint64_t cursor(const CoreSessionTarget& target) {
        return await(replica_->cursor(target));
    }
    // True while a persist has not answered, while a page's outcome is unknown, and after a failed
    // rebuild of the cursors. The tests below reach each of these states.
    bool requiresRecovery() { return await(replica_->requiresRecovery()); }

    // The sequences the store holds for `target`.
    std::vector<std::uint64_t> saved(const CoreSessionTarget& target) {
        // Reads the store without asking the replica, so a replica whose cursor has drifted from
        // the stored events is caught. The memory branch keeps the order of writing, so a sequence
        // stored twice or out of order fails a comparison with range().
        if (GetParam() == Backing::database)
            return sequences(
                await(storage::replica::savedPage(*db_, target, 0, std::nullopt, 128)).events);
        std::vector<CoreSessionEvent> mine;
        for (const auto& e : storage_->stored()) {
            if (e.target == target)
                mine.push_back(e);
        }
        return sequences(mine);
    }

    // Saves 1 to `through` for `target` directly in the store, as another writer would.
    void writeDirectly(const CoreSessionTarget& target, std::uint64_t previous,
                       std::uint64_t through) {
        // write() goes past the scripts, the gate and the record of persisted pages, and the
        // replica is not told. A target it already tracks therefore has a stale cursor afterwards.
        // `previous` must be the cursor the store holds, or the write answers conflict instead of
        // committed.
        auto page = storage::testing::replicaPage(target, previous, through);
        ASSERT_EQ(await(storage_->write(page)), Outcome::committed);
    }

    std::shared_ptr<ScriptedReplicaStorage> storage_;
    std::shared_ptr<CoreReplicaActor> replica_;
};

INSTANTIATE_TEST_SUITE_P(Backings, ReplicaActorTest,
                         ::testing::Values(Backing::memory, Backing::database),
                         [](const auto& info) {
                             // Becomes the end of each test's name, so a failure shows which store
                             // it happened over.
                             return info.param == Backing::memory ? "Memory" : "Database";
                         });

TEST_P(ReplicaActorTest, DuplicatesOnlyGroupPersistsAnEmptyPageAndCommits) {
    const auto t = at(1);
    await(replica_->track(t));
    ASSERT_EQ(sequences(save({batch(t, 1, 3)}).events), range(1, 3));
    // The cursor is 3, so both batches lie wholly at or below it and nothing is left to save.
    const auto group = save({batch(t, 2, 3), batch(t, 1, 1)});
    EXPECT_TRUE(group.events.empty());
    EXPECT_FALSE(group.rejection);
    // The group still reaches the storage, as a page with neither events nor cursor changes.
    const auto last = storage_->persisted().back();
    EXPECT_TRUE(last.events.empty());
    EXPECT_TRUE(last.cursors.empty());
    EXPECT_FALSE(requiresRecovery());
    EXPECT_EQ(cursor(t), 3u);
    // Committed, not left open: the next group plans from a free block.
    EXPECT_EQ(sequences(save({batch(t, 4, 4)}).events), std::vector<std::uint64_t>{4});
    EXPECT_EQ(saved(t), range(1, 4));
}

TEST_P(ReplicaActorTest, BatchesAgainstTheCursor) {
    // Each row starts with the cursor at 2. A gap in the first batch is thrown and saves nothing.
    // A gap further on is reported in `rejection` beside the events that were saved: after 3-4 and
    // 5-6 the next sequence is 7, so a batch starting at 8 is rejected and the cursor stays at 6.
    // In the batch 1-4, events 1 and 2 are skipped and 3 and 4 returned.
    const struct {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> batches;
        std::string thrown;
        std::vector<std::uint64_t> returned;
        std::string rejection;
        std::uint64_t cursorAfter;
    } rows[] = {
        {"one past the cursor is saved whole", {{3, 6}}, "ok", range(3, 6), "ok", 6},
        {"two past the cursor saves nothing", {{4, 5}}, "sequenceGap", {}, "ok", 2},
        {"a gap in the third batch keeps the first two",
         {{3, 4}, {5, 6}, {8, 9}},
         "ok",
         range(3, 6),
         "sequenceGap",
         6},
        {"duplicates in a batch are skipped", {{1, 4}}, "ok", range(3, 4), "ok", 4},
        {"an empty list", {}, "invalidBatch", {}, "ok", 2},
    };
    // Rows share one replica and one store, so each takes a session of its own, from 11 on, and
    // begins without saved events.
    std::uint8_t session = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto t = at(++session);
        await(replica_->track(t));
        save({batch(t, 1, 2)});
        std::vector<Bytes> frames;
        for (const auto& [from, to] : row.batches)
            frames.push_back(batch(t, from, to));
        // Counted after the setup save, so that the check below sees the row's own persists.
        const auto persists = storage_->persisted().size();
        CoreReplicaGroup group;
        std::exception_ptr thrown;
        try {
            group = save(frames);
        } catch (...) {
            thrown = std::current_exception();
        }
        EXPECT_EQ(outcomeOf(thrown), row.thrown);
        EXPECT_EQ(sequences(group.events), row.returned);
        EXPECT_EQ(outcomeOf(group.rejection), row.rejection);
        EXPECT_EQ(cursor(t), row.cursorAfter);
        EXPECT_EQ(saved(t), range(1, row.cursorAfter));
        // A refused group never reaches the storage, and an accepted one is persisted once,
        // however many batches it holds.
        EXPECT_EQ(storage_->persisted().size(), persists + (thrown ? 0 : 1));
        EXPECT_FALSE(requiresRecovery());
    }
}

TEST_P(ReplicaActorTest, TargetsAreTrackedOncePerSessionAndAtMost32) {
    const auto first = at(1, 1);
    await(replica_->track(first));
    // Session 1 is taken, so neither another incarnation of it nor the same target again can be
    // tracked. Reading the cursor and untracking need the exact incarnation too.
    EXPECT_EQ(attempt(replica_->track(at(1, 2))), "wrongTarget");
    EXPECT_EQ(attempt(replica_->track(first)), "wrongTarget");
    EXPECT_EQ(attempt(replica_->cursor(at(1, 2))), "wrongTarget");
    EXPECT_EQ(attempt(replica_->untrack(at(1, 2))), "wrongTarget");
    await(replica_->untrack(first));
    EXPECT_EQ(attempt(replica_->cursor(first)), "wrongTarget");
    await(replica_->track(at(1, 2)));
    // With session 1 tracked just above, sessions 2 to 32 bring the count to 32, and the next one
    // is refused.
    for (std::uint8_t s = 2; s <= 32; ++s)
        await(replica_->track(at(s)));
    EXPECT_EQ(attempt(replica_->track(at(33))), "limit");
    // A target tracked from a saved cursor resumes after it.
    writeDirectly(at(40), 0, 5);
    // Frees one of the 32 places; without this, tracking session 40 would fail with "limit".
    await(replica_->untrack(at(2)));
    await(replica_->track(at(40)));
    EXPECT_EQ(cursor(at(40)), 5u);
    // The first refusal is for a target that is not tracked, the second for a tracked target saved
    // under a host that is not its own.
    EXPECT_EQ(attempt(replica_->save({batch(at(41), 1, 1)}, kHost)), "wrongTarget");
    EXPECT_EQ(attempt(replica_->save({batch(at(40), 6, 6)}, identity(8))), "wrongTarget");
}

TEST_P(ReplicaActorTest, OperationsWhilePersistWaitsAreBusy) {
    const auto t = at(1);
    await(replica_->track(t));
    // Must come before the save starts, because persist picks up the gate when it begins.
    storage_->closeGate();
    auto waiting = boost::asio::co_spawn(pool_, replica_->save({batch(t, 1, 2)}, kHost),
                                         boost::asio::use_future);
    // The save runs on the pool. Once the count moves, persist has recorded the page and taken the
    // gate, so the replica is certain to be in the middle of a save during the checks that follow.
    while (storage_->persistsStarted() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(attempt(replica_->track(at(2))), "busy");
    EXPECT_EQ(attempt(replica_->untrack(t)), "busy");
    // Event 3 would also be a gap after cursor 0, but the replica answers "busy" before it looks
    // at the sequence.
    EXPECT_EQ(attempt(replica_->save({batch(t, 3, 3)}, kHost)), "busy");
    EXPECT_EQ(attempt(replica_->reconcilePending()), "busy");
    EXPECT_EQ(attempt(replica_->recover()), "busy");
    // Reading the cursor is still allowed and gives the committed value, not the 2 that the
    // waiting page would set.
    EXPECT_EQ(cursor(t), 0u);
    EXPECT_TRUE(requiresRecovery());
    storage_->openGate();
    EXPECT_EQ(sequences(waiting.get().events), range(1, 2));
    EXPECT_EQ(cursor(t), 2u);
    EXPECT_FALSE(requiresRecovery());
}

TEST_P(ReplicaActorTest, AThrowingPersistLeavesThePagePendingUntilReconciled) {
    const struct {
        const char* name;
        bool written;
        std::string reconciled;
        std::vector<std::uint64_t> events;
        std::uint64_t cursorAfter;
    } rows[] = {
        {"the file holds the page", true, "ok", range(1, 2), 2},
        {"the page never reached the file", false, "storageRolledBack", {}, 0},
    };
    std::uint8_t session = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto t = at(++session);
        await(replica_->track(t));
        // With no outcome and an error, persist throws after it has written the page or left it
        // out. The replica gets the same exception in both rows and can learn the difference only
        // from the store.
        storage_->script(
            {std::nullopt, std::make_exception_ptr(std::runtime_error("disk gone")), row.written});
        EXPECT_EQ(attempt(replica_->save({batch(t, 1, 2)}, kHost)), "other");
        EXPECT_TRUE(requiresRecovery());
        // The same events cannot simply be sent again: until the page is settled, new saves and
        // new targets are refused.
        EXPECT_EQ(attempt(replica_->save({batch(t, 1, 2)}, kHost)), "busy");
        EXPECT_EQ(attempt(replica_->track(at(20))), "busy");
        std::vector<CoreSessionEvent> events;
        std::exception_ptr error;
        try {
            // Returns the page's events if the store has them. If not, it throws
            // "storageRolledBack", yet the page counts as settled in that case too.
            events = await(replica_->reconcilePending());
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(outcomeOf(error), row.reconciled);
        EXPECT_EQ(sequences(events), row.events);
        EXPECT_FALSE(requiresRecovery());
        // Nothing is pending any more, so a second call has no page to settle.
        EXPECT_EQ(attempt(replica_->reconcilePending()), "stalePlan");
        EXPECT_EQ(cursor(t), row.cursorAfter);
        // Nothing is saved twice or lost: the next batch follows on.
        save({batch(t, 1, 3)});
        EXPECT_EQ(saved(t), range(1, 3));
    }
}

TEST_P(ReplicaActorTest, AConflictRebuildsFromTheSavedCursors) {
    const auto t = at(1);
    const auto other = at(2);
    await(replica_->track(t));
    await(replica_->track(other));
    save({batch(other, 1, 1)});
    // The store moves to 3 while the replica still believes 0, so the next page names a previous
    // cursor that is out of date.
    writeDirectly(t, 0, 3);
    EXPECT_EQ(attempt(replica_->save({batch(t, 1, 2)}, kHost)), "storageConflict");
    // The failed save has already read the cursors again by the time it throws, so no call to
    // recover() is needed. The second target keeps its cursor of 1.
    EXPECT_FALSE(requiresRecovery());
    EXPECT_EQ(cursor(t), 3u);
    EXPECT_EQ(cursor(other), 1u);
    EXPECT_EQ(sequences(save({batch(t, 1, 4)}).events), std::vector<std::uint64_t>{4});
    EXPECT_EQ(saved(t), range(1, 4));
}

TEST_P(ReplicaActorTest, AFailedRebuildRefusesWorkUntilRecovered) {
    const auto t = at(1);
    await(replica_->track(t));
    writeDirectly(t, 0, 3);
    // The read that fails is the one made after the conflict. The caller then sees that error as
    // "other" and not "storageConflict".
    storage_->failCursorReads(1);
    EXPECT_EQ(attempt(replica_->save({batch(t, 1, 2)}, kHost)), "other");
    EXPECT_TRUE(requiresRecovery());
    // Not "busy": there is no page to settle, but the cursors cannot be relied on, so even event
    // 4, the right next one, is refused.
    EXPECT_EQ(attempt(replica_->save({batch(t, 4, 4)}, kHost)), "recoveryRequired");
    EXPECT_EQ(attempt(replica_->track(at(2))), "recoveryRequired");
    EXPECT_EQ(attempt(replica_->untrack(t)), "recoveryRequired");
    // A recovery that fails leaves the replica as it was, and it can be tried again.
    storage_->failCursorReads(1);
    EXPECT_EQ(attempt(replica_->recover()), "other");
    EXPECT_TRUE(requiresRecovery());
    await(replica_->recover());
    EXPECT_FALSE(requiresRecovery());
    EXPECT_EQ(cursor(t), 3u);
    EXPECT_EQ(sequences(save({batch(t, 4, 4)}).events), std::vector<std::uint64_t>{4});
}

TEST_P(ReplicaActorTest, TimingIsRecordedOnlyWithACollector) {
    const auto t = at(1);
    await(replica_->track(t));
    // This collector is never put into a task context, so the save must leave it empty.
    auto idle = CoreTimingCollector::make();
    save({batch(t, 1, 1)});
    EXPECT_TRUE(idle->metrics().empty());

    auto collector = CoreTimingCollector::make();
    // The cursor is 1, so of the five events sent the first is a duplicate and 2 to 5 are
    // accepted. That is where the counts 5 and 4 below come from.
    const std::vector<Bytes> frames{batch(t, 1, 3), batch(t, 4, 5)};
    // The lambda captures by reference, so it, `collector` and `frames` must outlive the
    // coroutine. They do, as the test waits for it to finish.
    auto timed = [&]() -> async::Awaitable<CoreReplicaGroup> {
        // The collector travels in the task context: a copy of the current one is given the
        // collector, and the save runs inside it.
        auto context = (co_await async::currentContext())->with([&](async::TaskContext& c) {
            c.collector = collector;
        });
        co_return co_await async::withContext(context, replica_->save(frames, kHost));
    };
    ASSERT_EQ(sequences(await(timed()).events), range(2, 5));
    const auto work = collector->work().snapshot();
    EXPECT_EQ(work.value(CoreWorkCounters::Kind::replicaInputBytes),
              frames[0].size() + frames[1].size());
    EXPECT_EQ(work.value(CoreWorkCounters::Kind::replicaEvents), 5u);
    EXPECT_EQ(work.value(CoreWorkCounters::Kind::replicaAcceptedEvents), 4u);
    EXPECT_GE(work.value(CoreWorkCounters::Kind::replicaComparisons), 5u);
    EXPECT_EQ(work.observationCount(CoreWorkCounters::Kind::replicaComparisons), 2u);

    using runtime_timing::Stage;
    // Adds up the attempts over the metrics that match both the operation and the stage; without a
    // match the sum is 0.
    const auto attempts = [&](runtime_timing::Operation operation, Stage stage) {
        std::uint64_t n = 0;
        for (const auto& metric : collector->metrics())
            n +=
                metric.operation == operation && metric.stage == stage ? metric.sample.attempts : 0;
        return n;
    };
    const auto other = runtime_timing::Operation::other;
    // Decoding and preparing happen once per batch, so twice here. Persisting and committing
    // happen once for the whole group.
    EXPECT_EQ(attempts(other, Stage::replicaDecode), 2u);
    EXPECT_EQ(attempts(other, Stage::replicaPrepare), 2u);
    EXPECT_EQ(attempts(other, Stage::replicaCommit), 1u);
    EXPECT_EQ(attempts(other, Stage::persistAdmission), 1u);
    EXPECT_EQ(attempts(other, Stage::persistResume), 1u);
    EXPECT_EQ(work.value(CoreWorkCounters::Kind::callsReturned), 1u);
}

// Every storage outcome of one page, scripted.
TEST(ReplicaActorOutcomes, EachStorageOutcomeIsSettled) {
    // The thrown error is made in the loop: GCC's optimiser cannot follow an exception_ptr
    // through a constant table and warns that it may be uninitialised.
    const struct {
        const char* name;
        // When empty, the storage answers what the store itself answered, unless the row throws.
        std::optional<Outcome> outcome;
        bool throws;
        bool write;
        std::string thrown;
        // True where the replica cannot tell whether the page was stored: an uncertain answer or
        // an exception. A rollback or a conflict is a definite answer and leaves nothing pending.
        bool pendingAfter;
        std::uint64_t cursorAfter;
    } rows[] = {
        {"committed", Outcome::committed, false, true, "ok", false, 2},
        {"rolledBack", Outcome::rolledBack, false, false, "storageRolledBack", false, 0},
        {"uncertain", Outcome::uncertain, false, false, "storageUncertain", true, 0},
        {"conflict", Outcome::conflict, false, false, "storageConflict", false, 0},
        {"throws", std::nullopt, true, false, "other", true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScriptedReplicaStorage::Script script{
            row.outcome, row.throws ? std::make_exception_ptr(std::runtime_error("gone")) : nullptr,
            row.write};
        // Each row gets its own pool, replica and empty memory store, so cursors start at 0. One
        // thread is enough, because run() blocks the test's thread and not the pool's.
        boost::asio::thread_pool pool(1);
        auto storage = std::make_shared<ScriptedReplicaStorage>();
        auto replica = CoreReplicaActor::make(pool.get_executor(), storage);
        auto run = [&](auto operation) {
            return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
        };
        const auto t = at(1);
        run(replica->track(t));
        storage->script(script);
        std::exception_ptr thrown;
        try {
            run(replica->save({batch(t, 1, 2)}, kHost));
        } catch (...) {
            thrown = std::current_exception();
        }
        EXPECT_EQ(outcomeOf(thrown), row.thrown);
        EXPECT_EQ(run(replica->requiresRecovery()), row.pendingAfter);
        // For the conflict row the cursor is read again from a store that was never written, which
        // gives 0.
        EXPECT_EQ(run(replica->cursor(t)), row.cursorAfter);
        if (row.pendingAfter) {
            // Reconciled against the store: the page never arrived.
            EXPECT_TRUE(run(replica->recoverSaved()).empty());
            EXPECT_FALSE(run(replica->requiresRecovery()));
        }
        auto next = run(replica->save({batch(t, 1, 3)}, kHost));
        // After "committed" the cursor is 2 and event 3 alone is new. In the other rows nothing
        // was stored, so 1 to 3 are all saved now.
        EXPECT_EQ(sequences(next.events), range(row.cursorAfter + 1, 3));
        EXPECT_EQ(run(replica->cursor(t)), 3u);
        // The replica runs on this pool's executor, so it is let go before the pool is joined.
        replica.reset();
        pool.join();
    }
}

} // namespace
} // namespace pelko
