/*
 * Tests the draft writer against a real database whose draft inserts can be made to fail. A
 * temporary trigger on each draft table calls an SQL function that counts the attempt and raises
 * an error while failing is set. Tests hand over snapshots with save, then drive the main executor
 * through settle, flush or retire, and compare the writer's error, conflicted and latest with what
 * the database holds. A conflict means the snapshot does not continue the stored draft; a failure
 * means the database refused the write.
 */
#include "core-client/session_controller/core_draft_writer.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/draft_operations.h"
#include "core/async/testing/run_coroutine.h"

#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace pelko {
namespace {

using Snapshot = storage::CoreDraftSnapshot;

// Counts every write of a draft row and fails them while `failing` is set: the one place where a
// test decides whether the database takes a save.
struct SaveSwitch {
    // Atomic because the SQL function runs where the database works, while the test reads and sets
    // these from its own thread.
    std::atomic<int> attempts{0};
    std::atomic<bool> failing{false};
};

// The attempt is counted before the outcome is chosen, so failed writes count too. An error result
// aborts the INSERT that fired the trigger, and no row is written.
void countAndFail(sqlite3_context* context, int, sqlite3_value**) {
    auto* saves = static_cast<SaveSwitch*>(sqlite3_user_data(context));
    ++saves->attempts;
    if (saves->failing)
        sqlite3_result_error(context, "the disk refused the draft", -1);
    else
        sqlite3_result_null(context);
}

class DraftWriterTest : public storage::testing::DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        turn([this](storage::CoreConversationDatabase& d) {
            // User data carries the address of saves, so the fixture member must outlive every
            // write on this connection.
            ASSERT_EQ(sqlite3_create_function(d.database().handle(), "draft_write", 0, SQLITE_UTF8,
                                              &saves, countAndFail, nullptr, nullptr),
                      SQLITE_OK);
        });
        // TEMP triggers exist for this connection only and leave the main schema alone. BEFORE
        // INSERT makes the error arrive ahead of the row.
        for (const char* table : {"logical_drafts", "draft_versions"})
            exec(std::string("CREATE TEMP TRIGGER watch_") + table + " BEFORE INSERT ON main." +
                 table + " BEGIN SELECT draft_write(); END");
        writer = CoreDraftWriter::make(io.get_executor());
    }

    Snapshot stored(const CoreSessionTarget& at) {
        return turn(
            [&](storage::CoreConversationDatabase& d) { return storage::drafts::draft(d, at); });
    }
    // Stores `snapshot` as the session's draft directly, outside the writer.
    void store(const Snapshot& snapshot, const CoreSessionTarget& at) {
        ASSERT_TRUE(turn([&](storage::CoreConversationDatabase& d) {
            return storage::drafts::saveDraft(d, snapshot, at);
        }));
    }
    void save(const Snapshot& snapshot, const CoreSessionTarget& at) {
        writer->save(snapshot, at, db_);
    }
    // Runs the main executor until no save task is left running.
    void settle() {
        // The deadline turns a save that never ends into a test failure instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (writer->isSaving()) {
            // An io_context that ran out of work stays stopped, and poll would run nothing without
            // the restart.
            io.restart();
            // No handler ran, so the save is still with the database; a short sleep avoids
            // spinning until it reports back.
            if (io.poll() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the saves never ended";
        }
    }
    void flush() {
        // An exception from the writer's flush comes out of this call, which the retry test relies
        // on.
        test_support::runCoroutine(io, [this] { return writer->flush(); });
    }
    void retire() {
        test_support::runCoroutine(io, [this] { return writer->retire(); });
    }
    // Hands the snapshots over and runs until the writer has written (or failed) every one.
    void saveAll(const std::vector<Snapshot>& snapshots, const CoreSessionTarget& at) {
        for (const auto& s : snapshots)
            save(s, at);
        settle();
    }

    SaveSwitch saves;
    boost::asio::io_context io;
    std::shared_ptr<CoreDraftWriter> writer;
    CoreSessionTarget targetA = storage::testing::target(1, 2, 3);
    CoreSessionTarget targetB = storage::testing::target(1, 4, 5);
    const std::string conflictSentence =
        "Another edit is current. Your text is saved in Draft History.";
};

TEST_F(DraftWriterTest, QuickSavesReachTheDatabaseInOrderAndOnlyTheNewestOneShows) {
    const Snapshot current = Snapshot::fresh("current");
    struct Case {
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        const char* name;
        // The three snapshots from the stored draft `current`.
        std::vector<Snapshot> (*make)(const Snapshot&);
        std::optional<std::string> error;
        bool conflicted;
        int notifications;
    };
    const Case cases[] = {
        {"the first conflicts, the newest is clean",
         [](const Snapshot& c) {
             // The stray draft has no link to the stored one and conflicts. The second continues
             // the stored draft and the third continues the second, so the newest save is clean
             // and the earlier conflict is never announced.
             auto second = c.successor("two");
             return std::vector{Snapshot::fresh("stray"), second, second.successor("three")};
         },
         std::nullopt, false, 0},
        {"the newest conflicts",
         [](const Snapshot& c) {
             // Here two clean saves come first, so the stray finds "two" stored, conflicts with it
             // and leaves it in place. That gives the single notification.
             auto first = c.successor("one");
             return std::vector{first, first.successor("two"), Snapshot::fresh("stray")};
         },
         conflictSentence, true, 1},
    };
    std::uint8_t session = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use sessions 11 and 12, so neither sees the draft the other stored.
        const CoreSessionTarget at = storage::testing::target(1, ++session, 3);
        writer = CoreDraftWriter::make(io.get_executor());
        store(current, at);
        const auto snapshots = c.make(current);
        int notifications = 0;
        auto seen = writer->observe([&](const CoreDraftWriter::State&) { ++notifications; });
        const int before = saves.attempts;
        for (const auto& s : snapshots)
            save(s, at);
        // Nothing has run on the executor yet, so the newest snapshot is still waiting to be
        // written.
        EXPECT_EQ(writer->latest(), snapshots.back());
        flush();
        // A conflicting save writes a row as well: three snapshots make three attempts in both
        // cases.
        EXPECT_EQ(saves.attempts - before, 3);
        EXPECT_EQ(writer->error(), c.error);
        EXPECT_EQ(writer->conflicted(), c.conflicted);
        EXPECT_EQ(notifications, c.notifications);
        // A conflict counts as finished, so latest is empty even then; after a failed write it
        // would still hold the text.
        EXPECT_FALSE(writer->latest());
        // In order: each continuing save found the one before it stored.
        EXPECT_EQ(stored(at), c.conflicted ? snapshots[1] : snapshots[2]);
    }
}

TEST_F(DraftWriterTest, AConflictShowsTheDraftHistorySentenceUntilTheNextCleanSave) {
    const Snapshot current = Snapshot::fresh("current");
    store(current, targetA);
    // A fresh snapshot does not continue the stored draft, which is what makes it conflict.
    saveAll({Snapshot::fresh("elsewhere")}, targetA);
    EXPECT_TRUE(writer->conflicted());
    EXPECT_EQ(writer->error(), conflictSentence);
    EXPECT_EQ(stored(targetA), current);

    // The conflict left the stored draft as it was, so a successor of it is still accepted.
    saveAll({current.successor("mine")}, targetA);
    EXPECT_FALSE(writer->conflicted());
    EXPECT_FALSE(writer->error());
    EXPECT_EQ(stored(targetA).text, "mine");
}

TEST_F(DraftWriterTest, ASaveThatContinuesAFailedOneKeepsTheChainsBase) {
    const Snapshot current = Snapshot::fresh("current");
    store(current, targetA);
    saves.failing = true;
    const Snapshot first = current.successor("a");
    saveAll({first}, targetA);
    ASSERT_TRUE(writer->error());
    // A refused write must not be shown as a conflict, since the text did not reach the history.
    EXPECT_NE(*writer->error(), conflictSentence);
    EXPECT_EQ(writer->failedSnapshot(), first);
    EXPECT_EQ(writer->latest(), first);

    // A second failure remembers the newer text under the first one's base.
    const Snapshot second = first.successor("ab");
    saveAll({second}, targetA);
    // The fields are text, own revision and base. second was made from first, which was never
    // stored, so the base remembered is current, the last revision the database has.
    EXPECT_EQ(writer->failedSnapshot(), (Snapshot{"ab", second.revision, current.revision}));

    // Once the disk takes it, the newest text continues the stored draft: no conflict.
    saves.failing = false;
    // third names second as its base, and that was never stored either. It is accepted only
    // because the writer traces the chain back to current.
    const Snapshot third = second.successor("abc");
    saveAll({third}, targetA);
    EXPECT_FALSE(writer->conflicted());
    EXPECT_FALSE(writer->error());
    EXPECT_FALSE(writer->failedSnapshot());
    EXPECT_EQ(stored(targetA), third);
}

TEST_F(DraftWriterTest, AFailureForOneSessionPassesNothingToAnother) {
    const Snapshot current = Snapshot::fresh("current");
    store(current, targetA);
    // Both sessions start from the same revision, so a base carried over from A would match B's
    // stored draft and hide the mistake.
    store(current, targetB);
    saves.failing = true;
    const Snapshot failed = current.successor("for A");
    saveAll({failed}, targetA);
    ASSERT_EQ(writer->failedSnapshot(), failed);

    // Continuing A's failed text would be accepted for B only if A's failure were passed on.
    saves.failing = false;
    saveAll({failed.successor("for B")}, targetB);
    EXPECT_TRUE(writer->conflicted());
    EXPECT_EQ(stored(targetB), current);
}

TEST_F(DraftWriterTest, FlushRetriesTheNewestFailedSaveOnce) {
    const Snapshot current = Snapshot::fresh("current");
    store(current, targetA);
    const Snapshot edit = current.successor("edit");

    // The retry fails too: the flush reports it, and nothing more is tried.
    saves.failing = true;
    save(edit, targetA);
    // The executor has not run since the save, so the count of two below covers the save itself
    // and the one retry by flush.
    const int before = saves.attempts;
    EXPECT_ANY_THROW(flush());
    EXPECT_EQ(saves.attempts - before, 2);
    ASSERT_TRUE(writer->error());
    // The failed text stays available after the flush gave up.
    EXPECT_EQ(writer->latest(), edit);

    // The retry succeeds: the flush returns and the text is stored.
    saveAll({edit.successor("edit 2")}, targetA);
    ASSERT_TRUE(writer->error());
    saves.failing = false;
    const int beforeRetry = saves.attempts;
    flush();
    EXPECT_EQ(saves.attempts - beforeRetry, 1);
    EXPECT_FALSE(writer->error());
    EXPECT_EQ(stored(targetA).text, "edit 2");

    // An idle writer's flush returns at once and writes nothing.
    const int idle = saves.attempts;
    flush();
    EXPECT_EQ(saves.attempts, idle);
}

TEST_F(DraftWriterTest, RetireWaitsForTheSaveInFlightAndStopsTheWriter) {
    const Snapshot current = Snapshot::fresh("current");
    store(current, targetA);
    // Sets up a conflict so that the checks after the retire can tell conflicted, which stays,
    // from the error, which goes.
    saveAll({Snapshot::fresh("elsewhere")}, targetA);
    ASSERT_TRUE(writer->conflicted());

    // Hold the database so the next save is still in flight when the writer retires.
    std::promise<void> release;
    auto held = release.get_future().share();
    std::promise<void> entered;
    // The lambda blocks the database until release is set, so a save handed over meanwhile can
    // start but not end.
    boost::asio::co_spawn(pool_, db_->run([&](storage::CoreConversationDatabase&) {
        entered.set_value();
        held.wait();
    }),
                          boost::asio::detached);
    // Without this wait the save could reach the database before the blocking work does, and would
    // not be in flight.
    entered.get_future().wait();
    const Snapshot inFlight = current.successor("in flight");
    save(inFlight, targetA);
    bool retired = false;
    boost::asio::co_spawn(io, writer->retire(), [&](std::exception_ptr) { retired = true; });
    io.restart();
    io.poll();
    // The poll ran retire as far as it could go, so a retire that did not wait would have finished
    // by now.
    EXPECT_FALSE(retired);
    release.set_value();
    test_support::runUntilFinished(io, retired);
    // The save was not cut short: it reached the database before the retire returned.
    EXPECT_EQ(stored(targetA), inFlight);
    EXPECT_FALSE(writer->error());
    EXPECT_TRUE(writer->conflicted()) << "a retire clears the error only";
    EXPECT_FALSE(writer->latest());

    // After the retire a save is dropped without an attempt, and flush returns normally with
    // nothing to write.
    const int before = saves.attempts;
    save(inFlight.successor("too late"), targetA);
    flush();
    EXPECT_EQ(saves.attempts, before);
    EXPECT_FALSE(writer->latest());
    EXPECT_EQ(stored(targetA), inFlight);
}

TEST_F(DraftWriterTest, ARetireWhoseCallerIsCancelledStillWaitsForTheSaveInFlight) {
    const Snapshot current = Snapshot::fresh("current");
    store(current, targetA);
    std::promise<void> release;
    auto held = release.get_future().share();
    std::promise<void> entered;
    boost::asio::co_spawn(pool_, db_->run([&](storage::CoreConversationDatabase&) {
        entered.set_value();
        held.wait();
    }),
                          boost::asio::detached);
    entered.get_future().wait();
    const Snapshot inFlight = current.successor("in flight");
    save(inFlight, targetA);
    bool retired = false;
    boost::asio::cancellation_signal cancel;
    // The slot ties the signal to this retire, so that emit below cancels the coroutine that waits
    // for the save.
    boost::asio::co_spawn(io, writer->retire(),
                          boost::asio::bind_cancellation_slot(
                              cancel.slot(), [&](std::exception_ptr) { retired = true; }));
    // Lets retire get as far as its wait first, so the cancellation arrives in the middle of it.
    io.restart();
    io.poll();
    cancel.emit(boost::asio::cancellation_type::all);
    // A second round gives a cancelled retire the chance to return early, which the next check
    // rules out.
    io.restart();
    io.poll();
    EXPECT_FALSE(retired) << "returned while its save was still in flight";
    release.set_value();
    test_support::runUntilFinished(io, retired);
    // Cancelling the caller must not cost the text: the save still reaches the database.
    EXPECT_EQ(stored(targetA), inFlight);
    EXPECT_FALSE(writer->isSaving());
}

} // namespace
} // namespace pelko
