#include "core-client/session_controller/tests/controller_fixture.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

constexpr std::size_t kLimit = 1'048'576;

class SessionSendingTest : public ControllerFixture {
  protected:
    std::vector<Snapshot> history() {
        return run([&] {
            return database_->run(
                [](storage::CoreConversationDatabase& d) { return d.draftVersions(kFollowed); });
        });
    }
};

TEST_F(SessionSendingTest, ADraftAtTheLimitIsSavedAndOneByteMoreIsOnlyShown) {
    auto& controller = openWithDraft();
    // Multi-byte text: the limit counts UTF-8 bytes, not characters.
    const std::string atLimit = std::string(kLimit - 4, 'a') + "\u00e9\u00e9";
    controller.edit(atLimit);
    flushDraft();
    EXPECT_EQ(storedDraft().text, atLimit);
    EXPECT_FALSE(controller.draftOverLimit());
    EXPECT_TRUE(controller.canSend());

    const int writes = writes_.attempts;
    const int seen = notified_;
    controller.edit(atLimit + "b");
    EXPECT_EQ(notified_, seen + 1);
    EXPECT_EQ(controller.state().draft->text, atLimit + "b");
    EXPECT_TRUE(controller.draftOverLimit());
    EXPECT_FALSE(controller.canSend());
    flushDraft();
    EXPECT_EQ(writes_.attempts, writes);
    EXPECT_EQ(storedDraft().text, atLimit);
}

TEST_F(SessionSendingTest, GoingOverTheLimitAndBackSavesOneSnapshotContinuingTheLastSaved) {
    auto& controller = openWithDraft();
    controller.edit("short");
    flushDraft();
    const Snapshot saved = storedDraft();
    ASSERT_EQ(saved.text, "short");
    const int writes = writes_.attempts;

    const std::string big(kLimit + 1, 'x');
    controller.edit(big);
    controller.edit(big + "y");
    EXPECT_EQ(controller.state().draft->previous, saved.revision);
    controller.edit("back");
    EXPECT_EQ(controller.state().draft->previous, saved.revision);
    flushDraft();

    // One write, and it continues the saved revision: a snapshot of another base would have
    // gone to Draft History and left "short" as the draft.
    EXPECT_EQ(writes_.attempts, writes + 1);
    EXPECT_EQ(storedDraft(), controller.state().draft);
    EXPECT_TRUE(history().empty());

    // The next edit builds on the saved one again.
    const Snapshot back = *controller.state().draft;
    controller.edit("back again");
    EXPECT_EQ(controller.state().draft->previous, back.revision);
}

TEST_F(SessionSendingTest, EditingDoesNothingWithoutADraftOrOnceReleased) {
    auto& controller = open();
    controller.edit("lost");
    EXPECT_FALSE(controller.state().draft);
    EXPECT_FALSE(controller.draftOverLimit());

    show(&Controller::State::draft, std::optional<Snapshot>(storedDraft()));
    run([&] { return controller.releasePresentation(); });
    const auto before = controller.state().draft;
    controller.edit("too late");
    EXPECT_EQ(controller.state().draft, before);
}

TEST_F(SessionSendingTest, TheHeldTextIsShownOnlyWhileTheHeldDraftIsTheDraft) {
    auto& controller = openWithDraft();
    EXPECT_EQ(controller.heldText(), std::nullopt);
    controller.edit("kept for later");
    show(&Controller::State::held, controller.state().draft);
    EXPECT_EQ(controller.heldText(), "kept for later");

    // Same text under another revision is another draft.
    controller.edit("kept for later");
    EXPECT_EQ(controller.heldText(), std::nullopt);
    show(&Controller::State::draft, std::optional<Snapshot>());
    EXPECT_EQ(controller.heldText(), std::nullopt);
}

} // namespace
} // namespace pelko::test_support
