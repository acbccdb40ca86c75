/*
 * Checks what storage operations report besides their results: timing samples and log records. The
 * timing tests run an operation inside a task context that carries a collector, then ask that
 * collector for samples by operation, stage and outcome. The log tests redirect logging to a
 * memory sink for a scope and look at the last record. Both lean on the same page of events, which
 * commits the first time and conflicts when it is offered again.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/task_context.h"
#include "core/diagnostics/core_timing_call.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/platform/logger.h"

#include <sqlite3.h>

namespace pelko::storage::testing {
namespace {

using Boundary = runtime_timing::Boundary;
using Operation = runtime_timing::Operation;
using TimingAndLogOutcome = runtime_timing::Outcome;
using Stage = runtime_timing::Stage;

class TimingTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);
    std::shared_ptr<CoreTimingCollector> collector = CoreTimingCollector::make();

    // Runs the body as a timed call at the given boundary. The context wraps the submit call,
    // because that is where the collector and the operation come from; the samples are therefore
    // found under Operation::command. The context is shared so that it stays alive while the
    // coroutine is suspended.
    template <class T> T timed(Boundary boundary, boost::asio::awaitable<T> body) {
        auto context = std::make_shared<async::TaskContext>();
        context->collector = collector;
        context->operation = Operation::command;
        return await(
            async::withContext<T>(context, CoreTimingCall::submit(boundary, std::move(body))));
    }

    CoreReplicaPage page(std::uint64_t previous, std::uint64_t next) {
        return replicaPage(at, previous, next);
    }
};

TEST_F(TimingTest, PersistBodyIsTimedWithItsOutcome) {
    EXPECT_EQ(timed(Boundary::persist, replica::persist(*db_, page(0, 2))),
              CoreStorageOutcome::committed);
    EXPECT_EQ(
        collector->sample(Operation::command, Stage::persistBody, TimingAndLogOutcome::success)
            .attempts,
        1u);
    // The page starts from 0 again although the first call already moved the replica to 2. The
    // conflict comes back as a return value, not an exception, and is still counted as a failure.
    EXPECT_EQ(timed(Boundary::persist, replica::persist(*db_, page(0, 2))),
              CoreStorageOutcome::conflict);
    EXPECT_EQ(
        collector->sample(Operation::command, Stage::persistBody, TimingAndLogOutcome::failure)
            .attempts,
        1u);
    // The statements of the body were measured too.
    bool committed = false;
    // Searches the metrics by stage alone, since it matters that a commit was measured, not under
    // which operation or outcome.
    for (const auto& metric : collector->metrics()) {
        committed = committed || (metric.stage == Stage::sqlCommit && metric.sample.attempts > 0);
    }
    EXPECT_TRUE(committed);
}

TEST_F(TimingTest, ReadsAndReservationsRunAtTheirBoundaries) {
    timed(Boundary::cursor, replica::cursor(*db_, at));
    EXPECT_EQ(collector->sample(Operation::command, Stage::cursorBody, TimingAndLogOutcome::success)
                  .attempts,
              1u);
    timed(Boundary::events, replica::latestSavedPage(*db_, at, 10));
    EXPECT_EQ(collector->sample(Operation::command, Stage::eventsBody, TimingAndLogOutcome::success)
                  .attempts,
              1u);
    auto c = command(at.host, at, "session.message");
    // A plain closure on the database can be timed like a named operation; the boundary decides
    // the stage it is filed under.
    EXPECT_TRUE(timed(Boundary::reserve, db_->run([&](CoreConversationDatabase& d) {
        return commands::reserveCommand(d, c);
    })));
    EXPECT_EQ(
        collector->sample(Operation::command, Stage::reserveBody, TimingAndLogOutcome::success)
            .attempts,
        1u);
}

TEST_F(TimingTest, SwallowedFailuresGoToTheStorageLogByDomainAndCode) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped(sink);
    ASSERT_EQ(await(replica::persist(*db_, page(0, 2))), CoreStorageOutcome::committed);
    // The caller sees no more than "conflict". The underlying error goes to the log, so the record
    // is where its cause can be found.
    ASSERT_EQ(await(replica::persist(*db_, page(0, 2))), CoreStorageOutcome::conflict);
    auto records = sink->records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().category, "storage");
    EXPECT_EQ(records.back().level, platform::LogLevel::error);
    // rfind with position 0 matches at the start alone, so this is a prefix check. The rest of the
    // message, the error itself, is left open.
    EXPECT_EQ(records.back().message.rfind("Persist core replica page failed: ", 0), 0u)
        << records.back().message;
}

TEST_F(TimingTest, PageWhoseTransactionCannotBeginIsRolledBackAndLogged) {
    // Another connection holds the write lock past the busy timeout.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto sink = std::make_shared<platform::MemoryLogSink>();
    {
        // The inner block ends the redirection before the lock is released. The sink is held by a
        // shared pointer, so its records can still be read afterwards.
        platform::ScopedLogSink scoped(sink);
        // Unlike a conflict, this outcome means the page was never compared with the stored state:
        // its transaction did not begin. The checks below confirm that neither cursor nor events
        // exist.
        EXPECT_EQ(await(replica::persist(*db_, page(0, 2))), CoreStorageOutcome::rolledBack);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    auto records = sink->records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().message.rfind("Begin core replica transaction failed: ", 0), 0u)
        << records.back().message;
    EXPECT_EQ(await(replica::cursor(*db_, at)), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 0u);
    EXPECT_EQ(await(replica::persist(*db_, page(0, 2))), CoreStorageOutcome::committed)
        << "the connection is usable once the lock is gone";
}

} // namespace
} // namespace pelko::storage::testing
