/*
 * These tests check which timing samples a SQLite connection records, and under which context.
 * Each test gets a fresh database in its own temporary directory. Where timing is wanted, a
 * CoreSQLiteTimingScope attaches a context carrying a collector and an operation to the
 * connection, statements run, and the collector is then asked how many attempts it holds for an
 * operation, stage and outcome. Scope lifetime matters throughout: statements are destroyed inside
 * or outside a scope on purpose, because finalizing is itself a timed stage.
 */
#include "core-storage/sqlite/core_sqlite.h"
#include "core-storage/sqlite/testing/storage_test_support.h"
#include "core/async/task_context.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_trace.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace pelko::storage {
namespace {

using Stage = runtime_timing::Stage;
using Operation = runtime_timing::Operation;
using Outcome = runtime_timing::Outcome;

class SQLiteTimingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db = CoreSQLite::openDatabase(temp.path() / "client.sqlite", std::nullopt,
                                      [](CoreSQLite& c) { c.applyDurableConfiguration(); });
    }
    async::TaskContextPtr contextWith(std::shared_ptr<CoreTimingCollector> collector,
                                      Operation operation) {
        // The lambda captures the parameters by reference and moves the collector out, so it has
        // to run before this function returns.
        return async::emptyContext()->with([&](async::TaskContext& c) {
            c.collector = std::move(collector);
            c.operation = operation;
        });
    }
    // Counts one outcome at a time, successes by default, so a failed attempt is visible only when
    // the caller asks for Outcome::failure.
    std::uint64_t attempts(const CoreTimingCollector& collector, Operation operation, Stage stage,
                           Outcome outcome = Outcome::success) {
        return collector.sample(operation, stage, outcome).attempts;
    }

    // Declared before db so that it is destroyed after it: the connection closes before its
    // directory is removed.
    testing::TempDir temp;
    std::unique_ptr<CoreSQLite> db;
};

TEST_F(SQLiteTimingTest, UntimedWithoutACollector) {
    auto statement = db->prepare("SELECT 1");
    EXPECT_TRUE(db->step(statement)); // nothing to record into, nothing fails
}

TEST_F(SQLiteTimingTest, StatementsAndCommitsRecordTheirStages) {
    auto trace = std::make_shared<CoreTimingTrace>();
    auto collector = CoreTimingCollector::make(nullptr, trace);
    {
        // Declared ahead of the statements, so they are destroyed first and their finalizes are
        // still recorded under this context.
        CoreSQLiteTimingScope scope(*db, contextWith(collector, Operation::command));
        auto create = db->prepare("CREATE TABLE t(v INTEGER)");
        db->step(create);
        auto begin = db->prepare("BEGIN IMMEDIATE");
        db->step(begin);
        auto insert = db->prepare("INSERT INTO t VALUES(?)", {CoreSQLiteValue::integer(1)});
        db->step(insert);
        // Rebinding the same statement yields the single reset and single clear-bindings expected
        // below, and no further prepare.
        db->reset(insert, {CoreSQLiteValue::integer(2)});
        db->step(insert);
        db->commit();
        EXPECT_THROW(db->prepare("NOT SQL"), CoreDatabaseError);
    }
    // Three statements are prepared by hand, so a minimum of four also requires commit() to time a
    // prepare of its own.
    EXPECT_GE(attempts(*collector, Operation::command, Stage::sqlPrepare), 4u);
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::sqlPrepare, Outcome::failure), 1u);
    // The four explicit steps are create, begin and the insert run twice; the lower bound leaves
    // room for steps made inside commit().
    EXPECT_GE(attempts(*collector, Operation::command, Stage::sqlStep), 4u);
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::sqlReset), 1u);
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::sqlClearBindings), 1u);
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::sqlCommit), 1u);
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::directoryBarrier), 1u);
    EXPECT_GE(attempts(*collector, Operation::command, Stage::sqlFinalize), 4u);
    const auto versions = trace->snapshot().sqliteVersions;
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0], sqlite3_libversion_number());
    EXPECT_FALSE(db->timingContext()); // the scope restored "untimed"
}

TEST_F(SQLiteTimingTest, StatementKeepsTheContextItWasPreparedUnder) {
    auto preparing = CoreTimingCollector::make();
    auto later = CoreTimingCollector::make();
    // Lives outside both scopes so that it can be prepared under one context, then stepped and
    // destroyed under the other.
    std::optional<CoreSQLiteStatement> statement;
    {
        CoreSQLiteTimingScope scope(*db, contextWith(preparing, Operation::status));
        statement.emplace(db->prepare("SELECT 1"));
    }
    {
        CoreSQLiteTimingScope scope(*db, contextWith(later, Operation::feed));
        db->step(*statement);
        // This is std::optional's reset, which destroys the statement and so triggers the
        // finalize; it is not db->reset().
        statement.reset();
    }
    EXPECT_EQ(attempts(*preparing, Operation::status, Stage::sqlStep), 1u);
    EXPECT_EQ(attempts(*preparing, Operation::status, Stage::sqlFinalize), 1u);
    EXPECT_EQ(attempts(*later, Operation::feed, Stage::sqlStep), 0u);
}

TEST_F(SQLiteTimingTest, AStatementTakenFromTheCacheIsTimedLikeANewOne) {
    auto collector = CoreTimingCollector::make();
    CoreSQLiteTimingScope scope(*db, contextWith(collector, Operation::command));
    for (int i = 0; i < 3; ++i) {
        // Going out of scope at the end of each pass hands the statement back before the next
        // prepare asks for the same SQL.
        auto select = db->prepare("SELECT 1");
        EXPECT_TRUE(db->step(select));
    }
    // The first parse and the two reuses each count as a prepare; each hand-back as a finalize.
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::sqlPrepare), 3u);
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::sqlStep), 3u);
    EXPECT_EQ(attempts(*collector, Operation::command, Stage::sqlFinalize), 3u);
}

} // namespace
} // namespace pelko::storage
