/*
 * Checks how stored commands become the receipts on view, how sent drafts are settled, how an
 * action or a check words its outcome and how the receipts are paged. The helpers write commands
 * and drafts straight to the database, so the controller knows nothing of them until a refresh
 * reads them, whether called directly or made by an action, a check or a page change. What the
 * host knows of a command comes from the fake "command.receipt" answer. One action runs at a time:
 * while it is in flight, further actions and page changes do nothing.
 */
#include "core-client/session_controller/core_closing_drafts.h"
#include "core-client/session_controller/tests/controller_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/restore/restore_operations.h"
#include "core/async/one_shot.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using State = CoreCommand::State;

// The apostrophes are U+2019. The tests compare the whole text, so a plain ASCII apostrophe would
// not match.
const std::string kNote =
    "What\u2019s saved on this device for this conversation couldn\u2019t be read.";

class SessionReceiptsTest : public ControllerFixture {
  protected:
    // Runs the body as one piece of database work and hands back its result. The body is captured
    // by reference, which holds because run() returns only after the work is done.
    template <class Body> auto turn(Body body) {
        return run([&] { return database_->run(body); });
    }
    // A stored command of the followed session in `state`.
    CorePendingCommand stored(State state, std::string operation = "session.message") {
        auto c = storage::testing::command(kFollowed.host, kFollowed, std::move(operation));
        // Reserving comes first because it creates the stored command; moveTo() then saves over it
        // with the wanted state.
        EXPECT_TRUE(turn([&](storage::CoreConversationDatabase& d) {
            return storage::commands::reserveCommand(d, c);
        }));
        moveTo(c, state);
        return c;
    }
    void moveTo(CorePendingCommand& c, State state) {
        c.lifecycle.state = state;
        // Keeps the byte count in step with the state: the whole total when dispatched, 3 when
        // partial and otherwise 0. The partial row of the check test reports the same 3.
        c.lifecycle.written = state == State::dispatched ? c.lifecycle.total
                              : state == State::partial  ? 3
                                                         : 0;
        turn([&](storage::CoreConversationDatabase& d) {
            storage::commands::saveCommand(d, c, false);
        });
    }
    // A draft typed and sent with a command now in `state`.
    CorePendingCommand sentDraft(const std::string& text, State state) {
        // Built on the draft now stored, so repeated calls form a chain in which each draft
        // succeeds the one before.
        const Snapshot typed = storedDraft().successor(text);
        EXPECT_TRUE(turn([&](storage::CoreConversationDatabase& d) {
            return storage::drafts::saveDraft(d, typed, kFollowed);
        }));
        // The draft is claimed while its command is still uncertain and the final state is set
        // afterwards. A dispatched command is thus stored with a draft already tied to it, which
        // is what a refresh has to settle.
        auto c = stored(State::uncertain);
        turn([&](storage::CoreConversationDatabase& d) {
            storage::drafts::claimDraft(d, c.id, kFollowed, typed);
        });
        moveTo(c, state);
        return c;
    }
    std::size_t awaitingSettlement() {
        // Reads from the beginning and gets one page at most, so the size stops at 128 however
        // many are waiting. A size of 0 does mean that none are left.
        return turn([](storage::CoreConversationDatabase& d) {
                   return storage::restore::readSubmittedReceipts(d, kFollowed, 0);
               })
            .size();
    }
    void refresh() {
        run([&] { return controller_->refreshReceipts(); });
    }
    bool perform(Controller::Action operation) {
        return run([&] { return controller_->performAction(std::move(operation)); });
    }
    // Makes every read of the receipt index fail.
    void breakReceiptIndex() {
        // Nothing in this class renames the table back, so each later refresh in the same test
        // fails too.
        turn([](storage::CoreConversationDatabase& d) {
            storage::rows::execute(d.database(), "ALTER TABLE receipt_index RENAME TO gone", {});
        });
    }
    // Sets what the host says from now on; a later call gives another answer. The values are
    // captured by copy because the handler runs after this function has returned.
    void answerReceipts(const std::string& state, std::uint64_t written = 0) {
        host_.on("command.receipt", [state, written](const FakeHost::Request& r) {
            boost::json::object fields{{"state", state}, {"bytes_written", written}};
            // The request id is the command id when the body names none.
            auto* id = r.body.if_contains("command_id");
            fields["command_id"] = id ? *id : boost::json::value(r.id);
            // A lookup names only the command; the host answers with the session it went to,
            // which a command the client does not know by name must carry.
            fields["target"] = FakeHost::target("b", "c");
            return FakeHost::ok(r, fields);
        });
    }
    void release() {
        run([&] { return controller_->releasePresentation(); });
    }
};

TEST_F(SessionReceiptsTest, TheActionRunnerKeepsOneCommandInFlightAndWordsWhatFailed) {
    auto& controller = open();
    const auto command = stored(State::dispatched);
    // A command that comes back counts as sent. A cancellation and a failure both count as not
    // sent, but only the failure puts words on the error line.
    const struct {
        const char* name;
        std::function<async::Awaitable<CorePendingCommand>()> operation;
        bool sent;
        std::optional<std::string> error;
    } rows[] = {
        {"sent", [command]() -> async::Awaitable<CorePendingCommand> { co_return command; }, true,
         std::nullopt},
        {"cancelled",
         []() -> async::Awaitable<CorePendingCommand> {
             // The unreachable co_return below makes the lambda a coroutine. Without it, the
             // exception would leave the call itself instead of the awaited operation.
             throw Cancelled();
             co_return CorePendingCommand();
         },
         false, std::nullopt},
        {"failed",
         []() -> async::Awaitable<CorePendingCommand> {
             throw CoreSessionError(CoreSessionError::Case::wrongReceipt);
             co_return CorePendingCommand();
         },
         false, "This receipt belongs to another session."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An error is shown before each row, so the rows that expect none prove that the action
        // cleared the old one.
        controller.report(std::make_exception_ptr(std::runtime_error("before")));
        EXPECT_EQ(perform(row.operation), row.sent);
        EXPECT_EQ(controller.state().error, row.error);
        EXPECT_FALSE(controller.state().isSending);
    }

    // Busy: a second action returns at once and leaves the error line alone.
    auto gate = std::make_shared<async::OneShot<std::monostate>>();
    auto first = start([&] {
        // The operation waits on the gate, which keeps the action in flight for as long as the
        // test needs it.
        return controller.performAction([gate, command]() -> async::Awaitable<CorePendingCommand> {
            co_await gate->wait();
            co_return command;
        });
    });
    // The second action must not be tried before the first has taken the slot, or it would simply
    // run.
    runUntil([&] { return controller.state().isSending; });
    EXPECT_TRUE(controller.hasActiveMutation());
    controller.report(std::make_exception_ptr(std::runtime_error("shown")));
    const auto shown = controller.state().error;
    bool called = false;
    // Records whether the operation was started at all. It is offered twice, once while another is
    // in flight and once after the release, and must be left alone both times.
    auto mark = [&called, command]() -> async::Awaitable<CorePendingCommand> {
        called = true;
        co_return command;
    };
    EXPECT_FALSE(perform(mark));
    EXPECT_EQ(controller.state().error, shown);
    EXPECT_FALSE(controller.state().receiptEntries.empty());
    gate->resume({});
    runUntil([&] { return first->done(); });
    EXPECT_FALSE(controller.hasActiveMutation());

    // Released: nothing is sent.
    release();
    EXPECT_FALSE(perform(mark));
    EXPECT_FALSE(called);
}

TEST_F(SessionReceiptsTest, ARefreshThatFailsAfterTheCommandWentOutStillSaysSentWithTheNote) {
    auto& controller = open();
    const auto command = stored(State::dispatched);
    breakReceiptIndex();
    // The command itself succeeded and only the refresh after it fails, so the answer is still
    // true. A false here would suggest that the message had not gone out.
    EXPECT_TRUE(
        perform([command]() -> async::Awaitable<CorePendingCommand> { co_return command; }));
    ASSERT_TRUE(controller.state().error);
    // The error has two lines: the words for the failure, then the note about what could not be
    // read. The text is split at the first line break to check each half.
    const std::string& error = *controller.state().error;
    const auto line = error.find('\n');
    ASSERT_NE(line, std::string::npos) << error;
    EXPECT_EQ(error.substr(line + 1), kNote);
    EXPECT_NE(error.substr(0, line), kNote);
    EXPECT_FALSE(controller.commandsLoaded());

    // With the line emptied first, note() has nothing to be added to and stands alone.
    controller.dismissError();
    run([&] { return controller.note(); });
    EXPECT_EQ(controller.state().error, kNote) << "the note alone";
    release();
}

TEST_F(SessionReceiptsTest, MoreThanOnePageOfSentDraftsSettlesPageByPage) {
    // Two more than the 128 of one page, so settling a single page would leave 2 drafts waiting.
    for (int i = 0; i < 130; ++i)
        sentDraft("draft " + std::to_string(i), State::dispatched);
    ASSERT_EQ(awaitingSettlement(), 128u) << "one page of the store";
    auto& controller = open();
    // One refresh goes on until no page is left: 128 drafts, then the other 2.
    refresh();
    EXPECT_EQ(awaitingSettlement(), 0u);
    EXPECT_TRUE(controller.commandsLoaded());
    // Settling covers all 130 commands, but the view still holds one page. The newest 128 are
    // shown and 2 remain, hence older receipts and no newer ones.
    EXPECT_EQ(controller.state().receiptEntries.size(), 128u);
    EXPECT_EQ(controller.state().receipts.size(), 128u);
    EXPECT_TRUE(controller.state().hasOlderReceipts);
    EXPECT_FALSE(controller.state().hasNewerReceipts);
    // The last draft sent was not edited afterwards, so settling it leaves the stored draft empty.
    EXPECT_EQ(storedDraft().text, "");
    release();
}

TEST_F(SessionReceiptsTest, ASettledDraftEditedSinceStaysOnScreen) {
    sentDraft("sent", State::dispatched);
    // A successor of the draft that was sent, so it is no longer the text the command carried.
    const Snapshot edited = storedDraft().successor("edited since");
    // The edit reaches the controller as a draft handed back by closing drafts.
    auto closing = CoreClosingDrafts::make(io_.get_executor());
    auto closed = make();
    // With the database held, the save cannot finish, so detach() still finds an unsaved draft to
    // take over.
    closeDatabase();
    closed->draftWriter()->save(edited, kFollowed, database_);
    auto finish = closing->detach(*closed);
    ASSERT_TRUE(finish);
    auto& controller = open();
    // Handed over before the database opens again, so the new controller holds the edit before it
    // can have been stored.
    closing->restore(controller);
    openDatabase();
    runUntil([&] { return !controller.draftWriter()->isSaving(); });

    refresh();
    // The sent draft is settled, as the 0 below shows, but the one on screen is newer and must not
    // be emptied along with it.
    EXPECT_EQ(controller.state().draft, edited);
    EXPECT_EQ(storedDraft().text, "edited since");
    EXPECT_EQ(awaitingSettlement(), 0u);
    run([&] { return closed->releasePresentation(); });
    release();
}

TEST_F(SessionReceiptsTest, ARefreshAfterTheReleaseIsCancelledAndKeepsCommandsLoaded) {
    auto& controller = open();
    refresh();
    ASSERT_TRUE(controller.commandsLoaded());
    release();
    EXPECT_EQ(failure([&] { refresh(); }), "cancelled");
    // A release keeps what was loaded, and the cancelled refresh does not reset it. Only
    // clearRetiredPresentation() is shown to do that.
    EXPECT_TRUE(controller.commandsLoaded());
}

TEST_F(SessionReceiptsTest, AnUncertainMessageIsUnconfirmedInputAndAPartialOneIsNot) {
    auto& controller = open();
    auto c = stored(State::uncertain);
    refresh();
    EXPECT_TRUE(controller.state().unconfirmedInput);
    // The same command, with nothing changed but its state: a partial send is known to have gone
    // out in part, so it no longer counts as unconfirmed.
    moveTo(c, State::partial);
    refresh();
    EXPECT_FALSE(controller.state().unconfirmedInput);
    release();
}

TEST_F(SessionReceiptsTest, ACheckRecordsWhatTheHostKnowsOfTheCommand) {
    auto& controller = open();
    // Each row checks a send of its own twice: first while the host still reports it
    // uncertain, so that there is an entry, then with the row's answer.
    const struct {
        const char* hostState;
        std::uint64_t written; // a dispatched send reports its whole total
        std::optional<CoreCheckOutcome> outcome;
        bool unconfirmedInput;
    } rows[] = {
        {"not_found", 0, CoreCheckOutcome::noRecord, true},
        // The client keeps a send the host still holds as pending uncertain: the receipt that
        // comes back is uncertain, not settled.
        {"pending", 0, CoreCheckOutcome::stillUnconfirmed, true},
        {"uncertain", 0, CoreCheckOutcome::stillUnconfirmed, true},
        {"partial", 3, CoreCheckOutcome::stillUnconfirmed, false},
        {"dispatched", 0, std::nullopt, false},
        {"failed", 0, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hostState);
        const auto c = stored(State::uncertain);
        answerReceipts("uncertain");
        // This first check leaves a stillUnconfirmed entry. The dispatched and failed rows need
        // it, since they must show that the entry is removed and not merely that none was made.
        ASSERT_TRUE(run([&] { return controller.check(c); }));
        ASSERT_EQ(controller.state().checkOutcomes.at(c.id), CoreCheckOutcome::stillUnconfirmed);

        const std::string state = row.hostState;
        // A dispatched answer reports the command's own total in place of the row's 0; the partial
        // row passes on its 3.
        answerReceipts(state, state == "dispatched" ? c.lifecycle.total : row.written);
        EXPECT_TRUE(run([&] { return controller.check(c); }));
        EXPECT_EQ(controller.state().error, std::nullopt);
        const auto& outcomes = controller.state().checkOutcomes;
        const auto found = outcomes.find(c.id);
        // A missing entry is read as an empty optional, which is how the rows state that the
        // command is settled.
        EXPECT_EQ(found == outcomes.end() ? std::nullopt : std::optional(found->second),
                  row.outcome);
        EXPECT_EQ(controller.state().unconfirmedInput, row.unconfirmedInput);
        // A send still unconfirmed here is settled, so the next row starts from none.
        if (row.unconfirmedInput) {
            // Otherwise the command of the "uncertain" row would still be unconfirmed during the
            // "partial" row, which expects unconfirmedInput to be false.
            auto settled = c;
            moveTo(settled, State::dispatched);
        }
    }
    // A copy, so that the whole map can be compared after the foreign check.
    const auto recorded = controller.state().checkOutcomes;

    auto foreign = storage::testing::command(kSecond.host, kSecond, "session.message");
    EXPECT_FALSE(run([&] { return controller.check(foreign); }));
    EXPECT_EQ(controller.state().error, "This receipt belongs to another session.");
    EXPECT_EQ(controller.state().checkOutcomes, recorded) << "a foreign check records nothing";
    release();
}

TEST_F(SessionReceiptsTest, PagingMovesTheWindowAndAReloadKeepsIt) {
    std::vector<CorePendingCommand> commands;
    // Stored from oldest to newest, while the receipts list the newest first. The front of a page
    // therefore matches the later end of this vector.
    for (int i = 0; i < 130; ++i)
        commands.push_back(stored(State::uncertain));
    auto& controller = open();
    auto page = [&](bool older) { run([&] { return controller.showReceiptPage(older); }); };

    // Nothing on view: back to the newest page through a full refresh.
    page(true);
    EXPECT_TRUE(controller.commandsLoaded());
    ASSERT_EQ(controller.state().receipts.size(), 128u);
    EXPECT_EQ(controller.state().receipts.front().id, commands.back().id);

    page(true);
    // Copied, because the state changes with the next pages and this window serves as the
    // reference. It holds what 128 of 130 leave over: commands[1], then commands[0].
    const auto older = controller.state();
    ASSERT_EQ(older.receipts.size(), 2u);
    EXPECT_EQ(older.receipts.back().id, commands.front().id);
    EXPECT_TRUE(older.receiptCursor.before);
    EXPECT_TRUE(older.hasNewerReceipts);
    EXPECT_FALSE(older.hasOlderReceipts);

    // Nothing lies beyond the oldest receipt, so the window stays where it is instead of becoming
    // empty.
    page(true);
    EXPECT_EQ(controller.state().receiptEntries, older.receiptEntries) << "past the oldest";
    EXPECT_EQ(controller.state().receiptCursor.before, older.receiptCursor.before);

    // A reload reads the same window again, with what changed in it.
    moveTo(commands.front(), State::dispatched);
    refresh();
    ASSERT_EQ(controller.state().receipts.size(), 2u);
    EXPECT_EQ(controller.state().receipts.back().lifecycle.state, State::dispatched);

    page(false);
    // Paging back starts just after the first entry of the older window, commands[1]. The 128 that
    // follow run from commands[2] to commands[129], so the last one on view is commands[2], one
    // place above that entry.
    EXPECT_EQ(controller.state().receiptCursor.after, older.receiptEntries.front().order);
    EXPECT_EQ(controller.state().receiptCursor.before, std::nullopt);
    ASSERT_EQ(controller.state().receipts.size(), 128u);
    EXPECT_EQ(controller.state().receipts.back().id, commands[2].id);
    EXPECT_EQ(controller.state().receiptEntries.back().order,
              older.receiptEntries.front().order + 1);

    // Nothing while a command is in flight.
    auto gate = std::make_shared<async::OneShot<std::monostate>>();
    const auto c = commands.back();
    auto busy = start([&] {
        return controller.performAction([gate, c]() -> async::Awaitable<CorePendingCommand> {
            co_await gate->wait();
            co_return c;
        });
    });
    // Paging is tried only once the action is in flight; before that, the call below would move
    // the window.
    runUntil([&] { return controller.state().isSending; });
    const auto cursor = controller.state().receiptCursor.after;
    page(true);
    EXPECT_EQ(controller.state().receiptCursor.after, cursor);
    gate->resume({});
    runUntil([&] { return busy->done(); });

    // The teardown clears what is on view and keeps where it was.
    run([&] { return controller.clearRetiredPresentation(); });
    EXPECT_TRUE(controller.state().receipts.empty());
    EXPECT_TRUE(controller.state().receiptEntries.empty());
    // The lists are emptied, but the cursor still names the place that was on view.
    EXPECT_EQ(controller.state().receiptCursor.after, cursor);
}

} // namespace
} // namespace pelko::test_support
