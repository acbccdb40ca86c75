// The receipt queries over a few hundred commands: every statement they run searches an index
// of receipt_index and of client_commands (none scans either table, since a client keeps every
// command it ever sent), and each returns what a plain filter of all the commands picks.

#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"

#include <algorithm>
#include <regex>
#include <set>
#include <sqlite3.h>

namespace pelko::storage::testing {
namespace {

using State = CoreCommand::State;

// One inserted command with the order its receipt is expected to report.
struct Stored {
    std::uint64_t order = 0;
    CorePendingCommand command;
};

class ReceiptIndexPlansTest : public DatabaseTest {
  protected:
    CoreIdentity hostA = identity(0xA1);
    CoreIdentity hostB = identity(0xB2);
    // The in-memory copy of client_commands from which expected results are computed, without
    // going through SQL.
    std::vector<Stored> stored;

    void SetUp() override {
        DatabaseTest::SetUp();
        const std::vector<std::string> operations{"session.message", "session.input",
                                                  "session.answer", "device.approve"};
        const std::vector<State> states{State::pending, State::dispatched, State::failed,
                                        State::partial, State::uncertain};
        turn([&](CoreConversationDatabase& d) {
            // One transaction holds all 300 inserts.
            d.writeTransaction([&] {
                for (std::uint64_t i = 0; i < 300; ++i) {
                    // Every third command goes to hostB: 200 for hostA and 100 for hostB. hostA
                    // therefore has more than one page of 128.
                    const auto& host = i % 3 == 2 ? hostB : hostA;
                    std::optional<CoreSessionTarget> at;
                    // Every seventh command has no target, so host queries must find commands that
                    // target queries never return.
                    if (i % 7 != 0)
                        at = CoreSessionTarget(host, identity(static_cast<std::uint8_t>(i % 3)),
                                               identity(static_cast<std::uint8_t>((i / 3) % 2)));
                    auto c = command(host, at, operations[i % operations.size()]);
                    // The state advances after each round of four operations, so all twenty pairs
                    // of operation and state occur. For i = 18 the operation is operations[2],
                    // "session.answer", and the state is states[4], uncertain.
                    c.lifecycle.state = states[(i / 4) % states.size()];
                    // A direct insert fills client_commands alone; the index is built afterwards
                    // by prepareReceiptIndex, once per host.
                    rows::execute(d.database(),
                                  "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
                                  {rows::blob(keys::command(c.id)), rows::blob(host.data()),
                                   rows::blob(keys::encode(c))});
                    // The table starts empty, so the rows are numbered from 1 in insertion order.
                    // These orders must match those the receipts report, because pages are
                    // compared whole. `c` is moved from here and must not be used afterwards.
                    stored.push_back(Stored{i + 1, std::move(c)});
                }
            });
        });
        await(receipts::prepareReceiptIndex(*db_, hostA));
        await(receipts::prepareReceiptIndex(*db_, hostB));
        // One open answer has been reviewed.
        const auto reviewed = std::find_if(stored.begin(), stored.end(), [](const Stored& s) {
            return s.command.operation == "session.answer" && s.command.target &&
                   s.command.lifecycle.state == State::uncertain;
        });
        // The first match is i = 18, on hostA with session and incarnation identity(0). Another
        // open answer on that target, i = 54 in state partial, stays unreviewed, so the target
        // still has a decision waiting.
        ASSERT_NE(reviewed, stored.end());
        exec("INSERT INTO reviewed_decisions(command,target,request,record) VALUES(?,?,?,?)",
             {rows::blob(keys::command(reviewed->command.id)),
              rows::blob(reviewed->command.target->data()), rows::blob(std::string_view("r")),
              rows::blob(std::string_view("{}"))});
        reviewedCommand = reviewed->command.id;
    }

    // The plan of `sql` as SQLite would run it, one line per step.
    std::vector<std::string> planOf(CoreConversationDatabase& d, const std::string& sql) {
        std::vector<std::string> lines;
        sqlite3_stmt* statement = nullptr;
        const std::string text = "EXPLAIN QUERY PLAN " + sql;
        // If preparing fails, `statement` stays null: the loop is skipped, finalizing null does
        // nothing, and the empty plan also fails the caller's check for a search.
        EXPECT_EQ(sqlite3_prepare_v2(d.database().handle(), text.c_str(), -1, &statement, nullptr),
                  SQLITE_OK)
            << sql;
        // Column 3 of an EXPLAIN QUERY PLAN row is its readable detail, such as "SEARCH i USING
        // ...".
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
        sqlite3_finalize(statement);
        return lines;
    }

    // Fails for a plan that reads all of receipt_index or client_commands.
    void expectSearches(CoreConversationDatabase& d, const std::string& sql) {
        // `i` and `c` are the aliases the queries give the two tables; a query with other aliases
        // would slip past this pattern. Scans of other tables are allowed.
        static const std::regex scan(R"(^SCAN (i|c|receipt_index|client_commands)\b)");
        static const std::regex search(R"(^SEARCH (i|receipt_index) USING)");
        bool searched = false;
        for (const auto& line : planOf(d, sql)) {
            EXPECT_FALSE(std::regex_search(line, scan)) << sql << "\n  " << line;
            // One search of receipt_index is enough, while the scan check applies to each line of
            // the plan.
            searched = searched || std::regex_search(line, search);
        }
        EXPECT_TRUE(searched) << sql;
    }

    // Runs `body` in a turn and checks the plan of every statement over receipt_index it ran.
    template <class Body> auto checkedTurn(Body body) {
        return turn([&](CoreConversationDatabase& d) {
            std::set<std::string> texts;
            // The callback gets `texts` as its context pointer and the running statement as its
            // third argument.
            sqlite3_trace_v2(
                d.database().handle(), SQLITE_TRACE_STMT,
                [](unsigned, void* context, void* statement, void*) {
                    // sqlite3_sql gives the text with its placeholders unfilled, so runs with
                    // different values collapse into one entry, and the text can be prepared again
                    // to explain it.
                    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))
                        static_cast<std::set<std::string>*>(context)->insert(sql);
                    return 0;
                },
                &texts);
            auto result = body(d);
            // Tracing must stop before the plans are read, or the EXPLAIN statements would be
            // added to the set being walked, and before `texts` goes out of scope while the
            // connection still points to it.
            sqlite3_trace_v2(d.database().handle(), 0, nullptr, nullptr);
            std::size_t checked = 0;
            for (const auto& sql : texts) {
                // Matched by exact text, alias included. Statements that do not read the index
                // this way are left unchecked.
                if (sql.find("FROM receipt_index i") == std::string::npos)
                    continue;
                expectSearches(d, sql);
                ++checked;
            }
            // Guards against a check that passes because no statement matched, for example after
            // the alias in the queries changes.
            EXPECT_GT(checked, 0u);
            return result;
        });
    }

    // The page a plain filter of every command gives.
    CoreReceiptPage expectedPage(const CoreReceiptQuery& query, const CoreReceiptCursor& cursor) {
        std::vector<CoreReceiptEntry> matching;
        // The query's own C++ predicate is the reference against which the SQL is measured.
        for (const auto& s : stored)
            if (query.matches(s.command))
                matching.push_back(CoreReceiptEntry{s.order, s.command});
        // Newest first, so the front of the window is its newest entry and the back its oldest.
        std::sort(matching.begin(), matching.end(),
                  [](const auto& a, const auto& b) { return a.order > b.order; });
        std::vector<CoreReceiptEntry> window;
        for (const auto& e : matching)
            if ((!cursor.before || e.order < *cursor.before) &&
                (!cursor.after || e.order > *cursor.after))
                window.push_back(e);
        // Paging towards newer entries keeps the 128 nearest the cursor, which are at the end.
        // With 200 entries after it, the first 72 are dropped.
        if (cursor.after && window.size() > 128)
            window.erase(window.begin(), window.end() - 128);
        // Otherwise the newest 128 are kept.
        if (window.size() > 128)
            window.resize(128);
        CoreReceiptPage page;
        page.entries = window;
        auto any = [&](auto predicate) {
            return std::any_of(matching.begin(), matching.end(), predicate);
        };
        // With nothing in the window there is no entry to compare with, so `hasNewer` just says
        // whether a cursor was given. A cursor before 1 ends up here, since orders start at 1.
        if (window.empty()) {
            page.hasNewer = cursor.before.has_value() || cursor.after.has_value();
            return page;
        }
        // Both flags look at all matches, not just the window. For hostA without a cursor, 128 of
        // 200 are shown, so `hasOlder` is true and `hasNewer` is false.
        page.hasOlder = any([&](const auto& e) { return e.order < window.back().order; });
        page.hasNewer = any([&](const auto& e) { return e.order > window.front().order; });
        return page;
    }

    Uuid reviewedCommand;
};

TEST_F(ReceiptIndexPlansTest, EveryQuerySearchesAnIndexAndFindsWhatAFilterFinds) {
    // This target belongs to the commands with i % 6 == 4 that have a target, such as i = 4 and i
    // = 10.
    const auto session = CoreSessionTarget(hostA, identity(1), identity(1));
    const std::vector<State> unresolved{State::pending, State::uncertain, State::partial};
    const std::vector<std::string> decisions{"session.answer", "session.approve", "session.deny"};
    const std::vector<std::string> input{"session.message", "session.input"};
    struct Case {
        const char* name;
        CoreReceiptQuery::Scope scope;
        std::vector<State> states;
        std::vector<std::string> operations;
    };
    // The cases combine three scopes with and without state and operation filters.
    // "device.invite", "session.approve" and "session.deny" are never stored, so lists naming them
    // must still find the operations that are.
    const std::vector<Case> cases = {
        {"host", CoreReceiptQuery::Scope::host(hostA), {}, {}},
        {"host, unresolved", CoreReceiptQuery::Scope::host(hostA), unresolved, {}},
        {"host, administration", CoreReceiptQuery::Scope::host(hostB), {}, {"device.approve"}},
        {"host, unresolved administration",
         CoreReceiptQuery::Scope::host(hostB),
         unresolved,
         {"device.approve", "device.invite"}},
        {"target", CoreReceiptQuery::Scope::target(session), {}, {}},
        {"target, unconfirmed input",
         CoreReceiptQuery::Scope::target(session),
         {State::pending, State::uncertain},
         input},
        {"target, unresolved", CoreReceiptQuery::Scope::target(session), unresolved, {}},
        {"target, decisions", CoreReceiptQuery::Scope::target(session), {}, decisions},
        {"session", CoreReceiptQuery::Scope::logicalSession(session), {}, {}},
        {"session, unresolved input", CoreReceiptQuery::Scope::logicalSession(session), unresolved,
         input},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreReceiptQuery query;
        query.scope = c.scope;
        query.states = c.states;
        query.operations = c.operations;
        const auto first = expectedPage(query, {});
        // The middle entry taken next, and the containsReceipt check after the loop, both need at
        // least one match.
        ASSERT_FALSE(first.entries.empty());
        const std::uint64_t middle = first.entries[first.entries.size() / 2].order;
        // Four positions: the newest page, older than the middle, newer than the middle, and
        // before order 1, where the page must be empty.
        for (const CoreReceiptCursor& cursor :
             {CoreReceiptCursor{}, CoreReceiptCursor{middle, std::nullopt},
              CoreReceiptCursor{std::nullopt, middle}, CoreReceiptCursor{1, std::nullopt}}) {
            SCOPED_TRACE(::testing::Message() << "before " << cursor.before.value_or(0) << " after "
                                              << cursor.after.value_or(0));
            auto page = checkedTurn([&](CoreConversationDatabase& d) {
                return receipts::receiptPage(d, query, cursor);
            });
            EXPECT_EQ(page, expectedPage(query, cursor));
        }
        EXPECT_TRUE(checkedTurn(
            [&](CoreConversationDatabase& d) { return receipts::containsReceipt(d, query); }));
    }

    // The unreviewed decision of a target: some open answers, one reviewed.
    for (std::uint8_t s = 0; s < 3; ++s) {
        // Six targets of hostA are tried. Open answers exist for (0, 0) and (1, 1) alone, so the
        // query has to say no as well as yes; identity(2) is used with hostB only.
        for (std::uint8_t incarnation = 0; incarnation < 2; ++incarnation) {
            const auto at = CoreSessionTarget(hostA, identity(s), identity(incarnation));
            const bool expected = std::any_of(stored.begin(), stored.end(), [&](const Stored& e) {
                const auto& c = e.command;
                // Skips the reviewed command, so a target whose only open decision had been
                // reviewed would expect false.
                return c.target == at && c.id != reviewedCommand &&
                       std::find(unresolved.begin(), unresolved.end(), c.lifecycle.state) !=
                           unresolved.end() &&
                       std::find(decisions.begin(), decisions.end(), c.operation) !=
                           decisions.end();
            });
            EXPECT_EQ(checkedTurn([&](CoreConversationDatabase& d) {
                          return d.readInScope(
                              [&] { return receipts::hasUnreviewedDecision(d, at); });
                      }),
                      expected);
        }
    }
}

// Statements run by the restore batch and the index's catch-up, explained as written.
TEST_F(ReceiptIndexPlansTest, JoinsThroughTheIndexSearchByCommand) {
    // The statements are explained, not run, so their parameters need no values and no rows are
    // compared.
    turn([&](CoreConversationDatabase& d) {
        for (const char* sql : {sql::submittedReceipts, sql::backlogRows}) {
            expectSearches(d, sql);
        }
        return 0;
    });
}

} // namespace
} // namespace pelko::storage::testing
