/*
 * Checks how CoreSQLite keeps finished statements and hands them out again. The fixture opens a
 * new database in a temporary folder and creates the two-column table t, and the tests then
 * compare cachedStatementCount and raw sqlite3_stmt handles. A statement goes back to the cache
 * when its C++ object is destroyed, so the inner braces decide when the count moves. Reuse,
 * nesting, failed steps, schema changes, the size bound and closing are covered in turn.
 */
#include "core-storage/sqlite/core_sqlite.h"
#include "core-storage/sqlite/core_sqlite_statement_cache.h"
#include "core-storage/sqlite/testing/storage_test_support.h"
#include "core/base/testing/error_case.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace pelko::storage {
namespace {

using test_support::errorCaseOf;
using V = CoreSQLiteValue;

class StatementCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db = CoreSQLite::openDatabase(temp.path() / "client.sqlite", std::nullopt,
                                      [](CoreSQLite& c) { c.applyDurableConfiguration(); });
        exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER)");
    }
    // The statement is a local, so its text is back in the cache once this returns. When a step
    // fails the exception leaves before releaseSharedLock.
    void exec(std::string_view sql, std::initializer_list<V> values = {}) {
        auto statement = db->prepare(sql, values);
        db->stepToDone(statement);
        db->releaseSharedLock();
    }

    // Declared before db, so the connection is destroyed before the folder that holds its file.
    testing::TempDir temp;
    std::unique_ptr<CoreSQLite> db;
};

TEST_F(StatementCacheTest, AStatementGivenBackIsReusedWithoutItsBindingsOrItsRead) {
    exec("INSERT INTO t VALUES(1, 10), (2, 20)");
    // Taken after the setup texts were kept, so later checks compare differences rather than
    // absolute counts.
    const std::size_t before = db->cachedStatementCount();
    sqlite3_stmt* first = nullptr;
    {
        auto select = db->prepare("SELECT ?, v FROM t ORDER BY k", {V::integer(7)});
        first = select.handle();
        ASSERT_TRUE(db->step(select)); // a row is pending when it is given back
        EXPECT_EQ(db->columnUInt64(select, 0), 7u);
        EXPECT_EQ(db->transactionState(), SQLITE_TXN_READ);
    }
    EXPECT_EQ(db->cachedStatementCount(), before + 1);
    EXPECT_EQ(db->transactionState(), SQLITE_TXN_NONE); // the reset ended the read

    // No values are passed this time: a binding left from the first use would show as 7 instead of
    // NULL. The count drops back to its earlier value because a statement in use is not counted.
    auto again = db->prepare("SELECT ?, v FROM t ORDER BY k");
    EXPECT_EQ(again.handle(), first);
    EXPECT_EQ(db->cachedStatementCount(), before);
    ASSERT_TRUE(db->step(again)); // from the first row, with nothing bound
    EXPECT_EQ(db->columnType(again, 0), SQLITE_NULL);
    EXPECT_EQ(db->columnUInt64(again, 1), 10u);
}

TEST_F(StatementCacheTest, TheSameTextTwiceAtOnceGetsTwoStatements) {
    exec("INSERT INTO t VALUES(1, 10), (2, 20)");
    auto outer = db->prepare("SELECT v FROM t WHERE k>=? ORDER BY k", {V::integer(1)});
    std::vector<std::uint64_t> seen;
    // The outer rows are 10 and 20 and the inner read gives 20 each time, hence 30 and 40. With
    // one shared handle, preparing the inner statement would rebind and restart the outer loop.
    while (db->step(outer)) {
        auto inner = db->prepare("SELECT v FROM t WHERE k>=? ORDER BY k", {V::integer(2)});
        EXPECT_NE(inner.handle(), outer.handle());
        ASSERT_TRUE(db->step(inner));
        seen.push_back(db->columnUInt64(outer, 0) + db->columnUInt64(inner, 0));
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{30, 40}));
}

TEST_F(StatementCacheTest, AStatementWhoseLastStepFailedIsNotKept) {
    exec("INSERT INTO t VALUES(1, 10)");
    const std::size_t before = db->cachedStatementCount();
    // Key 1 exists, so the text prepares well and only its step fails. That singles out the failed
    // step as the reason the count stays put.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { exec("INSERT INTO t VALUES(1, 11)"); }),
              CoreDatabaseErrorCase::storage);
    EXPECT_EQ(db->cachedStatementCount(), before);
    exec("INSERT INTO t VALUES(?, 11)", {V::integer(2)}); // the same kind of text still works
    EXPECT_EQ(db->cachedStatementCount(), before + 1);
}

TEST_F(StatementCacheTest, AKeptStatementFollowsALaterSchemaChange) {
    exec("INSERT INTO t VALUES(1, 10)");
    // The column count is read after the step because SQLite recompiles a statement made stale by
    // a schema change while stepping it.
    auto columns = [&] {
        auto select = db->prepare("SELECT * FROM t");
        EXPECT_TRUE(db->step(select));
        return sqlite3_column_count(select.handle());
    };
    EXPECT_EQ(columns(), 2);
    exec("ALTER TABLE t ADD COLUMN w INTEGER");
    EXPECT_EQ(columns(), 3);
    exec("DROP TABLE t"); // kept statements are idle, so nothing holds the table
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { columns(); }), CoreDatabaseErrorCase::storage);
}

TEST_F(StatementCacheTest, ManyTextsKeepTheCacheBounded) {
    // Each number makes a different text, three times as many as the limit, so older ones have to
    // go. The final check above zero rules out a cache that meets the bound by keeping nothing.
    for (int i = 0; i < 3 * static_cast<int>(CoreSQLiteStatementCache::kMaxTexts); ++i) {
        auto select = db->prepare("SELECT " + std::to_string(i));
        ASSERT_TRUE(db->step(select));
        EXPECT_EQ(db->columnUInt64(select, 0), static_cast<std::uint64_t>(i));
    }
    EXPECT_LE(db->cachedStatementCount(), CoreSQLiteStatementCache::kMaxTexts);
    EXPECT_GT(db->cachedStatementCount(), 0u);
}

TEST_F(StatementCacheTest, ClosingFinalizesKeptStatementsAndOutlivingOnesStaySafe) {
    exec("INSERT INTO t VALUES(1, 10)");
    // Without a kept statement here, the successful close below would prove nothing about
    // finalizing them.
    ASSERT_GT(db->cachedStatementCount(), 0u);
    {
        auto held = db->prepare("SELECT v FROM t");
        EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { db->close(); }), CorePrivacyErrorCase::busy);
        EXPECT_TRUE(db->isOpen()); // a statement still out keeps the connection open
        ASSERT_TRUE(db->step(held));
        EXPECT_EQ(db->columnUInt64(held, 0), 10u);
    }
    db->close(); // the kept ones do not: SQLite would refuse to close over them
    EXPECT_FALSE(db->isOpen());
    EXPECT_EQ(db->cachedStatementCount(), 0u);

    // A statement that outlives its connection's destruction is finalized on its own.
    auto other = CoreSQLite::openDatabase(temp.path() / "other.sqlite", std::nullopt,
                                          [](CoreSQLite& c) { c.applyDurableConfiguration(); });
    // The optional lets the statement be destroyed after its connection, the reverse of the usual
    // order.
    std::optional<CoreSQLiteStatement> outliving(other->prepare("SELECT 1"));
    other.reset();
    outliving.reset();
}

} // namespace
} // namespace pelko::storage
