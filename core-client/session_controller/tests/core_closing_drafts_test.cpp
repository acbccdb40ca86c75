/*
 * Checks what happens to an unsaved draft when its controller closes. detach moves a writer with a
 * save in hand into a recovery keyed by session and returns a task that finishes the save; restore
 * gives writer and draft to a reopened controller, and flushAll retries what a failed finish left.
 * The tests hold the database closed so that saves stay in flight, inspect the recoveries, then
 * open it and let the tasks end.
 */
#include "core-client/session_controller/core_closing_drafts.h"
#include "core-client/session_controller/tests/controller_fixture.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

class ClosingDraftsTest : public ControllerFixture {
  protected:
    // The database opens first, since a save held by it could not end otherwise. closing_ goes
    // before the base fixture, whose executor it was made with.
    void TearDown() override {
        openDatabase();
        closing_.reset();
        ControllerFixture::TearDown();
    }
    // Hands the controller's writer a save that cannot end while the database is held.
    Snapshot typeWhileHeld(Controller& controller, const std::string& text) {
        // The stored draft is read only on the first call, because a held database cannot answer.
        // Later calls reuse base_, so two texts typed in a row are both successors of the same
        // draft.
        if (!databaseClosed()) {
            base_ = storedDraft();
            closeDatabase();
        }
        const Snapshot typed = base_.successor(text);
        controller.draftWriter()->save(typed, kFollowed, database_);
        return typed;
    }
    std::shared_ptr<Outcome> finishing(std::optional<async::TaskHandle<void>> task) {
        EXPECT_TRUE(task);
        return start([task] { return task->result(); });
    }

    Snapshot base_;
    std::shared_ptr<CoreClosingDrafts> closing_ = CoreClosingDrafts::make(io_.get_executor());
};

// An idle writer stays with its controller: detach returns no task, yet the controller has already
// lost control and its presentation.
TEST_F(ClosingDraftsTest, NothingInHandRecordsNothingYetStopsTheController) {
    auto& controller = open();
    const auto writer = controller.draftWriter();
    EXPECT_FALSE(closing_->detach(controller));
    EXPECT_TRUE(closing_->recoveries().empty());
    EXPECT_TRUE(controller.state().presentationReleased);
    EXPECT_FALSE(controller.state().canControl);
    EXPECT_FALSE(controller.followingAvailable());
    EXPECT_EQ(controller.draftWriter(), writer);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(ClosingDraftsTest, ASaveInHandMovesToARecoveryAndTheControllerGetsAFreshWriter) {
    auto& controller = open();
    const auto writer = controller.draftWriter();
    const Snapshot typed = typeWhileHeld(controller, "half a thought");
    // Taken after the save was handed over, so only what detach announces is counted.
    const int before = notified_;
    auto finished = finishing(closing_->detach(controller));

    EXPECT_NE(controller.draftWriter(), writer);
    EXPECT_EQ(controller.draftWriter()->latest(), std::nullopt);
    EXPECT_GT(notified_, before) << "a new writer object is announced";
    ASSERT_EQ(closing_->recoveries().size(), 1u);
    const auto& recovery = closing_->recoveries().at(kFollowed);
    EXPECT_EQ(recovery.draft, typed);
    EXPECT_EQ(recovery.writer, writer);
    EXPECT_EQ(recovery.database, database_);

    openDatabase();
    runUntil([&] { return finished->done(); });
    EXPECT_EQ(finished->value, "ok");
    EXPECT_TRUE(closing_->recoveries().empty());
    EXPECT_EQ(storedDraft().text, "half a thought");
    run([&] { return controller.releasePresentation(); });
}

// Taking the recovery back does not disturb the finish already running: it still ends with ok and
// leaves the recoveries empty.
TEST_F(ClosingDraftsTest, ReopeningBeforeTheFinishTakesWriterAndDraftBack) {
    auto& closed = open();
    const auto writer = closed.draftWriter();
    const Snapshot typed = typeWhileHeld(closed, "come back");
    auto finished = finishing(closing_->detach(closed));

    auto reopened = make();
    closing_->restore(*reopened);
    EXPECT_EQ(reopened->draftWriter(), writer);
    EXPECT_EQ(reopened->state().draft, typed);
    EXPECT_TRUE(reopened->state().restoredClosingDraft);
    EXPECT_TRUE(closing_->recoveries().empty());

    openDatabase();
    // The writer now serves the reopened controller too, so its saves must have ended as well
    // before the stored text is read.
    runUntil([&] { return finished->done() && !writer->isSaving(); });
    EXPECT_EQ(finished->value, "ok");
    EXPECT_TRUE(closing_->recoveries().empty());
    EXPECT_EQ(storedDraft().text, "come back");
    run([&] { return closed.releasePresentation(); });
    // TearDown retires only the writer of controller_, so a controller made locally is released
    // here.
    run([&] { return reopened->releasePresentation(); });
}

TEST_F(ClosingDraftsTest, ASecondCloseReplacesTheFirstAndAFailedFinishStaysForFlushAll) {
    auto& first = open();
    typeWhileHeld(first, "first");
    auto firstFinish = finishing(closing_->detach(first));
    auto second = make();
    const Snapshot kept = typeWhileHeld(*second, "second");
    auto secondFinish = finishing(closing_->detach(*second));
    ASSERT_EQ(closing_->recoveries().size(), 1u);
    // Both closes use the same session key, so only the id shows that the entry left after the
    // first finish is the second one.
    const Uuid secondID = closing_->recoveries().at(kFollowed).id;
    EXPECT_EQ(closing_->recoveries().at(kFollowed).draft, kept);

    // The first save goes through; the second fails, and so does its one retry.
    writes_.passes = 1;
    writes_.failures = 2;
    openDatabase();
    runUntil([&] { return firstFinish->done() && secondFinish->done(); });
    EXPECT_EQ(firstFinish->value, "ok");
    EXPECT_NE(secondFinish->value, "ok");
    ASSERT_EQ(closing_->recoveries().size(), 1u) << "the first finish removed nothing";
    EXPECT_EQ(closing_->recoveries().at(kFollowed).id, secondID);

    // One failure is enough here. The second finish had two attempts, the save and its retry,
    // while flushAll finds the save already failed and makes only the retry.
    writes_.failures = 1;
    EXPECT_NE(failure([&] { run([&] { return closing_->flushAll(); }); }), "ok");
    EXPECT_EQ(closing_->recoveries().size(), 1u);
    // No failures are left to spend, so this retry stores the text and the recovery goes.
    run([&] { return closing_->flushAll(); });
    EXPECT_TRUE(closing_->recoveries().empty());
    run([&] { return first.releasePresentation(); });
    run([&] { return second->releasePresentation(); });
}

TEST_F(ClosingDraftsTest, RestoringWithoutARecoveryChangesNothing) {
    auto& controller = open();
    const auto writer = controller.draftWriter();
    closing_->restore(controller);
    EXPECT_EQ(notified_, 0);
    EXPECT_EQ(controller.draftWriter(), writer);
    EXPECT_FALSE(controller.state().restoredClosingDraft);
    EXPECT_FALSE(writer->isSaving());
    // Covers erase while there is no recovery to drop.
    closing_->erase();
    run([&] { return controller.releasePresentation(); });
}

} // namespace
} // namespace pelko::test_support
