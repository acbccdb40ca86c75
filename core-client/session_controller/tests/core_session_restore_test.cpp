/*
 * Checks how a controller's state is rebuilt from the database: conversation, drafts, receipts and
 * the remembered place in the view. A test usually stores rows first, opens a controller, runs a
 * restore and compares the state with what was stored. restoreOnce() is kept after a success and
 * does nothing more, while restoreSaved() runs again and catches up. The counters of
 * CoreSessionRestore tell a restore that ran from one that also published a conversation. Tests
 * that open several controllers in a loop release or clear each before the next round.
 */
#include "core-client/session_controller/core_session_continuation.h"
#include "core-client/session_controller/core_session_restore.h"
#include "core-client/session_controller/tests/conversation_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/restore/restore_operations.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using State = CoreCommand::State;

class SessionRestoreTest : public ConversationFixture {
  protected:
    // Returns the body's own result once it has run on the database, so a body may capture the
    // test's locals by reference.
    template <class Body> auto turn(Body body) {
        return run([&] { return database_->run(body); });
    }
    void storeDraft(const Snapshot& snapshot) {
        // A failed assertion leaves only this helper, not the test that called it. The snapshot
        // should continue the one already stored, which is why tests that store repeatedly build
        // it with successor().
        ASSERT_TRUE(turn([&](storage::CoreConversationDatabase& d) {
            return storage::drafts::saveDraft(d, snapshot, kFollowed);
        }));
    }
    // Reserves the command first and then saves it again in the wanted state. A dispatched command
    // counts as fully written, any other as not written at all. The returned copy carries the same
    // state as the row.
    CorePendingCommand stored(State state) {
        auto c = storage::testing::command(kFollowed.host, kFollowed, "session.message");
        EXPECT_TRUE(turn([&](storage::CoreConversationDatabase& d) {
            return storage::commands::reserveCommand(d, c);
        }));
        c.lifecycle.state = state;
        c.lifecycle.written = state == State::dispatched ? c.lifecycle.total : 0;
        turn([&](storage::CoreConversationDatabase& d) {
            storage::commands::saveCommand(d, c, false);
        });
        return c;
    }
    // Every read of the receipt index fails, and with it the restore batch, until mended.
    void breakReceiptIndex(bool broken) {
        // Renaming keeps the rows, so mending brings the same index back. The calls must
        // alternate: true first, then false, or the table to be renamed does not exist.
        turn([broken](storage::CoreConversationDatabase& d) {
            storage::rows::execute(d.database(),
                                   broken ? "ALTER TABLE receipt_index RENAME TO gone"
                                          : "ALTER TABLE gone RENAME TO receipt_index",
                                   {});
        });
    }
};

// Follows one controller through first restore, repeated restore and news, with the publication
// count going 1, 1, 2 and then 3 for a preview.
TEST_F(SessionRestoreTest, AnExactTailIsPublishedOnceAndLaterRestoresCatchUpOnlyToNews) {
    saveMessages(1, 3);
    leaveCheckpoint();
    auto& controller = open();
    restoreOnce();
    ASSERT_TRUE(controller.state().conversation);
    EXPECT_EQ(controller.state().conversation->snapshot.cursor, 3u);
    EXPECT_EQ(CoreSessionRestore::conversationPublications(controller), 1)
        << "the exact tail, no catch-up";
    EXPECT_TRUE(CoreSessionRestore::conversationIsExact(controller));
    EXPECT_FALSE(controller.state().isRestoring);
    EXPECT_EQ(intervals("conversation_open"), 1u);
    EXPECT_EQ(intervals("conversation_apply"), 1u);

    // Done once: the shared restore is not run again.
    restoreOnce();
    EXPECT_EQ(CoreSessionRestore::restoreCount(controller), 1);

    // A later restore catches up; the same conversation is not published again.
    restoreSaved();
    // A restore is counted even if it finds nothing new: the count goes to 2 while the
    // publications stay at 1.
    EXPECT_EQ(CoreSessionRestore::restoreCount(controller), 2);
    EXPECT_EQ(CoreSessionRestore::conversationPublications(controller), 1);
    EXPECT_TRUE(CoreSessionRestore::conversationIsExact(controller));
    saveMessages(4, 5);
    restoreSaved();
    // Messages 4 and 5 are news, so this restore publishes once for both and moves the cursor from
    // 3 to 5.
    EXPECT_EQ(CoreSessionRestore::conversationPublications(controller), 2);
    EXPECT_EQ(controller.state().conversation->snapshot.cursor, 5u);

    // A preview is always published, even of what is shown; an exact one of it only marks it.
    const auto shown = *controller.state().conversation;
    // The argument is a copy of the conversation, not a reference into the state this call may
    // replace.
    CoreSessionRestore::applyConversation(controller, shown, false);
    EXPECT_EQ(CoreSessionRestore::conversationPublications(controller), 3);
    EXPECT_FALSE(CoreSessionRestore::conversationIsExact(controller));
    // The same content as what is shown, now exact: the mark changes and the publications stay at
    // 3.
    CoreSessionRestore::applyConversation(controller, shown, true);
    EXPECT_EQ(CoreSessionRestore::conversationPublications(controller), 3);
    EXPECT_TRUE(CoreSessionRestore::conversationIsExact(controller));

    EXPECT_EQ(intervals("conversation_open"), 1u) << "ended by the first publication alone";
    EXPECT_EQ(intervals("conversation_apply"), 3u) << "one for each publication";
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionRestoreTest, AFailedRestoreIsRetriedByTheNextCallAndASuccessfulOneIsKept) {
    saveMessages(1, 2);
    auto& controller = open();
    breakReceiptIndex(true);
    // The batch fails on the missing table, and the failure has to reach the caller instead of
    // being swallowed.
    EXPECT_NE(failure([&] { restoreOnce(); }), "ok");
    // The flag must fall on the failing path too, or the session would look as if it were still
    // restoring.
    EXPECT_FALSE(controller.state().isRestoring);
    ASSERT_TRUE(controller.state().conversation) << "the quick view stays";
    EXPECT_FALSE(CoreSessionRestore::conversationIsExact(controller))
        << "a preview of the saved events";

    breakReceiptIndex(false);
    restoreOnce();
    // The failed attempt was counted as well, so the retry makes two. The call after it adds none,
    // because a success is kept.
    EXPECT_EQ(CoreSessionRestore::restoreCount(controller), 2);
    EXPECT_TRUE(CoreSessionRestore::conversationIsExact(controller)) << "caught up";
    EXPECT_TRUE(controller.commandsLoaded());
    restoreOnce();
    EXPECT_EQ(CoreSessionRestore::restoreCount(controller), 2);
    run([&] { return controller.releasePresentation(); });
}

// Sets a batch holding "saved" against a draft typed after the restore began; the typed one must
// win in the controller and, once flushed, in the store.
TEST_F(SessionRestoreTest, ADraftTypedWhileTheBatchIsReadIsKept) {
    const Snapshot saved = Snapshot::fresh("saved");
    storeDraft(saved);
    auto& controller = openWithDraft();
    // Something is shown already, so the restore goes straight to the batch.
    CoreSessionRestore::showRecent(controller, conversationWith(0, {}));
    // With the database held, the batch cannot be read until openDatabase(), which leaves a
    // definite gap for typing.
    closeDatabase();
    // Only started, not waited for: waiting here would never end, as the restore needs the
    // database this test is holding.
    auto restoring = start([&] { return CoreSessionRestore::restoreOnce(*controller_); });
    // The restore counts itself just before it reads the batch, which then waits behind the
    // held database: only from there on is the draft typed "while the batch is read".
    runUntil([&] { return databaseTaken() && CoreSessionRestore::restoreCount(controller) == 1; });
    ASSERT_EQ(CoreSessionRestore::restoreCount(controller), 1);
    // Its first save fails, so whenever the batch is read it holds the draft saved before.
    writes_.failures = 1;
    controller.edit("typed meanwhile");
    openDatabase();
    runUntil([&] { return restoring->done(); });
    ASSERT_TRUE(controller.state().draft);
    EXPECT_EQ(controller.state().draft->text, "typed meanwhile");
    // The first save was made to fail, so the typed text still has to be written; the flush brings
    // it to the store.
    flushDraft();
    EXPECT_EQ(storedDraft().text, "typed meanwhile");
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionRestoreTest, ADraftBroughtBackFromClosingIsKeptUnlessItsWriterConflicted) {
    for (const bool conflicted : {false, true}) {
        SCOPED_TRACE(conflicted ? "conflicted" : "clean");
        // Continues whatever the round before left stored. A fresh snapshot would not, and the
        // second round could not store its draft.
        const Snapshot saved = storedDraft().successor(conflicted ? "saved 2" : "saved 1");
        storeDraft(saved);
        auto& controller = open();
        const Snapshot closing = Snapshot::fresh("from the closed one");
        // These two fields are set directly, to put the controller in the state of one that took
        // over the draft of a closed presentation.
        show(&Controller::State::draft, std::optional<Snapshot>(closing));
        show(&Controller::State::restoredClosingDraft, true);
        if (conflicted) {
            // The writer's save of a draft that does not continue the stored one.
            controller.draftWriter()->save(Snapshot::fresh("elsewhere"), kFollowed, database_);
            flushDraft();
            ASSERT_TRUE(controller.draftWriter()->conflicted());
        }
        restoreOnce();
        // A clean writer keeps the text brought back. After a conflict the stored draft replaces
        // it, since the writer's line of revisions no longer continues the store's.
        EXPECT_EQ(controller.state().draft, conflicted ? saved : closing);
        // The mark is used up by the restore in both cases, whichever draft was chosen.
        EXPECT_FALSE(controller.state().restoredClosingDraft);
        run([&] { return controller.releasePresentation(); });
    }
}

// Text and revision must both match the stored draft. The second row shares only the revision, the
// third only the text, and either difference drops the held draft.
TEST_F(SessionRestoreTest, AHeldDraftStaysOnlyWhileItIsStillTheDraft) {
    const Snapshot saved = Snapshot::fresh("saved");
    storeDraft(saved);
    const struct {
        const char* name;
        Snapshot held;
        bool kept;
    } rows[] = {
        {"the same text and revision", saved, true},
        {"another text", Snapshot{"other", saved.revision, saved.previous}, false},
        {"another revision", saved.successor("saved"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& controller = open();
        show(&Controller::State::held, std::optional<Snapshot>(row.held));
        restoreOnce();
        // The draft itself comes from the store in each row; only the held one depends on the
        // comparison.
        EXPECT_EQ(controller.state().draft, saved);
        EXPECT_EQ(controller.state().held,
                  row.kept ? std::optional<Snapshot>(row.held) : std::nullopt);
        run([&] { return controller.releasePresentation(); });
    }
}

TEST_F(SessionRestoreTest, SubmittedReceiptsAreSettledByTheRefreshInsteadOfTheBatch) {
    // A sent draft awaiting settlement, and an unconfirmed send's text on the page.
    const Snapshot typed = storedDraft().successor("sent");
    storeDraft(typed);
    auto sent = stored(State::uncertain);
    // The claim ties the draft to the command while that is still uncertain. Moving the command to
    // dispatched afterwards leaves a delivered draft that no one has settled yet.
    turn([&](storage::CoreConversationDatabase& d) {
        storage::drafts::claimDraft(d, sent.id, kFollowed, typed);
    });
    sent.lifecycle.state = State::dispatched;
    sent.lifecycle.written = sent.lifecycle.total;
    turn([&](storage::CoreConversationDatabase& d) {
        storage::commands::saveCommand(d, sent, false);
    });

    auto& controller = open();
    restoreOnce();
    // Asks the database itself, so the receipt must be settled in storage and not merely in the
    // controller's state.
    EXPECT_TRUE(turn([](storage::CoreConversationDatabase& d) {
                    return storage::restore::readSubmittedReceipts(d, kFollowed, 0);
                }).empty())
        << "settled";
    // Had the batch been applied as it was before settling, the text already sent would be back in
    // the draft.
    EXPECT_EQ(controller.state().draft->text, "") << "the delivered draft gave way";
    // Settling does not hide the receipt: it stays on the page under the command's id.
    ASSERT_EQ(controller.state().receipts.size(), 1u);
    EXPECT_EQ(controller.state().receipts[0].id, sent.id);
    EXPECT_TRUE(controller.commandsLoaded());
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionRestoreTest, AnEmptyReceiptPageEmptiesTheReceiptsOnViewAndLeavesNoneAlone) {
    auto& controller = open();
    restoreOnce();
    EXPECT_TRUE(controller.state().receiptEntries.empty());
    // Nothing changed since, and an empty page over no receipts tells no one.
    const int before = notified_;
    // restoreOnce() has already succeeded and would do nothing, so the later steps use
    // restoreSaved() to read the page again.
    restoreSaved();
    EXPECT_EQ(notified_, before);

    // Receipts on view that the database no longer has on the page.
    auto c = stored(State::uncertain);
    restoreSaved();
    ASSERT_EQ(controller.state().receiptEntries.size(), 1u);
    EXPECT_TRUE(controller.state().unconfirmedInput);
    // A cursor before the only entry's own order leaves nothing on the page. The receipt is still
    // stored, so the lists are emptied because of the page and not because of a deletion.
    storage::CoreReceiptCursor beyond;
    beyond.before = controller.state().receiptEntries[0].order;
    show(&Controller::State::receiptCursor, beyond);
    restoreSaved();
    EXPECT_TRUE(controller.state().receiptEntries.empty());
    EXPECT_TRUE(controller.state().receipts.empty());
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionRestoreTest, TheRememberedItemIsShownAgainUnlessTheViewIsGoingElsewhere) {
    saveMessages(1, 3);
    const auto seen = leaveWarm([](const CoreConversationUpdate& u) {
        const auto& item = u.snapshot.items.at(1);
        return std::optional(CoreConversationAnchor{item.id, item.sequence});
    });
    // A reference into seen, used again in the loop below, so seen has to live until the end of
    // the test.
    const auto& remembered = seen.snapshot.items.at(1);

    auto& controller = openWarm();
    // Copied before the restore; a changed revision afterwards shows that the view was told to
    // move.
    const Uuid revision = controller.state().continuationRevision;
    restoreOnce();
    EXPECT_EQ(controller.state().viewedAnchor,
              (CoreConversationAnchor{remembered.id, remembered.sequence}));
    EXPECT_EQ(controller.state().continuationScrollTarget, remembered.id);
    EXPECT_NE(controller.state().continuationRevision, revision);
    run([&] { return controller.clearRetiredPresentation(); });

    // With a destination set, or a view anchor of its own, the view stays where it is.
    for (const bool destination : {true, false}) {
        SCOPED_TRACE(destination ? "a destination" : "an anchor");
        // The same item is remembered again, so it could be shown, and only the destination or the
        // view's own anchor holds the restore back.
        leaveWarm([&](const CoreConversationUpdate&) {
            return std::optional(CoreConversationAnchor{remembered.id, remembered.sequence});
        });
        auto& again = openWarm();
        if (destination)
            CoreSessionContinuation::continueAt(
                again, CoreContinuationDestination::conversation(kFollowed));
        else
            show(&Controller::State::viewedAnchor,
                 std::optional(CoreConversationAnchor{"elsewhere", 1}));
        // Taken after the destination or anchor is set, so whatever that step changed is not put
        // down to the restore.
        const auto before = again.state();
        restoreOnce();
        EXPECT_EQ(again.state().viewedAnchor, before.viewedAnchor);
        EXPECT_EQ(again.state().continuationScrollTarget, std::nullopt);
        EXPECT_EQ(again.state().continuationRevision, before.continuationRevision);
        run([&] { return again.clearRetiredPresentation(); });
    }
}

TEST_F(SessionRestoreTest, ARememberedItemNoLongerShownChangesNothing) {
    saveMessages(1, 2);
    leaveWarm([](const CoreConversationUpdate&) {
        // The id belongs to no item of the conversation. The restore must not fall back on the
        // sequence 2 and scroll to a neighbour.
        return std::optional(CoreConversationAnchor{"gone", 2});
    });
    auto& controller = openWarm();
    const Uuid revision = controller.state().continuationRevision;
    restoreOnce();
    ASSERT_TRUE(controller.state().conversation);
    EXPECT_EQ(controller.state().viewedAnchor, std::nullopt);
    EXPECT_EQ(controller.state().continuationScrollTarget, std::nullopt);
    EXPECT_EQ(controller.state().continuationRevision, revision);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionRestoreTest, AfterTheReleaseNothingIsAppliedAndOnlyThisIncarnationIsShownRecent) {
    auto& controller = open();
    // Same host and session, so only the incarnation differs, and that alone must keep its
    // conversation off the page.
    const CoreSessionTarget other{kFollowed.host, kFollowed.session, digits('f')};
    CoreSessionRestore::showRecent(controller, conversationWith(4, {1}, other));
    EXPECT_EQ(controller.state().conversation, std::nullopt);
    CoreSessionRestore::showRecent(controller, conversationWith(4, {1}));
    ASSERT_TRUE(controller.state().conversation);
    EXPECT_FALSE(CoreSessionRestore::conversationIsExact(controller));

    run([&] { return controller.releasePresentation(); });
    // The cursor goes from 4 to 9 with one more item, so the update would count as news if the
    // controller were still presented.
    auto update = conversationWith(9, {1, 2});
    // An empty list that is present, unlike nullopt: had the commands been applied, the state
    // would hold a list and the check below would fail.
    update.commands = CoreSessionCommands::List{};
    const int published = CoreSessionRestore::conversationPublications(controller);
    CoreSessionRestore::applyConversation(controller, update, false);
    // Releasing stops further changes but does not clear: the conversation shown before, at cursor
    // 4, is still there.
    EXPECT_EQ(controller.state().conversation->snapshot.cursor, 4u);
    EXPECT_EQ(controller.state().slashCommands, std::nullopt) << "not even the commands";
    EXPECT_EQ(CoreSessionRestore::conversationPublications(controller), published);
}

TEST_F(SessionRestoreTest, ClearingEmptiesARestoredPresentation) {
    saveMessages(1, 2);
    storeDraft(Snapshot::fresh("saved"));
    auto& controller = open();
    restoreOnce();
    ASSERT_TRUE(controller.state().conversation);
    ASSERT_TRUE(controller.state().draft);
    run([&] { return controller.clearRetiredPresentation(); });
    EXPECT_EQ(controller.state().conversation, std::nullopt);
    EXPECT_EQ(controller.state().draft, std::nullopt);
    // The host's name survives: clearing takes away the restored conversation and draft, not
    // everything the controller knows.
    EXPECT_EQ(controller.state().hostName, "Studio");
}

} // namespace
} // namespace pelko::test_support
