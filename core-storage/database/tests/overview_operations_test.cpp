/*
 * Rows of a host's overview, either sessions or attention items, are written by live hints or by
 * the pages of a scan, and are read as a window that the connection caches. The tests check
 * results by comparing a cached read with one from a second connection. They check cost by looking
 * for pieces of SQL among the statements a turn ran. A scan runs from cursor to cursor, and its
 * last page, the one without `nextAfter`, makes the scan's rows the only active ones.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/history/overview_operations.h"
#include "core-storage/history/overview_records.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace pelko::storage::testing {
namespace {

using Kind = CoreOverviewKind;
using Entries = std::vector<CoreOverviewEntry>;

const CoreIdentity kHost = identity(1);

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Nothing is checked here, so tests can build empty and oversized entries for the stores to
// refuse.
CoreOverviewEntry entry(std::string_view key, std::string_view record) {
    return {bytesOf(key), bytesOf(record)};
}

std::vector<std::string> keysOf(const Entries& entries) {
    std::vector<std::string> keys;
    for (const auto& e : entries)
        keys.emplace_back(e.key.begin(), e.key.end());
    return keys;
}

// Records the text of every statement the connection runs, through SQLite's own trace.
class StatementLog {
  public:
    // SQLite keeps the pointer to this object, so the log must stay at its address while tracing.
    // A connection has one trace callback, so a second log on it would replace the first.
    explicit StatementLog(CoreSQLite& database) : handle_(database.handle()) {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementLog::record, this);
    }
    // Tracing has to stop before the object goes, or SQLite would call back with a dangling
    // pointer.
    ~StatementLog() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }

    std::size_t count(std::string_view part) const {
        std::size_t n = 0;
        for (const auto& s : statements)
            n += s.find(part) != std::string::npos;
        return n;
    }
    void clear() { statements.clear(); }

    std::vector<std::string> statements;

  private:
    static int record(unsigned, void* self, void* statement, void*) {
        // For SQLITE_TRACE_STMT the third argument is the prepared statement. Its SQL keeps the
        // `?` marks unexpanded, which is why the patterns below can contain them. The text belongs
        // to the statement, so it is copied.
        static_cast<StatementLog*>(self)->statements.emplace_back(
            sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }
    sqlite3* handle_;
};

// This must match the store's SQL character for character. If that query is reworded, change this
// too, or the checks that expect zero window reads pass without testing anything.
constexpr std::string_view kWindowQuery = "FROM overview_rows WHERE host=? AND kind=? AND active=1";
// A shorter piece of the same text, so it matches the window query as well as reads of single
// rows.
constexpr std::string_view kAnyRowRead = "FROM overview_rows";

class OverviewTest : public DatabaseTest {
  protected:
    // Cases of one table each use a host of their own, so no case sees another's rows.
    CoreIdentity host_ = kHost;

    Entries read(Kind kind, int limit = 256, std::uint64_t offset = 0) {
        return turn([&](CoreConversationDatabase& d) {
            return overview::overviewEntries(d, host_, kind, limit, offset);
        });
    }
    void hints(Kind kind, const Entries& entries) {
        turn([&](CoreConversationDatabase& d) {
            overview::saveOverviewHints(d, host_, kind, entries);
        });
    }
    // True means that the page advanced the scan; a page that only revalidates stored rows returns
    // false.
    bool page(Kind kind, CoreOverviewPageCursor cursor, const Entries& entries) {
        return turn([&](CoreConversationDatabase& d) {
            return overview::saveOverviewPage(d, host_, kind, cursor, entries);
        });
    }
    // What the window reads like without any cache, from another connection of the file.
    Entries fresh(Kind kind, int limit = 256) {
        auto other = open();
        return await(other->run([&](CoreConversationDatabase& d) {
            return overview::overviewEntries(d, host_, kind, limit, 0);
        }));
    }
    // Runs `body` in one turn and returns the statements it ran.
    template <class Body> std::vector<std::string> statementsOf(Body body) {
        // The log lives inside the turn, so it records just what the body runs, on the same
        // connection whose cached page earlier turns filled.
        return turn([&](CoreConversationDatabase& d) {
            StatementLog log(d.database());
            body(d);
            return log.statements;
        });
    }
    // A statement counts once, however often it contains the text.
    static std::size_t countIn(const std::vector<std::string>& statements, std::string_view part) {
        std::size_t n = 0;
        for (const auto& s : statements)
            n += s.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(OverviewTest, SessionsAreOrderedByOrderClassThenNewestRowFirst) {
    // Each record is bound as a blob: this catches a SQLite whose JSON functions read blob
    // arguments differently (as binary JSON), which would reorder or unsort these rows.
    hints(Kind::sessions, {entry("plain", R"({"name":"a"})"), entry("three-old", R"({"order":3})"),
                           entry("five", R"({"order":5})"), entry("not-json", "{order"),
                           entry("three-new", R"({"order":3})"), entry("null", R"({"order":null})"),
                           entry("zero", R"({"order":0})")});
    // The highest order comes first, and the two rows of order 3 go newest first. Rows without a
    // usable order follow even order 0, again newest first: "null" was written sixth, "not-json"
    // fourth and "plain" first.
    const std::vector<std::string> expected = {"five", "three-new", "three-old", "zero",
                                               "null", "not-json",  "plain"};
    EXPECT_EQ(keysOf(fresh(Kind::sessions)), expected);
    EXPECT_EQ(keysOf(read(Kind::sessions)), expected);
}

TEST_F(OverviewTest, AnOrderThatIsNoPlainIntegerMakesAChangeReadTheWindowAgain) {
    // The text is pasted into the record as JSON, so the third case is a string and not a number.
    struct Case {
        const char* order;
        bool sortable;
    } cases[] = {{"-1", false}, {"2.5", false}, {R"("x")", false}, {"7", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        // The position in the array gives hosts 10 to 13. The loop variable must stay a reference,
        // as its address is used.
        host_ = identity(static_cast<std::uint8_t>(10 + (&c - cases)));
        hints(Kind::sessions, {entry("odd", std::string(R"({"order":)") + c.order + "}"),
                               entry("a", R"({"order":1})"), entry("b", R"({"order":2})")});
        // Fills the cache; without a cached page the change below would have nothing to patch.
        read(Kind::sessions);
        // "a" moves above "b": only a page that sorts in memory avoids reading the window.
        const CoreIdentity host = host_;
        auto statements = statementsOf([&](CoreConversationDatabase& d) {
            const Entries change = {entry("a", R"({"order":9})")};
            overview::saveOverviewHints(d, host, Kind::sessions, change);
        });
        // One row with an order of -1, 2.5 or "x" is enough to make the change read the window
        // once; with 7 the page is sorted in memory and the window is not read.
        EXPECT_EQ(countIn(statements, kWindowQuery), c.sortable ? 0u : 1u);
        auto served = statementsOf([&](CoreConversationDatabase& d) {
            EXPECT_FALSE(overview::overviewEntries(d, host, Kind::sessions, 256, 0).empty());
        });
        // Either way the cache is current after the change, so the next read touches no row.
        EXPECT_EQ(countIn(served, kAnyRowRead), 0u);
        EXPECT_EQ(read(Kind::sessions), fresh(Kind::sessions));
    }
}

TEST_F(OverviewTest, ARepeatedReadCostsOnePragmaUntilAnotherConnectionCommits) {
    hints(Kind::attention, {entry("q1", "one"), entry("q2", "two")});
    hints(Kind::sessions, {entry("s1", R"({"order":1})")});
    for (Kind kind : {Kind::sessions, Kind::attention}) {
        // The first read fills the cache, so the one measured below can be served from it.
        read(kind);
        // The certified read runs pragmas of its own; the read adds one.
        auto bare = statementsOf([](CoreConversationDatabase& d) { d.readInScope([] {}); });
        auto again = statementsOf([&](CoreConversationDatabase& d) {
            overview::overviewEntries(d, kHost, kind, 256, 0);
        });
        EXPECT_EQ(countIn(again, "PRAGMA data_version"), countIn(bare, "PRAGMA data_version") + 1);
        // The total rules out any further statement, not just reads of the overview table.
        EXPECT_EQ(again.size(), bare.size() + 1);
        EXPECT_EQ(countIn(again, kAnyRowRead), 0u);
    }

    // The commit must come from another connection, because SQLite's `data_version` does not
    // change for a connection's own commits.
    auto other = open();
    const Entries added = {entry("q3", "three")};
    await(other->run([&](CoreConversationDatabase& d) {
        overview::saveOverviewHints(d, kHost, Kind::attention, added);
    }));
    auto after = statementsOf([&](CoreConversationDatabase& d) {
        overview::overviewEntries(d, kHost, Kind::attention, 256, 0);
    });
    EXPECT_EQ(countIn(after, kWindowQuery), 1u);
    EXPECT_EQ(keysOf(read(Kind::attention)), (std::vector<std::string>{"q1", "q2", "q3"}));
}

TEST_F(OverviewTest, LiveChangesPatchTheCachedPageTheWayThePageWouldRead) {
    // The two numbers are the statements expected while the change is saved: reads of the whole
    // window, and reads of the changed row's sort values. An entry equal to the one shown needs
    // neither.
    struct Case {
        const char* why;
        Entries change;
        std::size_t windowReads;
        std::size_t rowReads;
    } cases[] = {
        // A whole sortable page reads the changed row's order and sorts again in memory.
        {"same order", {entry("b", R"({"order":2,"name":"B"})")}, 0, 1},
        {"new order", {entry("a", R"({"order":9})")}, 0, 1},
        {"new row", {entry("d", R"({"order":5})")}, 0, 1},
        {"already shown", {entry("c", R"({"order":3})")}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        host_ = identity(static_cast<std::uint8_t>(10 + (&c - cases)));
        hints(Kind::sessions, {entry("a", R"({"order":1})"), entry("b", R"({"order":2})"),
                               entry("c", R"({"order":3})")});
        read(Kind::sessions);
        auto statements = statementsOf([&](CoreConversationDatabase& d) {
            overview::saveOverviewHints(d, host_, Kind::sessions, c.change);
        });
        EXPECT_EQ(countIn(statements, kWindowQuery), c.windowReads);
        // The piece of text that identifies the read of a changed row's place in the order.
        EXPECT_EQ(countIn(statements, "SELECT rowid,CASE"), c.rowReads);
        auto served = statementsOf([&](CoreConversationDatabase& d) {
            overview::overviewEntries(d, host_, Kind::sessions, 256, 0);
        });
        EXPECT_EQ(countIn(served, kAnyRowRead), 0u);
        EXPECT_EQ(keysOf(read(Kind::sessions)), keysOf(fresh(Kind::sessions)));
        // The line above compares the order alone; this one also compares the records, so a
        // patched page with an old record would fail here.
        EXPECT_EQ(read(Kind::sessions), fresh(Kind::sessions));
    }
}

TEST_F(OverviewTest, APageThatIsNotTheWholeListIsReadAgainWithTheRecordsItKnows) {
    hints(Kind::sessions, {entry("a", R"({"order":1})"), entry("b", R"({"order":2})"),
                           entry("c", R"({"order":3})")});
    // The limit of 2 caches "c" and "b" and leaves "a" outside the page.
    read(Kind::sessions, 2);
    auto statements = statementsOf([&](CoreConversationDatabase& d) {
        // With order 0 "c" falls behind "a", which the cached page does not hold, so sorting in
        // memory cannot give the right answer.
        const Entries change = {entry("c", R"({"order":0})")};
        overview::saveOverviewHints(d, kHost, Kind::sessions, change);
    });
    EXPECT_EQ(countIn(statements, kWindowQuery), 1u);
    // "b" was known; only "a", new to the window, has its record read.
    EXPECT_EQ(countIn(statements, "SELECT record FROM overview_rows"), 1u);
    EXPECT_EQ(keysOf(read(Kind::sessions, 2)), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(read(Kind::sessions, 2), fresh(Kind::sessions, 2));
}

TEST_F(OverviewTest, AttentionItemsKeepTheirPlaceAndNewOnesComeLast) {
    hints(Kind::attention, {entry("q1", "one"), entry("q2", "two")});
    read(Kind::attention);
    // "q1" is written after "q3" in the same call and still comes first, because rewriting a row
    // does not move it.
    hints(Kind::attention, {entry("q3", "three"), entry("q1", "one again")});
    const Entries expected = {entry("q1", "one again"), entry("q2", "two"), entry("q3", "three")};
    EXPECT_EQ(read(Kind::attention), expected);
    EXPECT_EQ(fresh(Kind::attention), expected);
}

TEST_F(OverviewTest, ScanPagesAreValidatedBeforeAnythingIsWritten) {
    const Entries one = {entry("k", "r")};
    // One entry more than a page may hold.
    Entries many;
    for (int i = 0; i < 129; ++i)
        many.push_back(entry("k" + std::to_string(i), "r"));
    // Each case breaks one rule of a page that would otherwise be accepted. The cursor's values
    // are the revision, `after` and `nextAfter`, where no `nextAfter` marks the last page.
    struct Case {
        const char* why;
        CoreOverviewPageCursor cursor;
        Entries entries;
    } cases[] = {
        {"revision 0", {0, 0, std::nullopt}, one},
        {"129 entries", {1, 0, std::nullopt}, many},
        {"a repeated key", {1, 0, std::nullopt}, {entry("k", "r"), entry("k", "s")}},
        {"an empty key", {1, 0, std::nullopt}, {entry("", "r")}},
        {"a 65-byte key", {1, 0, std::nullopt}, {entry(std::string(65, 'k'), "r")}},
        {"a 65,537-byte record", {1, 0, std::nullopt}, {entry("k", std::string(65'537, 'r'))}},
        {"nextAfter equal to after", {1, 10, 10}, one},
        {"nextAfter below after", {1, 10, 5}, one},
        {"an empty page that is not the last", {1, 0, 10}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectError<CoreDatabaseError>([&] { page(Kind::sessions, c.cursor, c.entries); },
                                       CoreDatabaseErrorCase::invalidValue);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM overview_rows"), 0u);
    // The scan table is checked too, since a refused page must not leave a scan that later pages
    // could continue.
    EXPECT_EQ(count("SELECT COUNT(*) FROM overview_scans"), 0u);
    // The bounds themselves pass.
    Entries most(many.begin(), many.begin() + 128);
    // This entry has the longest key and the largest record allowed. Adding it and then dropping
    // the first keeps the page at 128 entries, so all three bounds are tested at once.
    most.push_back(entry(std::string(64, 'k'), std::string(65'536, 'r')));
    most.erase(most.begin());
    EXPECT_TRUE(page(Kind::sessions, {1, 0, std::nullopt}, most));
}

TEST_F(OverviewTest, AScanLeavesExactlyItsRowsActive) {
    // Both rows start outside any scan. The scan below names "old" and leaves out "live".
    hints(Kind::attention, {entry("live", "x"), entry("old", "y")});
    EXPECT_TRUE(page(Kind::attention, {4, 0, 10}, {entry("a", "1"), entry("old", "y")}));
    // The page starts at 10, where the one before it ended; a scan continues only from that point.
    EXPECT_TRUE(page(Kind::attention, {4, 10, 20}, {entry("b", "2")}));
    // A live change between pages is not part of the scan.
    hints(Kind::attention, {entry("between", "z")});
    // Still active are "live", "old", "a", "b" and "between": rows the scan has not named stay
    // until its last page is saved.
    EXPECT_EQ(read(Kind::attention).size(), 5u);
    EXPECT_TRUE(page(Kind::attention, {4, 20, std::nullopt}, {entry("c", "3")}));
    // "old" keeps the place it had before the scan, ahead of the rows the scan added.
    EXPECT_EQ(keysOf(read(Kind::attention)), (std::vector<std::string>{"old", "a", "b", "c"}));
    // "live" and "between" are switched off, not deleted, which is why one of them can come back
    // below.
    EXPECT_EQ(count("SELECT COUNT(*) FROM overview_rows WHERE active=0"), 2u);
    auto scan = turn([](CoreConversationDatabase& d) {
        return overview::overviewScan(d, kHost, Kind::attention);
    });
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->revision, 4u);
    // No `nextAfter` in the saved scan means it is complete.
    EXPECT_EQ(scan->nextAfter, std::nullopt);
    // A row written again comes back.
    hints(Kind::attention, {entry("live", "x")});
    EXPECT_EQ(read(Kind::attention).size(), 5u);
    // A gap is refused.
    expectError<CoreDatabaseError>(
        [&] {
            // The saved scan has ended, so a page starting at 30 continues nothing.
            page(Kind::attention, {4, 30, std::nullopt}, {});
        },
        CoreDatabaseErrorCase::invalidValue);
}

TEST_F(OverviewTest, ARevalidationOfStoredRowsReturnsFalseAndWritesNothing) {
    const Entries first = {entry("a", R"({"order":1})"), entry("b", R"({"order":2})")};
    EXPECT_TRUE(page(Kind::sessions, {3, 0, std::nullopt}, first));
    const auto scan = turn([](CoreConversationDatabase& d) {
        return overview::overviewScan(d, kHost, Kind::sessions);
    });
    auto statements = statementsOf([&](CoreConversationDatabase& d) {
        // The same revision, cursor and records as the stored page, so there is nothing to write.
        EXPECT_FALSE(
            overview::saveOverviewPage(d, kHost, Kind::sessions, {3, 0, std::nullopt}, first));
    });
    // BEGIN IMMEDIATE takes SQLite's write lock, so its absence shows that the revalidation did
    // not have to wait for another writer.
    EXPECT_EQ(countIn(statements, "BEGIN IMMEDIATE"), 0u);
    EXPECT_EQ(turn([](CoreConversationDatabase& d) {
                  return overview::overviewScan(d, kHost, Kind::sessions);
              }),
              scan);
    // A revalidation with a changed record writes it under the same scan, and still is no
    // advance.
    EXPECT_FALSE(page(Kind::sessions, {3, 0, std::nullopt}, {entry("a", R"({"order":7})")}));
    // Order 7 puts "a" ahead of "b", which led with 2 before, so the new record was stored. "b"
    // was not in the page and is still active: a revalidation switches no rows off.
    EXPECT_EQ(keysOf(read(Kind::sessions)), (std::vector<std::string>{"a", "b"}));
}

TEST_F(OverviewTest, TheSnapshotCountsAShortFirstPageWithoutACountQuery) {
    hints(Kind::sessions, {entry("s1", "{}"), entry("s2", "{}")});
    hints(Kind::attention, {entry("q1", "x")});
    CoreOverviewHostSnapshot snapshot;
    auto statements = statementsOf([&](CoreConversationDatabase& d) {
        // The last two arguments are the offsets into the sessions and the attention items.
        snapshot = overview::overviewHostSnapshot(d, kHost, 0, 0);
    });
    // A page that starts at 0 and is not full already holds every row, so its length is the total.
    EXPECT_EQ(countIn(statements, "COUNT(*) FROM overview_rows"), 0u);
    EXPECT_EQ(snapshot.sessionCount, 2u);
    EXPECT_EQ(snapshot.attentionCount, 1u);
    // Offset 1 leaves one of the two sessions. Offset 5 is past the only attention item, so that
    // page is empty and its total cannot be taken from the page.
    auto later = turn(
        [](CoreConversationDatabase& d) { return overview::overviewHostSnapshot(d, kHost, 1, 5); });
    EXPECT_EQ(later.sessions.size(), 1u);
    EXPECT_EQ(later.sessionCount, 2u);
    EXPECT_TRUE(later.attention.empty());
    EXPECT_EQ(later.attentionCount, 1u);
}

TEST_F(OverviewTest, ReadAndHintArgumentsAreRefused) {
    const Entries tooMany(257, entry("k", "r"));
    // A limit has to lie between 1 and 256; this call and the next try the values just outside.
    expectError<CoreDatabaseError>([&] { read(Kind::sessions, 0); },
                                   CoreDatabaseErrorCase::invalidValue);
    expectError<CoreDatabaseError>([&] { read(Kind::sessions, 257); },
                                   CoreDatabaseErrorCase::invalidValue);
    // 2^63 is one more than SQLite's largest integer, so it could not be bound as an offset. The
    // limit of 1 is valid, which leaves the offset as the reason.
    expectError<CoreDatabaseError>([&] { read(Kind::attention, 1, std::uint64_t{1} << 63); },
                                   CoreDatabaseErrorCase::invalidValue);
    expectError<CoreDatabaseError>([&] { hints(Kind::attention, tooMany); },
                                   CoreDatabaseErrorCase::invalidValue);
    expectError<CoreDatabaseError>([&] { hints(Kind::attention, {entry("", "r")}); },
                                   CoreDatabaseErrorCase::invalidValue);
}

TEST_F(OverviewTest, LiveChangesThePageShowsOpenNoWriteTransaction) {
    const Entries shown = {entry("a", R"({"order":1})"), entry("b", R"({"order":2})")};
    hints(Kind::sessions, shown);
    // The page has to be cached, since the save compares its entries with what that page shows.
    read(Kind::sessions);
    auto again = statementsOf([&](CoreConversationDatabase& d) {
        overview::saveOverviewHints(d, host_, Kind::sessions, shown);
    });
    EXPECT_EQ(countIn(again, "BEGIN IMMEDIATE"), 0u);
    EXPECT_EQ(countIn(again, "INSERT INTO overview_rows"), 0u);
    auto added = statementsOf([&](CoreConversationDatabase& d) {
        // "a" is unchanged and "new" is not, so the save must filter entry by entry and not treat
        // the list as a whole.
        const Entries more = {entry("a", R"({"order":1})"), entry("new", R"({"order":3})")};
        overview::saveOverviewHints(d, host_, Kind::sessions, more);
    });
    EXPECT_EQ(countIn(added, "BEGIN IMMEDIATE"), 1u);
    EXPECT_EQ(countIn(added, "INSERT INTO overview_rows"), 1u) << "only the entry not shown";
}

TEST_F(OverviewTest, AfterAnotherConnectionsCommitEveryEntryIsWrittenAndThePageIsDropped) {
    const Entries shown = {entry("q1", "one"), entry("q2", "two")};
    hints(Kind::attention, shown);
    read(Kind::attention);
    auto other = open();
    // This commit makes the first connection's cached page out of date without that connection
    // having run anything.
    await(other->run([&](CoreConversationDatabase& d) {
        overview::saveOverviewHints(d, kHost, Kind::attention, Entries{entry("q3", "three")});
    }));
    auto written = statementsOf([&](CoreConversationDatabase& d) {
        overview::saveOverviewHints(d, host_, Kind::attention, shown);
    });
    EXPECT_EQ(countIn(written, "BEGIN IMMEDIATE"), 1u);
    // Both entries equal what the old page showed, but that page can no longer prove them stored,
    // so each is written.
    EXPECT_EQ(countIn(written, "INSERT INTO overview_rows"), 2u);
    auto served = statementsOf([&](CoreConversationDatabase& d) {
        overview::overviewEntries(d, host_, Kind::attention, 256, 0);
    });
    EXPECT_EQ(countIn(served, kWindowQuery), 1u) << "no cached page is left to serve";
    EXPECT_EQ(keysOf(read(Kind::attention)), (std::vector<std::string>{"q1", "q2", "q3"}));
}

TEST_F(OverviewTest, RefusedLiveChangesWriteNothing) {
    Entries tooMany;
    for (int i = 0; i < 257; ++i)
        tooMany.push_back(entry("k" + std::to_string(i), "r"));
    // The braces hold copies, so resizing `tooMany` after the loop does not affect the cases.
    for (const Entries& refused :
         {tooMany, Entries{entry(std::string(65, 'k'), "r")}, Entries{entry("", "r")},
          Entries{entry("k", std::string(65'537, 'r'))}}) {
        expectError<CoreDatabaseError>([&] { hints(Kind::sessions, refused); },
                                       CoreDatabaseErrorCase::invalidValue);
    }
    // The list of 257 held many valid entries, so the zero shows that a refused call stores none
    // of its entries.
    EXPECT_EQ(count("SELECT COUNT(*) FROM overview_rows"), 0u);
    tooMany.resize(255);
    // 255 small entries and this one, with the longest key and largest record, make exactly the
    // 256 allowed.
    tooMany.push_back(entry(std::string(64, 'k'), std::string(65'536, 'r')));
    hints(Kind::sessions, tooMany);
    EXPECT_EQ(count("SELECT COUNT(*) FROM overview_rows"), 256u);
}

TEST_F(OverviewTest, AnInactiveRowWrittenAgainIsActiveUnderTheScanThatConfirmedIt) {
    // A single page from 0 without `nextAfter` is a complete scan, so the row is confirmed by it.
    EXPECT_TRUE(page(Kind::attention, {2, 0, std::nullopt}, {entry("a", "1")}));
    const auto scan = turn([](CoreConversationDatabase& d) {
        return overview::overviewScan(d, kHost, Kind::attention);
    });
    ASSERT_TRUE(scan);
    // Only the flag is changed; the row keeps the id of the scan that confirmed it.
    exec("UPDATE overview_rows SET active=0");
    // A live change must switch the row on again without erasing that id, which the last check
    // looks for.
    hints(Kind::attention, {entry("a", "1")});
    EXPECT_EQ(count("SELECT COUNT(*) FROM overview_rows WHERE active=1"), 1u);
    // The column holds the id as text. The string is named so that it outlives the view passed to
    // the query.
    const std::string scanID = scan->id.string();
    EXPECT_TRUE(turn([&](CoreConversationDatabase& d) {
        return rows::exists(d.database(), "SELECT 1 FROM overview_rows WHERE scan=?",
                            {rows::blob(std::string_view(scanID))});
    }));
}

TEST_F(OverviewTest, RevalidationNeedsTheSavedScanItsVerdictAndRowsConfirmedByIt) {
    // Revision 3, starting at 0 and ending the scan: the same cursor as the page saved below.
    const CoreOverviewPageCursor again{3, 0, std::nullopt};
    auto revalidates = [&](const Entries& entries) {
        return turn([&](CoreConversationDatabase& d) {
            return overview::overviewPageAlreadyStored(d, host_, Kind::sessions, again, entries);
        });
    };
    // No saved scan: no row is read.
    auto none = statementsOf([&](CoreConversationDatabase& d) {
        EXPECT_FALSE(overview::overviewPageAlreadyStored(d, host_, Kind::sessions, again, {}));
    });
    EXPECT_EQ(countIn(none, kAnyRowRead), 0u);

    EXPECT_TRUE(page(Kind::sessions, {3, 0, std::nullopt}, {entry("a", "{}")}));
    // With the saved scan matching and no entries to compare, nothing contradicts the claim that
    // the page is stored.
    EXPECT_TRUE(revalidates({}));
    EXPECT_TRUE(revalidates({entry("a", "{}")}));
    EXPECT_FALSE(revalidates({entry("a", R"({"x":1})")})) << "another record";
    // A row written by a live change has no scan yet.
    hints(Kind::sessions, {entry("live", "{}")});
    // The record matches, but a live change wrote the row, so the scan has not confirmed it.
    EXPECT_FALSE(revalidates({entry("live", "{}")}));
    EXPECT_FALSE(revalidates({entry("missing", "{}")}));

    // Any verdict but a revalidation reads no row.
    auto newer = statementsOf([&](CoreConversationDatabase& d) {
        const Entries entries = {entry("a", "{}")};
        // Revision 4 is newer than the saved 3, so this is a new scan and not a revalidation,
        // whatever the rows hold.
        EXPECT_FALSE(overview::overviewPageAlreadyStored(d, host_, Kind::sessions,
                                                         {4, 0, std::nullopt}, entries));
    });
    EXPECT_EQ(countIn(newer, kAnyRowRead), 0u);

    // The values are pasted into the SQL as literals. 0 and 2 are readable but do not count as
    // active, so the answer is false; text and a negative number do not decode and are a storage
    // failure.
    struct Case {
        const char* active;
        std::optional<CoreDatabaseErrorCase> error;
    } cases[] = {{"0", std::nullopt},
                 {"2", std::nullopt},
                 {"'one'", CoreDatabaseErrorCase::storage},
                 {"-1", CoreDatabaseErrorCase::storage}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active);
        // `item` holds the key's bytes, and X'61' is "a", so the row written by the live change is
        // left alone.
        exec(std::string("UPDATE overview_rows SET active=") + c.active + " WHERE item=X'61'");
        if (c.error)
            expectError<CoreDatabaseError>([&] { revalidates({entry("a", "{}")}); }, *c.error);
        else
            EXPECT_FALSE(revalidates({entry("a", "{}")}));
    }
}

} // namespace
} // namespace pelko::storage::testing
