/*
 * Exercises a controller's creation, release, announcements, information updates and teardown on
 * the fixture's client, database and event loop. Coroutines go through run() or launch(), results
 * are read from state(), and notified_ counts the announced changes, running on across the calls
 * of a test. A test that takes its controller from open() also awaits releasePresentation() or
 * clearRetiredPresentation() before it ends.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/session_controller/tests/controller_fixture.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/errors/noise_error.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

class SessionControllerTest : public ControllerFixture {
  protected:
    // Turns the outcome of a creation into text. "created" stands for no exception, so a creation
    // that should have been refused fails the comparison with a readable value. A controller that
    // does get made is dropped at once, since the result of create() is ignored.
    std::string creationFailure(const std::function<std::shared_ptr<Controller>()>& create) {
        try {
            create();
        } catch (...) {
            return CoreErrorWords::words(std::current_exception());
        }
        return "created";
    }
};

TEST_F(SessionControllerTest, AnotherSessionsEntryOrFeedFailsCreation) {
    const std::string foreign = "This conversation belongs to another session.";
    // Differs from kFollowed in the incarnation alone, so agreement in the rest of the target is
    // not enough to be accepted.
    CoreSessionTarget otherIncarnation = kFollowed;
    otherIncarnation.incarnation = digits('d');
    EXPECT_EQ(creationFailure([&] { return make(nullptr, entry(otherIncarnation)); }), foreign);
    EXPECT_EQ(creationFailure([&] { return make(nullptr, entry(kSecond)); }), foreign);

    // Equal target, but another session object: the feed follows someone else's client state.
    auto twin = std::make_shared<CoreSession>(kFollowed, client_);
    auto twinFeed = CoreConversationFeed::make(io_.get_executor(), twin,
                                               CoreConversationFeed::kControllerInterval, clock_);
    EXPECT_EQ(creationFailure([&] { return make(twinFeed); }), foreign);
    // The test made this feed and the controller refused it, so the test has to release it.
    run([&] { return twinFeed->release(); });

    auto own = makeFeed();
    // The controller is a temporary that is gone after this statement. The local pointer keeps the
    // feed alive for the release that follows.
    EXPECT_EQ(make(own)->feed(), own);
    run([&] { return own->release(); });
}

TEST_F(SessionControllerTest, WithoutASavedFeedItMakesItsOwnAtSixteenMilliseconds) {
    auto& controller = open();
    ASSERT_TRUE(controller.feed());
    EXPECT_EQ(controller.feed()->session(), session_);
    EXPECT_EQ(controller.feed()->minimumInterval(), std::chrono::milliseconds(16));
    const auto& s = controller.state();
    EXPECT_TRUE(s.isRestoring);
    EXPECT_FALSE(s.presentationReleased);
    EXPECT_TRUE(s.canControl);
    EXPECT_TRUE(s.lastControl);
    EXPECT_TRUE(s.inputAvailable);
    EXPECT_TRUE(controller.followingAvailable());
    // The two revisions start out different, so neither can be mistaken for the other.
    EXPECT_NE(s.followRevision, s.continuationRevision);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionControllerTest, AFailedReleaseIsRethrownToLaterCallersWithoutAskingTheFeedAgain) {
    // Zeroed first, so that the counts below cover this test's requests alone.
    releaseRequests = 0;
    auto pool = makePool(&refusingReleases);
    controller_ = make(pool->feed(session_));
    auto first = launch([&] { return controller_->releasePresentation(); });
    // Launched before the first call is waited for, so two callers share one release. The run()
    // further down is a third caller, arriving after the failure. All three get "invalid", yet the
    // feed is asked once.
    auto second = launch([&] { return controller_->releasePresentation(); });
    runUntil([&] { return first->done() && second->done(); });
    EXPECT_EQ(first->value, "invalid");
    EXPECT_EQ(second->value, "invalid");
    EXPECT_EQ(failure([&] { run([&] { return controller_->releasePresentation(); }); }), "invalid");
    EXPECT_EQ(releaseRequests, 1);
    // The failure does not undo the release: the presentation counts as released, and both control
    // and following stay off.
    EXPECT_TRUE(controller_->state().presentationReleased);
    EXPECT_FALSE(controller_->state().canControl);
    EXPECT_FALSE(controller_->followingAvailable());

    // Teardown goes on past the failure.
    run([&] { return controller_->clearRetiredPresentation(); });
    EXPECT_TRUE(controller_->draftWriter()->isRetired());
    // Dropping the controller and purging the pool must not ask for another release either, so the
    // count is read again after both.
    controller_.reset();
    runFor(std::chrono::milliseconds(10));
    run([&] { return pool->purge(); });
    EXPECT_EQ(releaseRequests, 1);
}

TEST_F(SessionControllerTest, ARenamedHostIsTrimmedAndBlanksKeepTheName) {
    auto& controller = open();
    // The rows run in order on one controller, so the name and the count carry over. It starts as
    // "Studio"; "  Attic \n" is trimmed to "Attic" and brings the count to 1; the last two rows
    // leave both as they are.
    const struct {
        const char* given;
        const char* expected;
        int notified;
    } rows[] = {
        {" \n\t ", "Studio", 0}, {"Studio", "Studio", 0}, {"  Attic \n", "Attic", 1},
        {"Attic", "Attic", 1},   {"", "Attic", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        controller.hostRenamed(row.given);
        EXPECT_EQ(controller.state().hostName, row.expected);
        EXPECT_EQ(notified_, row.notified);
    }
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionControllerTest, AnEqualValueTellsNoOneButACallbackAlwaysDoes) {
    auto& controller = open();
    // Nothing is on the error line and no resume origin is set yet, so both calls write what is
    // already there.
    controller.dismissError();
    controller.setResumedFrom(std::nullopt);
    EXPECT_EQ(notified_, 0);

    const auto failure =
        std::make_exception_ptr(CoreSessionError(CoreSessionError::Case::wrongReceipt));
    controller.report(failure);
    controller.report(failure);
    EXPECT_EQ(notified_, 1) << "the same error text twice";
    EXPECT_EQ(controller.state().error, "This receipt belongs to another session.");

    controller.setResumedFrom(kSecond);
    controller.setResumedFrom(kSecond);
    EXPECT_EQ(notified_, 2);

    // Unlike the values above, a callback is not compared with the one in place: setting the same
    // one twice takes the count from 2 to 4.
    Controller::ConnectionFailed callback = [](const std::exception_ptr&) {};
    controller.setConnectionFailed(callback);
    controller.setConnectionFailed(callback);
    EXPECT_EQ(notified_, 4);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionControllerTest, FreshInformationKeepsControlOffAfterReleaseAndLastControlOffline) {
    auto& controller = open();
    auto waiting = entry();
    // One call changes two separate facts: the agent state turns inputAvailable off, and the
    // second argument turns canControl off.
    waiting.agentState = "working";
    controller.updateInformation(waiting, false);
    EXPECT_FALSE(controller.state().inputAvailable);
    EXPECT_FALSE(controller.state().canControl);
    EXPECT_FALSE(controller.state().lastControl) << "online: the right last seen";
    const int before = notified_;
    controller.updateInformation(waiting, false);
    EXPECT_EQ(notified_, before) << "an unchanged entry announces nothing";

    // While offline, canControl follows the argument, but lastControl keeps the false of the last
    // online update. The two therefore disagree below.
    controller.setLink(CoreHostLink::offline());
    controller.updateInformation(entry(), true);
    EXPECT_TRUE(controller.state().canControl);
    EXPECT_FALSE(controller.state().lastControl) << "kept while offline";

    EXPECT_THROW(controller.updateInformation(entry(kSecond), true), CoreSessionError);
    // This entry comes with false, which would turn canControl off if it were applied. That it
    // stays true shows that a refusal leaves no half-made update behind.
    auto refused = entry();
    refused.provider = "gemini";
    EXPECT_THROW(controller.updateInformation(refused, false), NoiseError);
    EXPECT_TRUE(controller.state().canControl) << "a refused entry changes nothing";
    EXPECT_TRUE(controller.state().inputAvailable);

    // After the release an update can no longer turn canControl on. The link is online again,
    // though, so lastControl still takes the new value.
    run([&] { return controller.releasePresentation(); });
    controller.setLink(CoreHostLink::online());
    controller.updateInformation(entry(), true);
    EXPECT_FALSE(controller.state().canControl);
    EXPECT_TRUE(controller.state().lastControl);
}

TEST_F(SessionControllerTest, ClearingFlushesTheDraftWhoseLastSaveFailed) {
    auto& controller = open();
    // One injected failure: the first save fails and the next one goes through, which gives the 2
    // attempts checked at the end.
    writes_.failures = 1;
    const auto typed = storedDraft().successor("keep this");
    controller.draftWriter()->save(typed, kFollowed, database_);
    // The failed save also ends isSaving; what remains of it is the writer's error, and the text
    // is not stored yet.
    runUntil([&] { return !controller.draftWriter()->isSaving(); });
    ASSERT_TRUE(controller.draftWriter()->error());

    // The clear has to write the unsaved draft before it retires the writer, or the typed text
    // would be lost. The successful write also removes the error.
    run([&] { return controller.clearRetiredPresentation(); });
    EXPECT_EQ(storedDraft().text, "keep this");
    EXPECT_TRUE(controller.draftWriter()->isRetired());
    EXPECT_EQ(controller.draftWriter()->error(), std::nullopt);
    EXPECT_EQ(writes_.attempts, 2) << "the failed save and its one retry";
}

TEST_F(SessionControllerTest, ClearingEmptiesThePresentationAndKeepsTheHostName) {
    auto& controller = open();
    controller.hostRenamed("Attic");
    // A staged attachment, as the receipt refresh reads it from the database.
    const auto asset =
        CoreAssetRecord::hostImport(digits('d'), kFollowed, "/srv/plan.txt", Uuid::random());
    // Written straight into the table, so the controller learns of the asset only through the
    // refresh below.
    run([&] {
        return database_->run([&asset](storage::CoreConversationDatabase& d) {
            storage::rows::execute(
                d.database(), "INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
                {storage::rows::blob(kFollowed.data()), storage::rows::blob(asset.assetID.data()),
                 storage::rows::blob(asset.encode())});
        });
    });
    run([&] { return controller.refreshReceipts(); });
    ASSERT_EQ(controller.state().attachments, std::vector<CoreAssetRecord>{asset});
    // Puts something on the error line, so that finding it empty after the clear means something.
    controller.report(std::make_exception_ptr(std::runtime_error("boom")));
    run([&] { return controller.clearRetiredPresentation(); });
    const auto& s = controller.state();
    EXPECT_EQ(s.conversation, std::nullopt);
    EXPECT_EQ(s.draft, std::nullopt);
    EXPECT_TRUE(s.attachments.empty());
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_FALSE(s.isRestoring);
    // The refresh above had loaded the commands, and the clear takes that back. The host name is
    // not part of what is cleared.
    EXPECT_FALSE(controller.commandsLoaded());
    EXPECT_EQ(s.hostName, "Attic");
    EXPECT_TRUE(s.presentationReleased);
}

} // namespace
} // namespace pelko::test_support
