/*
 * Checks how a session's stored state is read back after a restart: draft, receipts, unconfirmed
 * texts, attachments and decisions in one batch, and the submitted receipts by themselves.
 * Commands are normally reserved through the real operation, which also gives them their place in
 * the receipt order, while the other rows are inserted with plain SQL so that a test controls
 * exactly what is stored. The tests then await the restore operations and compare the result with
 * the commands they kept. Receipt pages list the newest command first, submitted receipts the
 * oldest first.
 */
#include "core-storage/assets/asset_records.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/restore/restore_operations.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

namespace pelko::storage::testing {
namespace {

class RestoreBatchTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);

    // Reserves a new command on the fixture's host and returns it as built, so tests can compare
    // it with what restore decodes. The expectation inside guards the setup: a reservation that
    // found an existing command would return false.
    CorePendingCommand reserved(std::string operation, std::optional<CoreSessionTarget> where) {
        auto c = command(at.host, where, std::move(operation));
        EXPECT_TRUE(
            turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
        return c;
    }
};

TEST_F(RestoreBatchTest, ReadsEverythingOfTheSessionInOneSnapshot) {
    auto message = reserved("session.message", at);
    auto answer = reserved("session.answer", at);
    // Belongs to another session of the same host. The receipt page below must hold two entries,
    // not three.
    reserved("session.message", target(1, 7, 7));
    // The draft and the review hold are keyed by the session part alone, while submitted drafts,
    // assets and decisions use the full target. Mixing up the two keys would make the rows
    // invisible to the read.
    Bytes session = at.session.data();
    exec("INSERT INTO logical_drafts(target,text,revision) VALUES(?,?,?)",
         {rows::blob(session), rows::blob(std::string_view("draft text")),
          rows::blob(std::string_view("REV-2"))});
    // The submitted text carries the older REV-1 while the draft is at REV-2, so the batch has to
    // keep sent text and current draft apart.
    exec("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
         {rows::blob(keys::command(message.id)), rows::blob(at.data()),
          rows::blob(std::string_view("REV-1")), rows::blob(std::string_view("sent text"))});
    // The hold makes the batch ask for a draft review, and it also brings the answer command into
    // the submitted receipts although that command has no submitted draft.
    exec("INSERT INTO draft_review_holds(command,target) VALUES(?,?)",
         {rows::blob(keys::command(answer.id)), rows::blob(session)});

    const CoreAssetRecord asset =
        CoreAssetRecord::hostImport(identity(0x55), at, "/srv/plan.txt", message.id);
    exec("INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
         {rows::blob(at.data()), rows::blob(asset.assetID.data()), rows::blob(asset.encode())});

    CoreReviewedDecision decision;
    // The decision shares its ID with the reserved answer command. That is what lets the batch
    // pair the review with its receipt.
    decision.id = answer.id;
    decision.target = at;
    decision.requestID = "req-1";
    decision.provider = "claude";
    decision.requestKind = "question";
    decision.action = CoreReviewedDecision::Action::answer;
    decision.input = toBytes(R"({"questions":[{"id":"q"}]})");
    decision.answers = {{"q", "yes", std::nullopt}};
    decision.sequence = 4;
    exec("INSERT INTO reviewed_decisions(command,target,request,record) VALUES(?,?,?,?)",
         {rows::blob(keys::command(answer.id)), rows::blob(at.data()),
          rows::blob(std::string_view("req-1")), rows::blob(decision.encode())});

    auto batch = await(restore::restoreBatch(*db_, at, {}, std::nullopt));
    EXPECT_EQ(batch.draft.text, "draft text");
    EXPECT_EQ(toString(batch.draft.previous), "REV-2");
    ASSERT_EQ(batch.submittedReceipts.size(), 2u) << "the submitted and the held command";
    // The message was reserved first, so it leads the submitted receipts, while the receipt page
    // starts with the newer answer.
    EXPECT_EQ(batch.submittedReceipts[0].command, message);
    EXPECT_TRUE(batch.hasUnconfirmedInput);
    ASSERT_EQ(batch.receiptPage.entries.size(), 2u);
    EXPECT_EQ(batch.receiptPage.entries[0].command, answer);
    EXPECT_EQ(batch.unconfirmedTexts.at(message.id), "sent text");
    // Texts come from submitted drafts. The held answer has none, so it adds no entry.
    EXPECT_EQ(batch.unconfirmedTexts.size(), 1u);
    EXPECT_TRUE(batch.requiresDraftReview);
    ASSERT_EQ(batch.attachments.size(), 1u);
    EXPECT_EQ(batch.attachments[0], asset);
    ASSERT_EQ(batch.decisionPage.records.size(), 1u);
    EXPECT_EQ(batch.decisionPage.records[0].review, decision);
    EXPECT_EQ(batch.decisionPage.records[0].receipt, answer);
}

TEST_F(RestoreBatchTest, CatchesTheReceiptIndexUpFirst) {
    auto c = command(at.host, at, "session.input");
    // Writes the command row directly, bypassing reserveCommand, so the receipt index does not
    // know about it yet.
    exec(
        "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
        {rows::blob(keys::command(c.id)), rows::blob(at.host.data()), rows::blob(keys::encode(c))});
    // Read on its own, the list refuses with "preparing" instead of returning a result that lacks
    // the command. The batch brings the index up to date itself and then finds it.
    expectError<CoreReceiptIndexError>([&] { await(restore::submittedReceipts(*db_, at, 0)); },
                                       CoreReceiptIndexErrorCase::preparing);
    auto batch = await(restore::restoreBatch(*db_, at, {}, std::nullopt));
    EXPECT_TRUE(batch.hasUnconfirmedInput);
    EXPECT_EQ(batch.receiptPage.entries.size(), 1u);
}

TEST_F(RestoreBatchTest, SubmittedReceiptsRefuseBadBoundsAndForeignTargets) {
    auto c = reserved("session.message", at);
    // 2^63 is one more than the largest integer SQLite can store, so the bound is refused rather
    // than wrapped to a negative number.
    expectError<CoreDatabaseError>(
        [&] { await(restore::submittedReceipts(*db_, at, std::uint64_t(1) << 63)); },
        CoreDatabaseErrorCase::invalidValue);
    // A held command of another session of the same draft target.
    auto other = reserved("session.message", target(1, 2, 9));
    // The row claims the fixture's target, but the command it names was reserved for another one.
    // The read compares the two and fails as a whole; it does not skip the row.
    exec("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
         {rows::blob(keys::command(other.id)), rows::blob(at.data()),
          rows::blob(std::string_view("R")), rows::blob(std::string_view("t"))});
    expectError<CoreDatabaseError>([&] { await(restore::submittedReceipts(*db_, at, 0)); },
                                   CoreDatabaseErrorCase::identityMismatch);
    (void)c;
}

TEST_F(RestoreBatchTest, HonoursTheCallersBoundsAndLeavesACertifiedRevisionAndNoScope) {
    std::vector<CorePendingCommand> messages;
    for (int i = 0; i < 3; ++i) {
        messages.push_back(reserved("session.message", at));
        exec("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
             {rows::blob(keys::command(messages.back().id)), rows::blob(at.data()),
              rows::blob(std::string_view("R")), rows::blob(std::to_string(i))});
    }
    // The cursor 3 is exclusive. Of orders 1 to 3 the page holds 2 and 1, newest first, so there
    // is something newer but nothing older.
    auto batch = await(restore::restoreBatch(*db_, at, {3, std::nullopt}, 1));
    turn([&](CoreConversationDatabase& d) {
        // The batch leaves the connection certified at its current data version and with no scope
        // open, so the next operation can begin its own.
        EXPECT_EQ(d.database().certifiedRevision(), d.database().dataVersion());
        EXPECT_FALSE(d.metadataScope().has_value());
    });
    ASSERT_EQ(batch.receiptPage.entries.size(), 2u);
    EXPECT_EQ(batch.receiptPage.entries[0].order, 2u);
    EXPECT_FALSE(batch.receiptPage.hasOlder);
    EXPECT_TRUE(batch.receiptPage.hasNewer);
    EXPECT_EQ(batch.unconfirmedTexts.size(), 2u) << "texts only of the commands on the page";
    EXPECT_EQ(batch.unconfirmedTexts.at(messages[0].id), "0");
    EXPECT_EQ(batch.unconfirmedTexts.at(messages[1].id), "1");
    EXPECT_EQ(batch.submittedReceipts.size(), 3u) << "submitted receipts ignore the page cursor";
    EXPECT_TRUE(batch.decisionPage.records.empty());
    EXPECT_FALSE(batch.requiresDraftReview);
    EXPECT_TRUE(batch.draft.text.empty()) << "a session without a draft reads an empty one";
}

TEST_F(RestoreBatchTest, SubmittedReceiptsAreAscendingAfterTheBoundAndStopAtTheByteBound) {
    std::vector<CorePendingCommand> sent;
    for (int i = 0; i < 3; ++i) {
        auto c = command(at.host, at, "session.message");
        // 600 KiB is 614400 bytes, so one record fits under 1048576 but two make 1228800.
        c.executable = std::string(600 * 1024, 'x'); // two records pass 1 MiB together
        EXPECT_TRUE(
            turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
        exec("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
             {rows::blob(keys::command(c.id)), rows::blob(at.data()),
              rows::blob(std::string_view("R")), rows::blob(std::string_view("t"))});
        sent.push_back(c);
    }
    struct Case {
        std::uint64_t after;
        std::vector<std::uint64_t> orders;
    };
    // Each call therefore yields one entry, and passing its order as the next bound walks the
    // list: 0 gives 1, 1 gives 2, 2 gives 3, and 3 gives an empty list.
    for (const Case& c : {Case{0, {1}}, Case{1, {2}}, Case{2, {3}}, Case{3, {}}}) {
        SCOPED_TRACE(c.after);
        auto entries = await(restore::submittedReceipts(*db_, at, c.after));
        std::vector<std::uint64_t> orders;
        for (const auto& e : entries) {
            orders.push_back(e.order);
            // Orders start at 1 and follow the reservations, hence the shift by one into the
            // vector.
            EXPECT_EQ(e.command, sent[e.order - 1]);
        }
        EXPECT_EQ(orders, c.orders);
    }
    // Small records all fit, oldest first.
    exec("DELETE FROM submitted_drafts");
    // Deleting the submitted drafts leaves the three large commands in place, so these get orders
    // 4, 5 and 6. With 4 as the bound, 5 and 6 remain.
    for (int i = 0; i < 3; ++i) {
        auto c = reserved("session.input", at);
        exec("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
             {rows::blob(keys::command(c.id)), rows::blob(at.data()),
              rows::blob(std::string_view("R")), rows::blob(std::string_view("t"))});
    }
    auto entries = await(restore::submittedReceipts(*db_, at, 4));
    ASSERT_EQ(entries.size(), 2u) << "after is exclusive";
    EXPECT_EQ(entries[0].order, 5u);
    EXPECT_EQ(entries[1].order, 6u);
}

TEST_F(RestoreBatchTest, CancelledTaskStops) {
    boost::asio::io_context io;
    boost::asio::cancellation_signal signal;
    // The coroutine cannot start before io.run(), so the signal is emitted while no work has been
    // done. use_future stores the exception, which is why it appears at get() and not out of
    // run().
    auto future = boost::asio::co_spawn(
        io, restore::restoreBatch(*db_, at, {}, std::nullopt),
        boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
    signal.emit(boost::asio::cancellation_type::all);
    io.run();
    EXPECT_THROW(future.get(), Cancelled);
}

} // namespace
} // namespace pelko::storage::testing
