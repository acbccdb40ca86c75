/*
 * Checks how a follow pass starts, streams, is replaced and ends. A test usually stores a
 * conversation with save(), opens a controller and starts follow(); the pass restores what is
 * stored and then streams the frames pushed by the fake host. The feed's interval runs on a clock
 * the tests advance by hand, so a pushed frame shows only after an advance. A pass ends through a
 * finished watch, a dropped connection, a restart, changed availability, a cancellation or the
 * teardown, and these differ in what reaches the error line and the owner's callback.
 */
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/session_controller/core_session_follow.h"
#include "core-client/session_controller/core_session_restore.h"
#include "core-client/session_controller/tests/conversation_fixture.h"
#include "core-storage/database/core_conversation_database.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

class SessionFollowTest : public ConversationFixture {
  protected:
    // Starts a pass without waiting for it. The outcome tells later whether it is done and, in its
    // value, how it ended.
    std::shared_ptr<Outcome> follow() {
        return start([this] { return CoreSessionFollowing::follow(*controller_); });
    }
    // Until the follow pass shows the conversation at `cursor`.
    bool following(std::uint64_t cursor) {
        // Both conditions are needed: a restored conversation can already be at the cursor while
        // no pass is streaming.
        runUntil([&] {
            const auto& s = controller_->state();
            return s.isFollowing && s.conversation && s.conversation->snapshot.cursor >= cursor;
        });
        // The flag is read again and returned, so that a test can assert on it rather than rely on
        // the wait alone.
        return controller_->state().isFollowing;
    }
    // Connection failures handed to the owner.
    int failures_ = 0;
    void countFailures() {
        // The exception is ignored because only the number of calls matters: 0 for a normal end, 1
        // for a lost connection.
        controller_->setConnectionFailed([this](const std::exception_ptr&) { ++failures_; });
    }
    // Lets the stream's producer past its interval, so it is back waiting for the host.
    void pastInterval() {
        // The first run lets the producer reach its timed wait, the advance ends that wait, and
        // the second run lets the producer go on. Advancing first would be lost on a wait that had
        // not begun, which would then still last a whole interval.
        runFor(std::chrono::milliseconds(5));
        clock_->advance(CoreConversationFeed::kControllerInterval);
        runFor(std::chrono::milliseconds(5));
    }
    // Ends the client's watch of the session without an error.
    void endWatch() {
        pastInterval();
        // The same client is asked to watch kSecond, and its watch of the followed session ends in
        // favour of that one.
        run([&] {
            return local_client::session_events::watchSessionEvents(*client_, kSecond, false,
                                                                    false);
        });
    }
    void dropConnections() {
        // The producer has to be back waiting for the host, or it would not notice the drop until
        // its interval was over.
        pastInterval();
        host_.dropAll();
    }
    // Renaming the table makes reads of it fail while its rows are kept, so the second rename
    // brings everything back.
    void breakReceiptIndex(bool broken) {
        run([&] {
            return database_->run([broken](storage::CoreConversationDatabase& d) {
                storage::rows::execute(d.database(),
                                       broken ? "ALTER TABLE receipt_index RENAME TO gone"
                                              : "ALTER TABLE gone RENAME TO receipt_index",
                                       {});
            });
        });
    }
};

TEST_F(SessionFollowTest, ASecondCallTakesOverAndOnlyItClearsTheTask) {
    save(1, 2);
    auto& controller = open();
    auto first = follow();
    ASSERT_TRUE(following(2));
    // Starts while the first pass is streaming. The first call then returns "ok": being replaced
    // counts as a normal end, not as a failure.
    auto second = follow();
    runUntil([&] { return first->done(); });
    EXPECT_EQ(first->value, "ok");
    EXPECT_TRUE(CoreSessionFollowing::hasFollowTask(controller))
        << "the first call left the task to the second";
    ASSERT_TRUE(following(2));
    pastInterval();

    // The stored conversation ends at cursor 2, so cursor 3 can only come from this frame. It
    // shows once the clock has moved by an interval.
    push(frame({3}));
    clock_->advance(CoreConversationFeed::kControllerInterval);
    ASSERT_TRUE(following(3));
    EXPECT_EQ(controller.state().conversation->snapshot.cursor, 3u) << "one pass streams";

    endWatch();
    runUntil([&] { return second->done(); });
    EXPECT_FALSE(CoreSessionFollowing::hasFollowTask(controller));
    EXPECT_FALSE(controller.state().isFollowing);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionFollowTest, ACancelledCallReturnsOnlyOnceItsPassHasEnded) {
    save(1, 2);
    auto& controller = open();
    asio::cancellation_signal cancel;
    // The defaults are the opposite of what is expected, so a completion handler that never ran
    // cannot pass the checks.
    struct AtReturn {
        bool returned = false;
        bool following = true;
        bool task = true;
    };
    auto seen = std::make_shared<AtReturn>();
    asio::co_spawn(
        io_, CoreSessionFollowing::follow(controller),
        asio::bind_cancellation_slot(cancel.slot(), [seen, &controller](const std::exception_ptr&) {
            // Recorded inside the handler, at the moment the call returns. Looking later could
            // hide a pass or a task that ended only after the return.
            seen->returned = true;
            seen->following = controller.state().isFollowing;
            seen->task = CoreSessionFollowing::hasFollowTask(controller);
        }));
    ASSERT_TRUE(following(2));
    cancel.emit(asio::cancellation_type::all);
    runUntil([&] { return seen->returned; });
    ASSERT_TRUE(seen->returned);
    EXPECT_FALSE(seen->following) << "the pass it started had ended";
    EXPECT_FALSE(seen->task) << "and the call that owned it cleared it";
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionFollowTest, ACancelledTeardownStillEndsThePresentationWhole) {
    save(1, 2);
    auto& controller = open();
    auto running = follow();
    ASSERT_TRUE(following(2));
    // Built only for its text: edit() takes the text and makes the controller's own change from
    // it.
    const auto typed = controller.state().draft->successor("keep this");
    controller.edit(typed.text);
    // The teardown waits for the database (the checkpoint and the draft), and its caller is
    // cancelled meanwhile.
    closeDatabase();
    asio::cancellation_signal cancel;
    bool returned = false;
    asio::co_spawn(io_, controller.clearRetiredPresentation(),
                   asio::bind_cancellation_slot(
                       cancel.slot(), [&](const std::exception_ptr&) { returned = true; }));
    // The signal waits for databaseTaken() and another 20 ms, so that the teardown is already held
    // up when it is cancelled. Cancelling earlier could stop it before it had begun.
    runUntil([&] { return databaseTaken(); });
    runFor(std::chrono::milliseconds(20));
    cancel.emit(asio::cancellation_type::all);
    runFor(std::chrono::milliseconds(20));
    openDatabase();
    runUntil([&] { return returned && running->done(); });
    ASSERT_TRUE(returned);
    // The checks from here on cover steps that a teardown cut short would have left undone: ending
    // the pass, disconnecting the client, writing the draft, retiring the writer and clearing the
    // conversation.
    EXPECT_FALSE(CoreSessionFollowing::hasFollowTask(controller));
    EXPECT_FALSE(controller.state().isFollowing);
    EXPECT_FALSE(state().connected) << "the host client was disconnected";
    EXPECT_TRUE(controller.draftWriter()->isRetired());
    EXPECT_FALSE(controller.draftWriter()->isSaving());
    EXPECT_EQ(storedDraft().text, "keep this");
    EXPECT_EQ(controller.state().conversation, std::nullopt);
}

TEST_F(SessionFollowTest, ARestartDropsTheUpdateInHandAndStopsFollowing) {
    save(1, 2);
    auto& controller = open();
    auto running = follow();
    ASSERT_TRUE(following(2));
    ASSERT_TRUE(subscribed(1));
    // The cursor alone would not reveal that an equal conversation had been published again, so
    // the publications are counted as well.
    const int published = CoreSessionRestore::conversationPublications(controller);
    // The restart comes before the frame. The running pass is outdated by the time cursor 3
    // arrives, drops it and ends, so both the cursor 2 and the count stay.
    CoreSessionFollowing::restartFollowing(controller);
    push(frame({3}));
    clock_->advance(CoreConversationFeed::kControllerInterval);
    runUntil([&] { return running->done(); });
    EXPECT_FALSE(controller.state().isFollowing);
    EXPECT_EQ(controller.state().conversation->snapshot.cursor, 2u);
    EXPECT_EQ(CoreSessionRestore::conversationPublications(controller), published);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionFollowTest, ANormalEndCallsNothingAndAConnectionFailureCallsTheOwnerOnce) {
    save(1, 2);
    auto& controller = open();
    countFailures();
    // Shown before the pass starts, so that a pass clearing the line at its beginning or at its
    // end would be noticed.
    controller.report(std::make_exception_ptr(std::runtime_error("shown before")));
    const auto shown = controller.state().error;
    auto running = follow();
    ASSERT_TRUE(following(2));
    ASSERT_TRUE(subscribed(1));
    endWatch();
    runUntil([&] { return running->done(); });
    EXPECT_EQ(controller.state().error, shown) << "a normal end leaves the error line";
    EXPECT_EQ(failures_, 0);
    EXPECT_FALSE(controller.state().isFollowing);

    running = follow();
    ASSERT_TRUE(following(2));
    // Subscriptions are counted over the whole test, so the second pass waits for number 2;
    // waiting for 1 would be met by the first pass.
    ASSERT_TRUE(subscribed(2));
    dropConnections();
    runUntil([&] { return running->done(); });
    EXPECT_EQ(failures_, 1);
    ASSERT_TRUE(controller.state().error);
    EXPECT_NE(controller.state().error, shown);
    EXPECT_FALSE(controller.state().isFollowing);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionFollowTest, AFailureOfAnOutdatedPassIsWordedWithoutTheCallback) {
    save(1, 2);
    auto& controller = open();
    countFailures();
    auto running = follow();
    ASSERT_TRUE(following(2));
    ASSERT_TRUE(subscribed(1));
    // Makes the pass outdated before its connection breaks. The same drop without a restart calls
    // the owner once in the test above; here the failure only reaches the error line.
    CoreSessionFollowing::restartFollowing(controller);
    dropConnections();
    runUntil([&] { return running->done(); });
    EXPECT_TRUE(controller.state().error);
    EXPECT_EQ(failures_, 0);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionFollowTest, AfterTheFenceAFailureShowsNothingAndCallsNothing) {
    auto& controller = open();
    countFailures();
    // Gives the pass something to fail on. Without the fence, the same broken table does leave an
    // error, as the last test here shows.
    breakReceiptIndex(true);
    controller.fencePresentation();
    run([&] { return CoreSessionFollowing::follow(controller); });
    EXPECT_EQ(controller.state().error, std::nullopt);
    EXPECT_EQ(failures_, 0);
    EXPECT_FALSE(CoreSessionFollowing::hasFollowTask(controller));
    breakReceiptIndex(false);
}

TEST_F(SessionFollowTest, TheSameAvailabilityChangesNothingAndAnotherStopsThePass) {
    save(1, 2);
    auto& controller = open();
    auto running = follow();
    ASSERT_TRUE(following(2));
    const Uuid revision = controller.state().followRevision;
    const int before = notified_;
    // Following is available from the start, so this sets the value already in place. It must not
    // draw a new revision, since that would stop the running pass.
    CoreSessionFollowing::setFollowAvailability(controller, true);
    // Gives a pass that was stopped by mistake time to end before it is checked.
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(controller.state().followRevision, revision);
    EXPECT_EQ(notified_, before);
    EXPECT_FALSE(running->done());
    EXPECT_TRUE(controller.state().isFollowing);

    CoreSessionFollowing::setFollowAvailability(controller, false);
    runUntil([&] { return running->done(); });
    EXPECT_NE(controller.state().followRevision, revision);
    EXPECT_FALSE(controller.state().isFollowing);
    EXPECT_EQ(controller.state().error, std::nullopt) << "a cancellation shows nothing";

    // Unavailable: a pass restores and then ends without streaming.
    run([&] { return CoreSessionFollowing::follow(controller); });
    EXPECT_FALSE(controller.state().isFollowing);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionFollowTest, TheFirstPassSharesTheRestoreAndLaterOnesRestoreThemselves) {
    save(1, 2);
    auto& controller = open();
    breakReceiptIndex(true);
    // The failed pass counts as restore 1. The next pass makes restore 2 by itself, and
    // restoreOnce() makes number 3, because a shared restore that failed is not taken as done.
    run([&] { return CoreSessionFollowing::follow(controller); });
    EXPECT_EQ(CoreSessionRestore::restoreCount(controller), 1);
    EXPECT_TRUE(controller.state().error) << "the restore's failure is worded";
    breakReceiptIndex(false);

    auto running = follow();
    ASSERT_TRUE(following(2));
    EXPECT_EQ(CoreSessionRestore::restoreCount(controller), 2);
    // The second pass restored outside the shared restore, which is still to be made.
    restoreOnce();
    EXPECT_EQ(CoreSessionRestore::restoreCount(controller), 3);
    run([&] { return controller.releasePresentation(); });
    // The release ends the pass, and the wait keeps the test from finishing while its coroutine
    // still uses the controller.
    runUntil([&] { return running->done(); });
}

} // namespace
} // namespace pelko::test_support
