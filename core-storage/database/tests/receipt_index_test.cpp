/*
 * Drives the receipt index of the conversation database: how stored commands are caught up into
 * it, queried from it and kept current on later writes. Commands enter through reserveCommand,
 * which indexes them at once, or through plain SQL, which leaves them for indexReceiptBatch or
 * prepareReceiptIndex to pick up. Queries need a ready host, so a test that stores rows by SQL has
 * to finish the catch-up before it reads pages. Work on the database goes through turns, and the
 * expected ordinals rest on a fresh database whose first command gets ordinal 1.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core/json/json_writer.h"
#include "core/platform/strings_table.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>

namespace pelko::storage::testing {
namespace {

// Gives the tests two hosts and short ways to store unindexed commands, ask for readiness and read
// a page. The helpers run in a turn of their own, so none of them may be called from inside
// another turn's callback.
class ReceiptIndexTest : public DatabaseTest {
  protected:
    CoreIdentity hostA = identity(0xA1);
    CoreIdentity hostB = identity(0xB2);

    // Writes commands straight into client_commands, as an older version of the engine left
    // them: the triggers queue them, nothing indexes them.
    void storeBacklog(const std::vector<CorePendingCommand>& commands) {
        // All rows go in under one transaction together with the emptying of the queue, so no
        // later turn sees a half-stored backlog.
        turn([&](CoreConversationDatabase& d) {
            d.writeTransaction([&] {
                for (const auto& c : commands) {
                    rows::execute(d.database(),
                                  "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
                                  {rows::blob(keys::command(c.id)), rows::blob(c.host.data()),
                                   rows::blob(keys::encode(c))});
                }
                // The inserts above have just queued these commands. With the queue emptied, the
                // catch-up can find them only by scanning client_commands, which is the path the
                // backlog tests are after.
                rows::execute(d.database(), "DELETE FROM receipt_index_dirty");
            });
        });
    }

    // Readiness is held per host: one host can be caught up while another, with rows in the same
    // table, is not.
    bool ready(const CoreIdentity& host) {
        return turn(
            [&](CoreConversationDatabase& d) { return receipts::receiptIndexReady(d, host); });
    }

    // An empty cursor asks for the latest page. The cursor's first field is the bound before and
    // its second the bound after; both leave out the ordinal they name.
    CoreReceiptPage page(const CoreReceiptQuery& query, CoreReceiptCursor cursor = {}) {
        return turn(
            [&](CoreConversationDatabase& d) { return receipts::receiptPage(d, query, cursor); });
    }

    static CoreReceiptQuery scoped(CoreReceiptQuery::Scope scope) {
        CoreReceiptQuery query;
        query.scope = scope;
        return query;
    }
};

TEST_F(ReceiptIndexTest, FreshDatabaseIsReadyAfterTheFirstReservation) {
    EXPECT_FALSE(ready(hostA)) << "a host never seeded is not ready";
    auto c = command(hostA, target(0xA1, 1, 1), "session.message");
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
    EXPECT_TRUE(ready(hostA));
    // The host was seeded while client_commands held no rows, so the ceiling of its scan is 0 and
    // there is no backlog to walk. That is why one reservation is enough to make it ready.
    EXPECT_EQ(count("SELECT ceiling FROM receipt_index_progress"), 0u);
}

TEST_F(ReceiptIndexTest, BacklogOfTwoHostsIsCaughtUpInBoundedBatchesAndPaged) {
    std::vector<CorePendingCommand> backlog;
    for (int i = 0; i < 1000; ++i) {
        bool a = i % 2 == 0;
        auto host = a ? hostA : hostB;
        // Even numbers go to host A, so it gets sessions 0 and 2 with third ids 0, 2, 4 and 6.
        // Command 12, for instance, belongs to host A, session 0, third id 4. The counts checked
        // at the end follow from this pattern.
        std::uint8_t session = static_cast<std::uint8_t>(i % 4);
        auto at =
            CoreSessionTarget(host, identity(session), identity(static_cast<std::uint8_t>(i % 8)));
        backlog.push_back(command(host, at, i % 3 == 0 ? "session.input" : "session.message"));
    }
    storeBacklog(backlog);
    EXPECT_FALSE(ready(hostA));

    // Count the batches by running them one at a time, as prepareReceiptIndex does.
    int batches = 0;
    // Nothing seeds the host beforehand, so the first batch has to cope with a host that has no
    // progress row yet. A transaction for each batch commits its progress, which the next
    // readiness check then sees.
    while (!ready(hostA)) {
        turn([&](CoreConversationDatabase& d) {
            d.writeTransaction([&] { receipts::indexReceiptBatch(d, hostA); });
        });
        ++batches;
        // Ends the test if batches stop making progress, where the loop would otherwise run
        // forever.
        ASSERT_LT(batches, 100);
    }
    // Eight batches over 1000 scanned rows come to 125 rows a batch at most on average, which
    // shows that the work is split up and not done in one long transaction.
    EXPECT_GE(batches, 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index"), 500u) << "only host A is indexed";
    EXPECT_EQ(count("SELECT through FROM receipt_index_progress"), 1000u)
        << "the scan passed host B's rows as well";
    // Host A's scan went over host B's rows without indexing them, so host B still needs a scan of
    // its own.
    EXPECT_FALSE(ready(hostB));
    await(receipts::prepareReceiptIndex(*db_, hostB));
    EXPECT_TRUE(ready(hostB));

    // Paging by host walks every receipt once, highest first.
    std::vector<std::uint64_t> orders;
    CoreReceiptCursor cursor;
    // The 500 receipts come as pages of 128, 128, 128 and 116. A bound that let its own ordinal in
    // would repeat the last row of a page, and the total would pass 500.
    for (;;) {
        auto p = page(scoped(CoreReceiptQuery::Scope::host(hostA)), cursor);
        for (const auto& e : p.entries) {
            EXPECT_EQ(e.command.host, hostA);
            orders.push_back(e.order);
        }
        if (!p.hasOlder) {
            break;
        }
        // Entries run from highest to lowest, so the last one is the oldest seen and the bound for
        // the next page. This relies on a page with hasOlder set not being empty.
        cursor.before = p.entries.back().order;
    }
    ASSERT_EQ(orders.size(), 500u);
    EXPECT_TRUE(std::is_sorted(orders.rbegin(), orders.rend()));

    // By target, and by logical session across incarnations.
    auto exact = CoreSessionTarget(hostA, identity(0), identity(0));
    // The exact target takes the commands whose number divides by 8, 125 of 1000, which fit on one
    // page. The logical session ignores the third id and takes those that divide by 4, 250 in all,
    // so its first page stops at 128 with older ones left.
    auto byTarget = page(scoped(CoreReceiptQuery::Scope::target(exact)));
    for (const auto& e : byTarget.entries) {
        EXPECT_EQ(e.command.target, exact);
    }
    EXPECT_EQ(byTarget.entries.size(), 125u);
    auto bySession = page(scoped(CoreReceiptQuery::Scope::logicalSession(exact)));
    EXPECT_EQ(bySession.entries.size(), 128u);
    EXPECT_TRUE(bySession.hasOlder);
    for (const auto& e : bySession.entries) {
        EXPECT_EQ(e.command.target->session, identity(0));
    }
}

// A catch-up cancelled once a batch has run ends as cancelled, however Asio reports it at the
// next await. The order is made, not waited for: holds and a marker turn on the database say
// when each step has run.
TEST_F(ReceiptIndexTest, ACatchUpCancelledBetweenBatchesEndsCancelled) {
    std::vector<CorePendingCommand> backlog;
    for (int i = 0; i < 400; ++i)
        backlog.push_back(command(hostA, target(0xA1, 1, 1), "session.message"));
    storeBacklog(backlog);

    boost::asio::io_context io;
    std::atomic<bool> firstHeld{false}, secondHeld{false}, firstGone{false}, secondGone{false};
    std::atomic<bool> marked{false};
    // Occupies the database's turn until the test sets gone, so that turns queued meanwhile stay
    // in a known order. The turn has to run on a thread other than the one that drives io, since
    // it spins while the test goes on.
    auto holdUntil = [&](std::atomic<bool>& held, std::atomic<bool>& gone) {
        auto hold = [&held, &gone](CoreConversationDatabase&) {
            held = true;
            while (!gone)
                std::this_thread::yield();
        };
        boost::asio::co_spawn(io, db_->run(hold), boost::asio::detached);
    };
    // Gives up after five seconds and returns the flag's last value, so a step that does not
    // happen fails a check and does not hang in this wait.
    auto waitFor = [](const std::atomic<bool>& flag) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!flag && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        return flag.load();
    };

    // Stays empty until the catch-up completes, which keeps a completion handler that was never
    // called apart from one that ended with "ok".
    std::optional<std::string> outcome;
    boost::asio::cancellation_signal cancel;
    holdUntil(firstHeld, firstGone);
    // The slot ties the signal to this coroutine alone; the holds and the marker are spawned
    // without one and run on undisturbed.
    boost::asio::co_spawn(
        io, receipts::prepareReceiptIndex(*db_, hostA),
        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) {
            outcome = "ok";
            if (!error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (const Cancelled&) {
                outcome = "cancelled";
            } catch (...) {
                outcome = "other";
            }
        }));
    // Spawned after the catch-up so that its turn queues behind the readiness check. Once
    // secondHeld is set, that check has therefore run, while the first batch cannot start yet.
    holdUntil(secondHeld, secondGone);
    // The check whether the index is ready, then the second hold, queue behind the first.
    io.poll();
    ASSERT_TRUE(waitFor(firstHeld));
    firstGone = true;
    ASSERT_TRUE(waitFor(secondHeld));
    // The catch-up learns it is not ready and queues its first batch behind the second hold; a
    // marker turn queues behind the batch.
    io.restart();
    io.poll();
    auto mark = [&marked](CoreConversationDatabase&) { marked = true; };
    // Has to be spawned after the poll above, which queues the first batch. Spawned earlier, the
    // marker could run ahead of the batch and would prove nothing about it.
    boost::asio::co_spawn(io, db_->run(mark), boost::asio::detached);
    io.restart();
    io.poll();
    // Delivered from a handler of the catch-up's own loop while the batch's answer waits behind it.
    bool batchRan = false;
    boost::asio::post(io, [&] {
        // The hold is released only here, inside a handler. While this handler waits, the loop is
        // busy, so the catch-up cannot resume with the batch's answer before the signal is
        // emitted.
        secondGone = true;
        batchRan = waitFor(marked);
        // A coroutine started with co_spawn reacts by default to terminal cancellation only; a
        // partial or total signal would be filtered out and the catch-up would run to its end.
        cancel.emit(boost::asio::cancellation_type::terminal);
    });
    io.restart();
    io.run();
    EXPECT_TRUE(batchRan);
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_FALSE(ready(hostA)) << "no batch ran after the cancellation";
}

// A batch is bounded by bytes as well as by rows, yet it has to take at least one record however
// large. Otherwise a record above the bound would block the catch-up for good.
TEST_F(ReceiptIndexTest, OversizedDirtyRecordIsIndexedAloneInItsBatch) {
    std::vector<CorePendingCommand> big;
    for (int i = 0; i < 2; ++i) {
        big.push_back(command(hostA, std::nullopt, "host.rename"));
        big.back().executable = std::string(3 * 1024 * 1024, 'x');
    }
    turn([&](CoreConversationDatabase& d) {
        d.writeTransaction([&] {
            // Seeding before the inserts, while the table is empty, makes the two commands arrive
            // as changes in the dirty queue and not as backlog for the scan. storeBacklog would
            // empty that queue.
            receipts::seedReceiptIndex(d, hostA);
            for (const auto& c : big) {
                rows::execute(d.database(),
                              "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
                              {rows::blob(keys::command(c.id)), rows::blob(c.host.data()),
                               rows::blob(keys::encode(c))});
            }
        });
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index_dirty"), 2u);
    turn([&](CoreConversationDatabase& d) {
        d.writeTransaction([&] { receipts::indexReceiptBatch(d, hostA); });
    });
    // The first batch takes one 3 MiB record and leaves the other queued; the catch-up then
    // finishes it in a batch of its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index"), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index_dirty"), 1u);
    await(receipts::prepareReceiptIndex(*db_, hostA));
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index"), 2u);
}

// The words go by their key in the strings table; the English default stands without one.
TEST(ReceiptIndexErrorTest, DescriptionGoesByItsKey) {
    EXPECT_EQ(CoreReceiptIndexError().description(),
              "Saved receipts are still being indexed. No command was sent.");
    EXPECT_EQ(CoreReceiptIndexError().descriptionKey(), "g.912791d81c2e2e84c19e");
    // The table comes into force only after the default has been checked. The same call then gives
    // the table's words, so the lookup is not fixed at the first use.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.912791d81c2e2e84c19e", "still indexing");
    platform::ScopedStringsTable scope(table);
    EXPECT_EQ(CoreReceiptIndexError().description(), "still indexing");
}

TEST_F(ReceiptIndexTest, QueriesBeforeTheIndexIsReadyArePreparing) {
    storeBacklog({command(hostA, std::nullopt, "device.approve")});
    CoreReceiptQuery tooMany = scoped(CoreReceiptQuery::Scope::host(hostA));
    // One state listed seven times is refused even though it is a valid state. The query is
    // therefore wrong from the start, and the first error shows that readiness is checked before
    // the query's values: a host still preparing hides the invalid value.
    tooMany.states.assign(7, CoreCommand::State::pending);
    EXPECT_THROW(
        turn([&](CoreConversationDatabase& d) { return receipts::containsReceipt(d, tooMany); }),
        CoreReceiptIndexError);
    await(receipts::prepareReceiptIndex(*db_, hostA));
    expectError<CoreDatabaseError>(
        [&] {
            turn(
                [&](CoreConversationDatabase& d) { return receipts::containsReceipt(d, tooMany); });
        },
        CoreDatabaseErrorCase::invalidValue);
}

TEST_F(ReceiptIndexTest, PagesAfterABoundListHighestFirstAndTellWhatRemains) {
    auto at = target(0xA1, 1, 1);
    std::vector<CorePendingCommand> commands;
    for (int i = 0; i < 5; ++i) {
        commands.push_back(command(hostA, at, "session.message"));
        ASSERT_TRUE(turn([&](CoreConversationDatabase& d) {
            return commands::reserveCommand(d, commands.back());
        }));
    }
    auto query = scoped(CoreReceiptQuery::Scope::target(at));
    // Of ordinals 1 to 5, those above 2 are 5, 4 and 3. The two at or below the bound count as
    // older, and nothing is left above 5.
    auto newer = page(query, {std::nullopt, 2});
    ASSERT_EQ(newer.entries.size(), 3u);
    EXPECT_EQ(newer.entries.front().order, 5u);
    EXPECT_TRUE(newer.hasOlder);
    EXPECT_FALSE(newer.hasNewer);

    // No ordinal lies above 5, so the page is empty. An empty page over a scope that has receipts
    // tells hasNewer and not hasOlder, whichever bound emptied it; a scope without receipts tells
    // neither.
    auto empty = page(query, {std::nullopt, 5});
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_FALSE(empty.hasOlder);
    EXPECT_TRUE(empty.hasNewer);
    auto none = page(scoped(CoreReceiptQuery::Scope::target(target(0xA1, 7, 7))));
    EXPECT_FALSE(none.hasOlder);
    EXPECT_FALSE(none.hasNewer);

    expectError<CoreDatabaseError>(
        [&] {
            // A cursor takes one bound or the other; both at once are refused, even where ordinals
            // could lie between them.
            page(query, {1, 2});
        },
        CoreDatabaseErrorCase::invalidValue);
    expectError<CoreDatabaseError>(
        [&] {
            // SQLite integers are signed 64-bit, so 2^63 is the first ordinal that cannot be
            // bound. It is refused as a value and does not wrap to a negative number.
            page(query, {std::uint64_t(1) << 63, std::nullopt});
        },
        CoreDatabaseErrorCase::invalidValue);
}

TEST_F(ReceiptIndexTest, PagesAtTheirEdges) {
    // 130 commands: one more than a page and a bit, so every edge of the window shows.
    auto at = target(0xA1, 1, 1);
    std::vector<CorePendingCommand> commands;
    for (int i = 0; i < 130; ++i) {
        commands.push_back(command(hostA, at, "session.message"));
    }
    storeBacklog(commands);
    await(receipts::prepareReceiptIndex(*db_, hostA));
    auto query = scoped(CoreReceiptQuery::Scope::target(at));

    // A case gives a cursor and the page expected for it. For an empty page, first and last are 0
    // and are not compared.
    struct Case {
        const char* name;
        CoreReceiptCursor cursor;
        std::size_t size;
        std::uint64_t first; // highest ordinal of the page
        std::uint64_t last;  // lowest ordinal of the page
        bool hasOlder;
        bool hasNewer;
    };
    // A page holds 128 rows and there are 130. Without a bound it takes 130 down to 3 and leaves 2
    // and 1 for the next. After 0 it is filled from the oldest end, 1 to 128, but still listed
    // highest first, with 129 and 130 left as newer.
    const Case cases[] = {
        {"latest", {}, 128, 130, 3, true, false},
        {"before the oldest of the latest", {3, std::nullopt}, 2, 2, 1, false, true},
        {"before 2", {2, std::nullopt}, 1, 1, 1, false, true},
        {"before 1", {1, std::nullopt}, 0, 0, 0, false, true},
        {"before above every row", {1000, std::nullopt}, 128, 130, 3, true, false},
        {"after 0", {std::nullopt, 0}, 128, 128, 1, false, true},
        {"after the newest of the first", {std::nullopt, 128}, 2, 130, 129, true, false},
        {"after 129", {std::nullopt, 129}, 1, 130, 130, true, false},
        {"after 130", {std::nullopt, 130}, 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = page(query, c.cursor);
        ASSERT_EQ(p.entries.size(), c.size);
        if (c.size > 0) {
            EXPECT_EQ(p.entries.front().order, c.first);
            EXPECT_EQ(p.entries.back().order, c.last);
            for (std::size_t i = 1; i < p.entries.size(); ++i) {
                EXPECT_EQ(p.entries[i].order + 1, p.entries[i - 1].order) << "no row skipped";
            }
            // Ordinals start at 1 in the order of insertion, while the vector starts at 0. This
            // also shows that the page carries the stored command itself, not just its ordinal.
            EXPECT_EQ(p.entries.front().command, commands[c.first - 1]);
        }
        EXPECT_EQ(p.hasOlder, c.hasOlder);
        EXPECT_EQ(p.hasNewer, c.hasNewer);
    }
}

TEST_F(ReceiptIndexTest, PageStopsBeforeTheRecordThatWouldPassTheByteBound) {
    // Three records of 600 KiB: two together pass 1 MiB, so each page holds one.
    auto at = target(0xA1, 1, 1);
    std::vector<CorePendingCommand> big;
    for (int i = 0; i < 3; ++i) {
        big.push_back(command(hostA, at, "session.message"));
        big.back().executable = std::string(600 * 1024, 'x');
    }
    storeBacklog(big);
    await(receipts::prepareReceiptIndex(*db_, hostA));
    auto query = scoped(CoreReceiptQuery::Scope::target(at));
    std::vector<std::uint64_t> seen;
    CoreReceiptCursor cursor;
    // Three rounds are expected. The limit of five ends the loop if the cursor stops moving, and
    // the comparison of seen then fails.
    for (int pages = 0; pages < 5; ++pages) {
        auto p = page(query, cursor);
        ASSERT_EQ(p.entries.size(), 1u);
        seen.push_back(p.entries[0].order);
        EXPECT_EQ(p.entries[0].command, big[p.entries[0].order - 1]);
        if (!p.hasOlder) {
            break;
        }
        cursor.before = p.entries.back().order;
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{3, 2, 1}));
    // The byte bound cuts at the far end from where the page starts. An after page keeps the
    // oldest record and drops newer ones; keeping ordinal 3 here would make a reader who moves
    // forward skip 1 and 2.
    auto forward = page(query, {std::nullopt, 0});
    ASSERT_EQ(forward.entries.size(), 1u);
    EXPECT_EQ(forward.entries[0].order, 1u) << "an after page starts at the oldest";
    EXPECT_TRUE(forward.hasNewer);
}

// An answer, approval or denial is open while its state is pending, partial or uncertain. A
// message in an open state is no decision, and a dispatched or failed answer is no longer open.
TEST_F(ReceiptIndexTest, UnreviewedDecisionsAreOpenAnswersWithoutAReviewedRow) {
    struct Case {
        const char* name;
        const char* operation;
        CoreCommand::State state;
        bool reviewed;
        bool expected;
    };
    const Case cases[] = {
        {"open answer", "session.answer", CoreCommand::State::uncertain, false, true},
        {"pending approval", "session.approve", CoreCommand::State::pending, false, true},
        {"partial denial", "session.deny", CoreCommand::State::partial, false, true},
        {"reviewed answer", "session.answer", CoreCommand::State::uncertain, true, false},
        {"dispatched answer", "session.answer", CoreCommand::State::dispatched, false, false},
        {"failed answer", "session.answer", CoreCommand::State::failed, false, false},
        {"open message", "session.message", CoreCommand::State::uncertain, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database and one target, so rows left from the case before would
        // answer for the next one.
        exec("DELETE FROM client_commands");
        exec("DELETE FROM receipt_index");
        exec("DELETE FROM reviewed_decisions");
        auto at = target(0xA1, 1, 1);
        auto stored = command(hostA, at, c.operation);
        stored.lifecycle.state = c.state;
        turn([&](CoreConversationDatabase& d) {
            d.writeTransaction([&] {
                rows::execute(d.database(),
                              "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
                              {rows::blob(keys::command(stored.id)), rows::blob(hostA.data()),
                               rows::blob(keys::encode(stored))});
                // One batch is enough for a single command and leaves the host ready;
                // hasUnreviewedDecision throws CoreReceiptIndexError for a host that is not.
                receipts::indexReceiptBatch(d, hostA);
            });
        });
        // The review is added after indexing and no batch follows, so the answer must come from
        // reviewed_decisions at the time of the query. A reviewed flag copied into the index would
        // be stale here.
        if (c.reviewed) {
            exec("INSERT INTO reviewed_decisions(command,target,request,record) VALUES(?,?,?,?)",
                 {rows::blob(keys::command(stored.id)), rows::blob(at.data()),
                  rows::blob(std::string_view("r")), rows::blob(std::string_view("{}"))});
        }
        EXPECT_EQ(turn([&](CoreConversationDatabase& d) {
                      return d.readInScope([&] { return receipts::hasUnreviewedDecision(d, at); });
                  }),
                  c.expected);
        EXPECT_FALSE(turn([&](CoreConversationDatabase& d) {
            return d.readInScope(
                [&] { return receipts::hasUnreviewedDecision(d, target(0xA1, 1, 2)); });
        })) << "another incarnation has none";
    }
}

TEST_F(ReceiptIndexTest, CommandWithoutTargetIsFoundOnlyByHost) {
    auto c = command(hostA, std::nullopt, "device.approve");
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
    EXPECT_EQ(page(scoped(CoreReceiptQuery::Scope::host(hostA))).entries.size(), 1u);
    // A command without a target is indexed with empty target columns. A query for a session
    // numbered 0 must not take that absence for a match.
    EXPECT_TRUE(
        page(scoped(CoreReceiptQuery::Scope::logicalSession(target(0xA1, 0, 0)))).entries.empty());
}

TEST_F(ReceiptIndexTest, ChangedRowIsQueuedAndTheHostWaitsForABatch) {
    auto c = command(hostA, target(0xA1, 1, 1), "session.answer");
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
    auto changed = c;
    changed.lifecycle = CoreCommand(CoreCommand::State::pending, 0, 10);
    // Going round saveCommand leaves the change to the triggers, which queue the command. One
    // queued command is enough to make its host not ready.
    exec("UPDATE client_commands SET record=? WHERE id=?",
         {rows::blob(keys::encode(changed)), rows::blob(keys::command(c.id))});
    EXPECT_FALSE(ready(hostA));
    // The query throws and does not answer from the index while a change waits. A plain false
    // could let a caller overlook an open decision.
    EXPECT_THROW(turn([&](CoreConversationDatabase& d) {
                     return d.readInScope(
                         [&] { return receipts::hasUnreviewedDecision(d, *c.target); });
                 }),
                 CoreReceiptIndexError);
    await(receipts::prepareReceiptIndex(*db_, hostA));
    EXPECT_TRUE(turn([&](CoreConversationDatabase& d) {
        return d.readInScope([&] { return receipts::hasUnreviewedDecision(d, *c.target); });
    }));
}

// The index row of a command as the full index write makes it: (ordinal, host, target, logical
// target, operation, state), the ordinal read from the command's row.
struct IndexRow {
    std::uint64_t ordinal = 0;
    Bytes host, target, logical, operation;
    std::uint64_t state = 0;
    bool operator==(const IndexRow&) const = default;
};

// Sets the index row as stored beside the row worked out from the command, so that a shortcut
// taken by a write can be held against a full one.
class ClientWriteIndexTest : public ReceiptIndexTest {
  protected:
    // An empty result means that the command has no index row, as happens after a write that only
    // queued it.
    std::optional<IndexRow> indexRow(const CorePendingCommand& c) {
        return turn([&](CoreConversationDatabase& d) -> std::optional<IndexRow> {
            rows::Query q(d.database(),
                          "SELECT ordinal,host,target,logical_target,operation,state FROM "
                          "receipt_index WHERE command=?",
                          {rows::blob(keys::command(c.id))});
            if (!q.next())
                return std::nullopt;
            return IndexRow{q.u64(0), q.bytes(1), q.bytes(2), q.bytes(3), q.bytes(4), q.u64(5)};
        });
    }

    IndexRow expectedRow(const CorePendingCommand& c) {
        return turn([&](CoreConversationDatabase& d) {
            IndexRow row;
            // The ordinal is the rowid in client_commands, which is why pages follow the order of
            // insertion. The command must already be stored, since value() throws when no row is
            // found.
            row.ordinal =
                rows::optionalU64(d.database(), "SELECT rowid FROM client_commands WHERE id=?",
                                  {rows::blob(keys::command(c.id))})
                    .value();
            row.host = keys::identity(c.host);
            row.target = c.target ? keys::target(*c.target) : Bytes{};
            row.logical = c.target ? keys::session(*c.target) : Bytes{};
            row.operation = Bytes(c.operation.begin(), c.operation.end());
            // The index keeps the state as the enum's number, so renumbering CoreCommand::State
            // would change what rows already stored mean.
            row.state = static_cast<std::uint64_t>(c.lifecycle.state);
            return row;
        });
    }

    void save(const CorePendingCommand& c, bool advisory) {
        turn([&](CoreConversationDatabase& d) { commands::saveCommand(d, c, advisory); });
    }
};

// The client's own writes index the command in their transaction and leave the triggers'
// queueing out: after each, the index row is what a full index write makes and nothing waits.
TEST_F(ClientWriteIndexTest, OwnWritesKeepTheIndexRowCurrentAndQueueNothing) {
    auto c = command(hostA, std::nullopt, "session.start", 10);
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
    EXPECT_EQ(indexRow(c), expectedRow(c));
    struct Step {
        const char* what;
        std::optional<CoreSessionTarget> target;
        CoreCommand::State state;
        std::uint64_t written;
        bool advisory;
    };
    const auto at = target(0xA1, 4, 5);
    // The steps build on one another, since c keeps the changes. The first fills target columns
    // that were empty, the second moves from 4 to 6 written and leaves the index row as it was,
    // and the third changes the state column. Both values of advisory must leave the row current
    // and the queue empty.
    for (const Step& step : {
             Step{"the reply names the target", at, CoreCommand::State::uncertain, 4, true},
             Step{"only the written count moves", at, CoreCommand::State::uncertain, 6, true},
             Step{"the state moves", at, CoreCommand::State::dispatched, 10, false},
         }) {
        SCOPED_TRACE(step.what);
        c.target = step.target;
        c.lifecycle = CoreCommand(step.state, step.written, 10);
        save(c, step.advisory);
        EXPECT_EQ(indexRow(c), expectedRow(c));
        EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index_dirty"), 0u);
        EXPECT_TRUE(ready(hostA));
    }
}

// The same statement texts written by anyone else on the same connection still go through the
// triggers in full, and a save that finds its index row gone indexes the command afresh.
TEST_F(ClientWriteIndexTest, OtherWritesAreStillQueuedAndASaveReindexesThem) {
    auto c = command(hostA, target(0xA1, 1, 1), "session.answer");
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
    auto other = command(hostA, target(0xA1, 2, 2), "session.answer");
    exec("INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
         {rows::blob(keys::command(other.id)), rows::blob(keys::identity(hostA)),
          rows::blob(keys::encode(other))});
    c.lifecycle = CoreCommand(CoreCommand::State::pending, 0, 10);
    exec("INSERT INTO client_commands(id,host,record) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET "
         "record=excluded.record",
         {rows::blob(keys::command(c.id)), rows::blob(keys::identity(hostA)),
          rows::blob(keys::encode(c))});
    // Both the insert and the upsert are queued, and the upsert also takes away the index row that
    // the reservation had made for c.
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index_dirty"), 2u);
    EXPECT_FALSE(indexRow(c).has_value());
    EXPECT_FALSE(ready(hostA));

    c.lifecycle = CoreCommand(CoreCommand::State::dispatched, 10, 10);
    save(c, true);
    EXPECT_EQ(indexRow(c), expectedRow(c));
    // The save takes its own command off the queue, from two entries to one, but does not touch
    // the other. An index write that skipped this would leave c to be indexed again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index_dirty"), 1u) << "the other command waits";
    await(receipts::prepareReceiptIndex(*db_, hostA));
    EXPECT_EQ(indexRow(other), expectedRow(other));
}

TEST_F(ReceiptIndexTest, PagedRecordThatDoesNotMatchItsRowIsRefused) {
    auto c = command(hostA, target(0xA1, 1, 1), "session.message");
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
    auto other = c;
    other.id = Uuid::random();
    // The record now names another command; index the row again so the host is ready.
    exec("UPDATE client_commands SET record=? WHERE id=?",
         {rows::blob(keys::encode(other)), rows::blob(keys::command(c.id))});
    // A queued change would keep the host from being ready, and the page would not get as far as
    // comparing the record with its row.
    exec("DELETE FROM receipt_index_dirty");
    exec("INSERT INTO receipt_index(command,ordinal,host,target,logical_target,operation,state) "
         "VALUES(?,1,?,?,?,?,5)",
         {rows::blob(keys::command(c.id)), rows::blob(hostA.data()), rows::blob(c.target->data()),
          rows::blob(c.target->session.data()), rows::blob(std::string_view("session.message"))});
    // The index row leads to the stored row of c, whose record carries another id. The page must
    // fail as a whole and not hand out a command under the wrong identity.
    expectError<CoreDatabaseError>([&] { page(scoped(CoreReceiptQuery::Scope::host(hostA))); },
                                   CoreDatabaseErrorCase::identityMismatch);
}

} // namespace
} // namespace pelko::storage::testing
