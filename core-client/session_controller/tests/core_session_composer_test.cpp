/*
 * Checks how a draft leaves the composer (queued, steered, withdrawn or archived) by comparing
 * three things: the controller's published state, the requests the fake host recorded and the
 * draft left in storage. A test opens a conversation with a draft, scripts the host's answers,
 * then either drives an operation to its end with run or starts it with launch and steps it with
 * runUntil, so that something else can happen in the middle. show writes straight into the
 * controller's state to set up a situation without the host. The archive tests also write to the
 * database directly, because the hold they need is a stored row.
 */
#include "core-client/session_controller/core_session_composer.h"
#include "core-client/session_controller/tests/controller_fixture.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/draft_operations.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko::test_support {
namespace {

class SessionComposerTest : public ControllerFixture {
  protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // Defaults for every test of this class; a test that needs a slow answer calls
        // acceptCommands again with a delay.
        acceptCommands({"session.message", "session.unqueue"});
    }
    // The host's status names the commands and the queue given.
    void answerStatus(boost::json::array commands, boost::json::array queued) {
        // Both arrays are captured by value: the handler answers requests that come after this
        // method has returned and its parameters are gone.
        host_.on("session.status", [commands, queued](const FakeHost::Request& r) {
            boost::json::object more{{"queued", queued}};
            more["pelkoCommands"] =
                boost::json::object{{"source", "claude"}, {"commands", commands}};
            return FakeHost::status(r, more);
        });
    }
    static boost::json::object task(const std::string& command, const std::string& text) {
        return {{"command", command}, {"state", "queued"}, {"text", text}, {"truncated", false}};
    }
    void refreshCommands() {
        run([&] { return CoreSessionComposer::refreshSlashCommands(*controller_); });
    }
    // Changes the provider alone: the current information is copied, edited and written back
    // whole, so its other fields keep their values.
    void showProvider(std::string provider) {
        auto information = controller_->state().information;
        information.provider = std::move(provider);
        show(&Controller::State::information, information);
    }
    CoreSendOutcome queue() {
        return run([&] { return CoreSessionComposer::queueMessage(*controller_); });
    }
};

TEST_F(SessionComposerTest, ATerminalNeverAsksForItsStatus) {
    auto& controller = openWithDraft();
    showProvider("terminal");
    // The count is compared with this starting value and not with zero, so a status request made
    // while opening does not matter.
    const std::size_t asked = host_.requestCount("session.status");
    refreshCommands();
    EXPECT_EQ(host_.requestCount("session.status"), asked);
    EXPECT_EQ(controller.state().slashCommands, std::nullopt);
}

TEST_F(SessionComposerTest, CommandsAndQueueAreShownAndTheSameAgainTellsNoOne) {
    auto& controller = openWithDraft();
    answerStatus({boost::json::object{{"name", "review"}}},
                 {task("0C32F608-68DE-41EF-8170-0A299E93C0F0", "later")});
    refreshCommands();
    ASSERT_TRUE(controller.state().slashCommands);
    ASSERT_EQ(controller.state().slashCommands->commands.size(), 1u);
    EXPECT_EQ(controller.state().slashCommands->commands[0].name, "review");
    ASSERT_EQ(controller.state().hostQueued.size(), 1u);
    EXPECT_EQ(controller.state().hostQueued[0].text, "later");

    // The host repeats the identical answer, so a refresh that published without comparing first
    // would raise this count.
    const int seen = notified_;
    refreshCommands();
    EXPECT_EQ(notified_, seen);

    // A failed read changes nothing and shows nothing.
    host_.on("session.status",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "Unavailable"); });
    refreshCommands();
    EXPECT_EQ(notified_, seen);
    EXPECT_EQ(controller.state().error, std::nullopt);
}

TEST_F(SessionComposerTest, TheProvidersThatQueueOnTheHost) {
    auto& controller = openWithDraft();
    // The name is compared without surrounding white space or case, and "acp" may carry a suffix
    // after a colon: " ACP:Gemini \n" counts as "acp:gemini", and "acp:" passes with nothing
    // behind the colon. "acpx" fails, so a bare prefix match would be too wide.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"claude", true},    {"claude-native", true},  {"codex", true}, {"acp", true},
        {"opencode", true},  {" ACP:Gemini \n", true}, {"acp:", true},  {"CODEX", true},
        {"terminal", false}, {"acpx", false},          {"", false},     {"gemini", false},
    };
    for (const auto& [provider, supported] : rows) {
        showProvider(provider);
        EXPECT_EQ(CoreSessionComposer::supportsHostQueue(controller), supported) << provider;
    }
}

TEST_F(SessionComposerTest, AQueuedMessageIsPreviewedAndTheDraftStartsOver) {
    auto& controller = openWithDraft();
    const std::string long161(161, 'q');
    // Forty characters of eight bytes each: short to read, long on the wire.
    std::string flags;
    for (int i = 0; i < 40; ++i)
        flags += "\U0001F1EB\U0001F1F7";
    struct Row {
        std::string text;
        std::string preview;
        bool truncated;
    };
    // The preview is cut by characters, but the truncated mark also follows the size in bytes. 161
    // letters lose one and are marked; 40 flags take 320 bytes, are shown whole and are marked all
    // the same.
    const std::vector<Row> rows = {
        {long161, std::string(160, 'q'), true},
        {flags, flags, true},
        {"short", "short", false},
    };
    // The rows share one controller, so each send adds to the same queue. That is why the newest
    // entry is read with back() and the final size must equal the number of rows.
    for (const auto& row : rows) {
        controller.edit(row.text);
        const CoreSendOutcome outcome = queue();
        ASSERT_TRUE(outcome.pendingCommand()) << controller.state().error.value_or("");
        const auto& queued = controller.state().hostQueued.back();
        // The shown entry carries the id of the pending command, the same id by which a queued
        // message is withdrawn later.
        EXPECT_EQ(queued.command, outcome.pendingCommand()->id.string());
        EXPECT_EQ(queued.state, CoreSessionQueuedTask::State::queued);
        EXPECT_EQ(queued.text, row.preview);
        EXPECT_EQ(queued.truncated, row.truncated);
        // Queueing and steering send the same command, session.message; this field tells the host
        // which one is meant.
        EXPECT_EQ(host_.lastRequest("session.message")->body.at("deliver"), "after_turn");
        // The sent draft was cleared: the composer shows the empty draft stored after it.
        EXPECT_EQ(controller.state().draft, storedDraft());
        EXPECT_EQ(controller.state().draft->text, "");
        EXPECT_FALSE(controller.state().isSending);
    }
    EXPECT_EQ(controller.state().hostQueued.size(), rows.size());
}

TEST_F(SessionComposerTest, ASteeringMessageIsNotQueued) {
    auto& controller = openWithDraft();
    controller.edit("look at the tests first");
    EXPECT_TRUE(
        run([&] { return CoreSessionComposer::steerMessage(controller); }).pendingCommand());
    EXPECT_EQ(host_.lastRequest("session.message")->body.at("deliver"), "steer");
    EXPECT_TRUE(controller.state().hostQueued.empty());
    // Nothing to send: refused without a word.
    EXPECT_EQ(run([&] { return CoreSessionComposer::steerMessage(controller); }),
              CoreSendOutcome::notSent());
    // The first send had already emptied the draft, so the second call found nothing to send. It
    // says so through its result alone and leaves the error unset.
    EXPECT_EQ(controller.state().error, std::nullopt);
}

TEST_F(SessionComposerTest, AnEditMadeWhileAMessageGoesOutStays) {
    auto& controller = openWithDraft();
    // The delayed answer keeps the send open long enough for the edit to fall between request and
    // answer.
    acceptCommands({"session.message"}, "dispatched", std::chrono::milliseconds(150));
    controller.edit("first");
    auto sending = launch([&] { return CoreSessionComposer::queueMessage(controller); });
    // Once the host has counted the request, its text is fixed as "first"; an edit made before
    // that point could have gone out instead.
    runUntil([&] { return host_.requestCount("session.message") == 1; });
    controller.edit("typed meanwhile");
    runUntil([&] { return sending->done(); });
    EXPECT_EQ(sending->value, "ok");
    // Finishing a send may clear only the draft that was sent. Clearing without that check would
    // lose what was typed in the meantime.
    EXPECT_EQ(controller.state().draft->text, "typed meanwhile");
    EXPECT_EQ(host_.lastRequest("session.message")->body.at("data"), "first");
}

TEST_F(SessionComposerTest, AMessageQueuedAfterTheReleaseIsNotShown) {
    auto& controller = openWithDraft();
    acceptCommands({"session.message"}, "dispatched", std::chrono::milliseconds(150));
    controller.edit("after this turn");
    auto sending = launch([&] { return CoreSessionComposer::queueMessage(controller); });
    runUntil([&] { return host_.requestCount("session.message") == 1; });
    auto releasing = launch([&] { return controller.releasePresentation(); });
    // Waits for the flag before letting the send finish, so that the answer meets a presentation
    // that is already released.
    runUntil([&] { return controller.state().presentationReleased; });
    runUntil([&] { return sending->done() && releasing->done(); });
    ASSERT_TRUE(sending->done());
    // After the release no entry is added to the shown queue, yet the sending flag must still be
    // cleared and no error left behind.
    EXPECT_TRUE(controller.state().hostQueued.empty());
    EXPECT_FALSE(controller.state().isSending);
    EXPECT_EQ(controller.state().error, std::nullopt);
    // The host holds the message: the sent draft is no longer the stored one.
    EXPECT_EQ(storedDraft().text, "");
}

TEST_F(SessionComposerTest, WithdrawingIgnoresTheCaseOfTheQueuedId) {
    auto& controller = openWithDraft();
    const Uuid queued = Uuid::random();
    std::string lower = queued.string();
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const CoreSessionQueuedTask first{lower, CoreSessionQueuedTask::State::queued, "one", false};
    const CoreSessionQueuedTask other{Uuid::random().string(), CoreSessionQueuedTask::State::held,
                                      "two", false};
    // The list holds the id in lower case while the call below passes the Uuid itself, so a plain
    // string comparison could miss the entry. The second task shows that only the matching one is
    // removed.
    show(&Controller::State::hostQueued, std::vector<CoreSessionQueuedTask>{first, other});
    EXPECT_TRUE(run([&] { return CoreSessionComposer::unqueueMessage(controller, queued); }));
    EXPECT_EQ(controller.state().hostQueued, std::vector<CoreSessionQueuedTask>{other});
    EXPECT_FALSE(controller.state().isSending);

    // Offline nothing goes out.
    controller.setLink(CoreHostLink::offline());
    EXPECT_FALSE(run([&] { return CoreSessionComposer::unqueueMessage(controller, queued); }));
    // The one request counted is from the withdrawal made while online.
    EXPECT_EQ(host_.requestCount("session.unqueue"), 1u);
}

// ---- Archiving a reviewed draft ----------------------------------------------------------------

class SessionArchiveTest : public ControllerFixture {
  protected:
    // Runs the body as one database job and waits for it, so results can be used at once and
    // captured references stay valid.
    template <class Body> auto turn(Body body) {
        return run([&] { return database_->run(body); });
    }
    // A draft the restore found held for review.
    Controller& openWithReviewedDraft(const std::string& text) {
        auto& controller = openWithDraft();
        controller.edit(text);
        // The text has to be in storage before the hold is added, since the hold concerns the
        // stored draft.
        flushDraft();
        turn([](storage::CoreConversationDatabase& d) {
            storage::rows::execute(d.database(),
                                   "INSERT INTO draft_review_holds(command,target) VALUES(?,?)",
                                   {storage::rows::blob(Bytes(36, 0x41)),
                                    storage::rows::blob(kFollowed.session.data())});
        });
        // The row was inserted behind the controller's back; this refresh is what makes it notice
        // the hold and ask for a review.
        run([&] { return controller.refreshReceipts(); });
        EXPECT_TRUE(controller.state().needsDraftReview);
        return controller;
    }
    std::vector<Snapshot> history() {
        return turn([](storage::CoreConversationDatabase& d) {
            return storage::drafts::draftVersions(d, kFollowed);
        });
    }
    void archive() {
        run([&] { return controller_->archiveDraftAndBeginEmpty(); });
    }
};

TEST_F(SessionArchiveTest, WithoutAPendingReviewNothingHappens) {
    auto& controller = openWithDraft();
    controller.edit("kept");
    flushDraft();
    // An error is planted so that the test can tell a call that does nothing from one that clears
    // the error on its way in.
    show(&Controller::State::error, std::optional<std::string>("An earlier failure."));
    const int seen = notified_;
    archive();
    EXPECT_EQ(notified_, seen);
    EXPECT_EQ(controller.state().error, "An earlier failure.");
    EXPECT_EQ(controller.state().draft->text, "kept");
    EXPECT_TRUE(history().empty());
}

TEST_F(SessionArchiveTest, ASuccessfulArchiveShowsAnEmptyDraftAndTheReviewedOneInTheHistory) {
    auto& controller = openWithReviewedDraft("maybe sent already");
    archive();
    const auto& s = controller.state();
    EXPECT_FALSE(s.isSending);
    EXPECT_FALSE(s.needsDraftReview);
    EXPECT_EQ(s.draft->text, "");
    // Compares the whole snapshot, not just the text, so the draft on view must be the very one in
    // storage.
    EXPECT_EQ(s.draft, storedDraft());
    const auto versions = history();
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].text, "maybe sent already");
    EXPECT_TRUE(controller.canSend());
}

TEST_F(SessionArchiveTest, TypingWhileItRunsKeepsTheTypedDraftAndASecondCallDoesNothing) {
    auto& controller = openWithReviewedDraft("reviewed");
    // With the database closed the archive cannot complete, which holds it in its sending state
    // for as long as the test needs.
    closeDatabase();
    auto first = launch([&] { return controller.archiveDraftAndBeginEmpty(); });
    idle();
    ASSERT_TRUE(controller.state().isSending);
    auto second = launch([&] { return controller.archiveDraftAndBeginEmpty(); });
    idle();
    // The second call returns at once because the first is still in flight; it neither waits for
    // it nor queues behind it.
    EXPECT_TRUE(second->done());
    controller.edit("typed meanwhile");
    // Lets the waiting archive go on, now with a newer draft on view than the one it set out to
    // archive.
    openDatabase();
    runUntil([&] { return first->done(); });
    EXPECT_EQ(first->value, "ok");
    EXPECT_FALSE(controller.state().isSending);
    EXPECT_EQ(controller.state().draft->text, "typed meanwhile");
    const auto versions = history();
    // The reviewed text must be somewhere in the history; its position and the number of versions
    // are left open.
    EXPECT_TRUE(std::any_of(versions.begin(), versions.end(),
                            [](const Snapshot& v) { return v.text == "reviewed"; }));
}

} // namespace
} // namespace pelko::test_support
