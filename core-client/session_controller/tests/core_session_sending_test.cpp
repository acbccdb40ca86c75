/*
 * Exercises how a session controller saves, sends, holds and recovers the draft of one session,
 * with a database on one side and a fake host on the other. Most tests open a controller, bring it
 * into a chosen state by edits or by showing that state directly, then call send, hold or a check.
 * They compare the returned outcome with the controller's state and with what the database or the
 * host received. Since an edit shows at once but is saved later, tests flush before they compare
 * the stored draft.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/session_controller/tests/controller_fixture.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/assets/testing/asset_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/draft_operations.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

// Inclusive: a text of 1,048,576 bytes (1024 times 1024) is saved and sent, one of 1,048,577 is
// only shown.
constexpr std::size_t kLimit = 1'048'576;

using State = CoreCommand::State;

// The helpers work on the same database as the controller, so a test can change stored rows
// without the controller knowing and see how its next call copes.
class SessionSendingTest : public ControllerFixture {
  protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // Both operations are accepted unless a test says otherwise; one that needs a refusal or a
        // receipt installs its own answer after this.
        acceptCommands({"session.message", "session.input"});
    }
    template <class Body> auto turn(Body body) {
        // The body runs as one database turn and its result is handed back once the turn is over,
        // so bodies may capture the caller's locals by reference.
        return run([&] { return database_->run(body); });
    }
    // A final dictation of " team" into the followed session's draft of `baseRevision`, saved.
    storage::CoreDictationCandidate savedDictation(Bytes baseRevision) {
        // The caller picks the base revision because it decides the result: a candidate based on
        // the shown draft's own revision is applied, one based on the revision before it is
        // refused.
        storage::CoreDictationCandidate candidate;
        candidate.id = Uuid::random();
        candidate.target = kFollowed;
        candidate.baseRevision = std::move(baseRevision);
        candidate.revision = 1;
        candidate.text = " team";
        candidate.isFinal = true;
        turn([&](storage::CoreConversationDatabase& d) {
            storage::drafts::saveDictationCandidate(d, candidate);
        });
        return candidate;
    }
    CoreSendOutcome send(std::set<CoreIdentity> attachments = {}) {
        // Without attachments the draft's text has to carry the message alone, so an empty draft
        // is then not sent.
        return run([&] { return controller_->send(attachments); });
    }
    // A command of the followed session as the client reserved it, now in `state`.
    CorePendingCommand stored(State state, std::string operation = "session.message",
                              std::uint64_t total = 10) {
        // The command is reserved first as the helper builds it; a second turn then saves it again
        // with the requested state and progress.
        auto c = storage::testing::command(kFollowed.host, kFollowed, std::move(operation), total);
        EXPECT_TRUE(turn([&](storage::CoreConversationDatabase& d) {
            return storage::commands::reserveCommand(d, c);
        }));
        c.lifecycle.state = state;
        // The written count has to fit the state: with the default total of 10, dispatched gives
        // 10, partial gives 3 and the other states give 0. A partial command therefore needs a
        // total above 3.
        c.lifecycle.written = state == State::dispatched ? c.lifecycle.total
                              : state == State::partial  ? 3
                                                         : 0;
        turn([&](storage::CoreConversationDatabase& d) {
            storage::commands::saveCommand(d, c, false);
        });
        return c;
    }
    // Renames the table of stored commands away (`broken`) or back.
    void breakCommands(bool broken) {
        // While the table is away, statements that name client_commands fail, but its rows are
        // kept and come back with the second rename. Calls have to alternate between true and
        // false, since renaming a table that is not there fails too.
        turn([broken](storage::CoreConversationDatabase& d) {
            storage::rows::execute(d.database(),
                                   broken ? "ALTER TABLE client_commands RENAME TO gone"
                                          : "ALTER TABLE gone RENAME TO client_commands",
                                   {});
        });
    }
    void holdForReview() {
        // The command is a 36-byte filler and belongs to no command of the test. The target here
        // is the session's bytes alone, whereas the rows planted in client_assets and
        // submitted_drafts carry the bytes of the whole target.
        turn([](storage::CoreConversationDatabase& d) {
            storage::rows::execute(d.database(),
                                   "INSERT INTO draft_review_holds(command,target) VALUES(?,?)",
                                   {storage::rows::blob(Bytes(36, 0x41)),
                                    storage::rows::blob(kFollowed.session.data())});
        });
    }
    // Counts the requests of the whole test, so a test that loops has to compare with the count
    // taken before its step.
    std::size_t messages() { return host_.requestCount("session.message"); }
    // Stays empty as long as each save continues the stored revision, which is how a test sees
    // that no snapshot was pushed aside.
    std::vector<Snapshot> history() {
        return run([&] {
            return database_->run([](storage::CoreConversationDatabase& d) {
                return storage::drafts::draftVersions(d, kFollowed);
            });
        });
    }
};

TEST_F(SessionSendingTest, ADraftAtTheLimitIsSavedAndOneByteMoreIsOnlyShown) {
    auto& controller = openWithDraft();
    // Multi-byte text: the limit counts UTF-8 bytes, not characters.
    const std::string atLimit = std::string(kLimit - 4, 'a') + "\u00e9\u00e9";
    // 1,048,572 letters and two characters of two bytes each make exactly 1,048,576 bytes.
    controller.edit(atLimit);
    flushDraft();
    EXPECT_EQ(storedDraft().text, atLimit);
    EXPECT_FALSE(controller.draftOverLimit());
    EXPECT_TRUE(controller.canSend());

    // Attempts are counted, so even a write that was tried and failed would show up below.
    const int writes = writes_.attempts;
    const int seen = notified_;
    // An edit over the limit still replaces the shown draft and notifies once; only saving and
    // sending are turned off.
    controller.edit(atLimit + "b");
    EXPECT_EQ(notified_, seen + 1);
    EXPECT_EQ(controller.state().draft->text, atLimit + "b");
    EXPECT_TRUE(controller.draftOverLimit());
    EXPECT_FALSE(controller.canSend());
    flushDraft();
    EXPECT_EQ(writes_.attempts, writes);
    // The database keeps the last text that fitted, so the shown and the stored draft differ until
    // the text is short enough again.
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
    // Neither of the two long texts is ever stored. The second must therefore continue the saved
    // revision and not the first long one, which the database does not know.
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
    // No draft has been shown yet, so there is no snapshot for the edit to continue; it is dropped
    // instead of starting a draft.
    auto& controller = open();
    controller.edit("lost");
    EXPECT_FALSE(controller.state().draft);
    EXPECT_FALSE(controller.draftOverLimit());

    // Now a draft is on view, so the release alone has to stop the second edit.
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
    // Holding exactly the snapshot on view makes the two match, and the held text appears.
    show(&Controller::State::held, controller.state().draft);
    EXPECT_EQ(controller.heldText(), "kept for later");

    // Same text under another revision is another draft.
    controller.edit("kept for later");
    EXPECT_EQ(controller.heldText(), std::nullopt);
    // The held snapshot is still set here, but without a draft it has nothing to match.
    show(&Controller::State::draft, std::optional<Snapshot>());
    EXPECT_EQ(controller.heldText(), std::nullopt);
}

TEST_F(SessionSendingTest, ADraftAtTheLimitGoesOutAndTheComposerStartsOverOnTheStoredDraft) {
    auto& controller = openWithDraft();
    // There is no flush before the send: the send itself has to save this edit before it can
    // submit it.
    controller.edit(std::string(kLimit, 'a'));
    const CoreSendOutcome outcome = send();
    ASSERT_TRUE(outcome.pendingCommand());
    EXPECT_EQ(outcome.pendingCommand()->lifecycle.state, State::dispatched);
    // The full text reaches the host, so the limit that allows saving also allows sending, with
    // nothing cut off.
    EXPECT_EQ(host_.lastRequest("session.message")->body.at("data").as_string().size(), kLimit);
    const auto& s = controller.state();
    EXPECT_FALSE(s.isSending);
    EXPECT_TRUE(controller.commandsLoaded());
    EXPECT_EQ(s.error, std::nullopt);
    // The sent draft was settled: the composer shows the empty draft stored after it.
    EXPECT_EQ(s.draft, storedDraft());
    EXPECT_EQ(s.draft->text, "");
}

TEST_F(SessionSendingTest, EachSendConditionAloneTurnsSendOff) {
    auto& controller = openWithDraft();
    controller.edit("ready");
    flushDraft();
    using S = Controller::State;
    struct Row {
        const char* name;
        std::function<void(bool)> broken;
    };
    // Each row breaks one condition when called with true and mends it with false. The rows that
    // replace the draft keep a copy taken when the table is built, after the flush, so the saved
    // draft is what they put back.
    const std::vector<Row> rows = {
        {"released", [&](bool b) { show(&S::presentationReleased, b); }},
        {"no control", [&](bool b) { show(&S::canControl, !b); }},
        {"offline",
         [&](bool b) {
             show(&S::link, b ? CoreHostLink::offline(std::nullopt) : CoreHostLink::online());
         }},
        {"input unavailable", [&](bool b) { show(&S::inputAvailable, !b); }},
        {"commands not loaded",
         [&](bool b) { CoreSessionControllerProbe::setCommandsLoaded(controller, !b); }},
        {"sending", [&](bool b) { show(&S::isSending, b); }},
        {"review", [&](bool b) { show(&S::needsDraftReview, b); }},
        {"no draft", [&, kept = controller.state().draft](
                         bool b) { show(&S::draft, b ? std::optional<Snapshot>() : kept); }},
        {"unconfirmed input", [&](bool b) { show(&S::unconfirmedInput, b); }},
        {"unknown send",
         [&](bool b) {
             show(&S::unknownSend, b ? std::optional<Uuid>(Uuid::random()) : std::nullopt);
         }},
        {"over the limit",
         [&, kept = controller.state().draft](bool b) {
             show(&S::draft,
                  b ? std::optional<Snapshot>(kept->successor(std::string(kLimit + 1, 'o')))
                    : kept);
         }},
    };
    // Without this check a row could pass because something else was already blocking the send.
    ASSERT_TRUE(controller.canSend());
    for (const auto& row : rows) {
        row.broken(true);
        EXPECT_FALSE(controller.canSend()) << row.name;
        // canSend only informs the view; send has to refuse by itself when it is called anyway.
        EXPECT_EQ(send(), CoreSendOutcome::notSent()) << row.name;
        // Mending the condition and checking again shows that this row alone was the cause and
        // that the next one starts from a sendable state.
        row.broken(false);
        EXPECT_TRUE(controller.canSend()) << row.name;
    }
    EXPECT_EQ(messages(), 0u);
}

TEST_F(SessionSendingTest, AttachmentsThatAreUnknownNotReadyOrTakenAreNotSentAndChangeNothing) {
    auto& controller = openWithDraft();
    controller.edit("with files");
    flushDraft();
    namespace st = storage::testing;
    // The three records share the same bytes and differ by id: 1 is ready, 2 is still uploading
    // and 3 already belongs to another message.
    const auto file = st::assetBytes(64);
    auto ready = st::readyRecord(st::describedFile(file, 1, kFollowed));
    auto uploading = st::readyRecord(st::describedFile(file, 2, kFollowed));
    uploading.transfer->phase = CoreAssetTransfer::Phase::uploading;
    auto taken = st::readyRecord(st::describedFile(file, 3, kFollowed));
    taken.messageCommandID = Uuid::random();
    show(&Controller::State::attachments, std::vector<CoreAssetRecord>{ready, uploading, taken});
    // An earlier error is put on view so that the loop can tell a refusal that touches nothing
    // from one that clears or replaces the line.
    show(&Controller::State::error, std::optional<std::string>("An earlier failure."));

    // Id 9 names no record at all. The second set pairs it with the ready file: one bad id refuses
    // the whole send, and the good file does not go out alone.
    const std::vector<std::set<CoreIdentity>> refused = {
        {st::assetID(9)}, {ready.assetID, st::assetID(9)}, {uploading.assetID}, {taken.assetID}};
    // Taken after the calls to show, so that a notification counted below could only come from a
    // send.
    const int seen = notified_;
    for (const auto& ids : refused) {
        EXPECT_EQ(send(ids), CoreSendOutcome::notSent());
        EXPECT_FALSE(controller.state().isSending);
        EXPECT_EQ(controller.state().error, "An earlier failure.");
        EXPECT_TRUE(controller.commandsLoaded());
    }
    EXPECT_EQ(notified_, seen);
    EXPECT_EQ(messages(), 0u);
}

TEST_F(SessionSendingTest, AnEmptyDraftGoesOutWithAReadyAttachmentButNotAlone) {
    auto& controller = openWithDraft();
    // Nothing has been typed, so the draft is empty and no attachment makes up for it.
    EXPECT_EQ(send(), CoreSendOutcome::notSent());
    EXPECT_FALSE(controller.state().isSending);

    namespace st = storage::testing;
    const auto ready = st::readyRecord(st::describedFile(st::assetBytes(64), 1, kFollowed));
    // The record has to be in the database and not just on view, because it is read back from
    // there after the send to see which message it was bound to.
    turn([&](storage::CoreConversationDatabase& d) {
        storage::rows::execute(
            d.database(), "INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
            {storage::rows::blob(kFollowed.data()), storage::rows::blob(ready.assetID.data()),
             storage::rows::blob(ready.encode())});
    });
    // Brings the planted row into the controller's state; send refuses ids that are not among the
    // attachments there.
    run([&] { return controller.refreshReceipts(); });
    ASSERT_EQ(controller.state().attachments.size(), 1u);

    const CoreSendOutcome outcome = send({ready.assetID});
    ASSERT_TRUE(outcome.pendingCommand()) << controller.state().error.value_or("");
    const auto sent = host_.lastRequest("session.message");
    // The empty text is still sent as a field of its own, next to the one asset.
    EXPECT_EQ(sent->body.at("data"), "");
    EXPECT_EQ(sent->body.at("assets").as_array().size(), 1u);
    // Bound to its message, the attachment is no longer staged.
    EXPECT_TRUE(controller.state().attachments.empty());
    const auto bound = turn([&](storage::CoreConversationDatabase& d) {
        return storage::assets::assetRecord(d, ready.assetID, kFollowed);
    });
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->messageCommandID, outcome.pendingCommand()->id);
}

TEST_F(SessionSendingTest, AFailureAfterTheReservationGivesTheStoredCommand) {
    auto& controller = openWithDraft();
    controller.edit("now");
    // The host answers the message with a refusal, which comes after the command was reserved in
    // the database.
    host_.on("session.message",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "TurnInProgress"); });
    const CoreSendOutcome outcome = send();
    ASSERT_TRUE(outcome.pendingCommand());
    // The record is read again from storage, so the outcome has to carry the command as it was
    // finally saved and not as it stood before the host answered.
    const auto record =
        run([&] { return session_->storedPendingCommand(outcome.pendingCommand()->id); });
    EXPECT_EQ(*outcome.pendingCommand(), record);
    // A refusal is a definite answer, so nothing is left to check, unlike a send whose record
    // cannot be read.
    EXPECT_EQ(controller.state().unknownSend, std::nullopt);
    EXPECT_EQ(controller.state().error,
              "The agent is still working on its current turn. Your draft is saved.");
    EXPECT_FALSE(controller.state().isSending);
}

TEST_F(SessionSendingTest, EachClaimRefusalShowsItsSentenceAndSendsNothing) {
    struct Row {
        const char* sentence;
        std::function<void(const Snapshot&)> prepare;
    };
    // Each prepare step runs after the draft was flushed and before the send, and changes only the
    // database. The controller still believes the draft can go out, and the refusal comes from the
    // claim.
    const std::vector<Row> rows = {
        {"This draft revision was already submitted. Check its saved receipt.",
         [&](const Snapshot& shown) {
             auto other = stored(State::uncertain);
             // Another command claims the very revision on view first, so the send finds it taken.
             turn([&](storage::CoreConversationDatabase& d) {
                 storage::drafts::claimDraft(d, other.id, kFollowed, shown);
             });
         }},
        {"Another edit is current. Your text remains in Draft History.",
         [&](const Snapshot& shown) {
             // The successor becomes the stored draft while the controller still shows the one
             // before it.
             turn([&](storage::CoreConversationDatabase& d) {
                 return storage::drafts::saveDraft(d, shown.successor("typed elsewhere"),
                                                   kFollowed);
             });
         }},
        {"This draft may already have been sent. Archive it before starting an empty draft.",
         [&](const Snapshot&) { holdForReview(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sentence);
        auto& controller = openWithDraft();
        // The row index makes each text differ: "claimed 0", "claimed 1" and "claimed 2".
        controller.edit("claimed " + std::to_string(&row - rows.data()));
        flushDraft();
        row.prepare(*controller.state().draft);
        const std::size_t before = messages();
        const CoreSendOutcome outcome = send();
        // The outcome carries a command although nothing reached the host: it was reserved before
        // the claim was refused, and is left on record as failed.
        ASSERT_TRUE(outcome.pendingCommand());
        EXPECT_EQ(outcome.pendingCommand()->lifecycle.state, State::failed);
        EXPECT_EQ(controller.state().error, row.sentence);
        EXPECT_EQ(messages(), before);
        // The rows share one database and each opens a controller anew. The presentation is
        // cleared first, and a review hold is deleted because it would otherwise outlast its row.
        run([&] { return controller.clearRetiredPresentation(); });
        turn([](storage::CoreConversationDatabase& d) {
            storage::rows::execute(d.database(), "DELETE FROM draft_review_holds", {});
        });
    }
}

TEST_F(SessionSendingTest, AnUnreadableRecordLeavesAnUnknownSendThatOnlyACheckResolves) {
    auto& controller = openWithDraft();
    controller.edit("lost");
    // The draft cannot be saved, so the send fails before anything is reserved, and the record
    // that would tell so cannot be read.
    writes_.failures = 2;
    // With client_commands out of reach, send can neither find a stored command nor rule one out,
    // so it has to answer unknown and not notSent.
    breakCommands(true);
    const CoreSendOutcome outcome = send();
    ASSERT_TRUE(controller.state().unknownSend);
    const Uuid id = *controller.state().unknownSend;
    EXPECT_EQ(outcome, CoreSendOutcome::unknown(id));
    EXPECT_FALSE(controller.state().isSending);
    // Marks the commands as loaded, so that the unknown send is what still keeps canSend false.
    CoreSessionControllerProbe::setCommandsLoaded(controller, true);
    EXPECT_FALSE(controller.canSend());

    // A check that fails again keeps it.
    EXPECT_EQ(run([&] { return controller.checkUnknownSend(); }), CoreSendOutcome::unknown(id));
    EXPECT_EQ(controller.state().unknownSend, id);
    EXPECT_EQ(controller.state().unknownCheck, std::nullopt);

    breakCommands(false);
    // With the table back, the lookup works and finds no command under this id, which settles the
    // send as not sent.
    EXPECT_EQ(run([&] { return controller.checkUnknownSend(); }), CoreSendOutcome::notSent());
    EXPECT_EQ(controller.state().unknownSend, std::nullopt);
    EXPECT_EQ(controller.state().unknownCheck, CoreSendOutcome::notSent());
    EXPECT_TRUE(controller.canSend());
    // The id is gone by now, so there is nothing to check and the call gives no outcome; the
    // earlier result stays on view until it is dismissed.
    EXPECT_EQ(run([&] { return controller.checkUnknownSend(); }), std::nullopt);
    controller.dismissUnknownCheck();
    EXPECT_EQ(controller.state().unknownCheck, std::nullopt);
}

TEST_F(SessionSendingTest, TheHostsReceiptDecidesAnUnknownSendOfAStoredCommand) {
    auto& controller = openWithDraft();
    for (const std::string answer : {"not_found", "dispatched"}) {
        SCOPED_TRACE(answer);
        // Unlike a send that never reserved anything, this command is on record, so the database
        // cannot settle the question and the host's receipt has to.
        const auto command = stored(State::uncertain, "session.message", 0);
        show(&Controller::State::unknownSend, std::optional<Uuid>(command.id));
        // Installed anew in each pass, as the receipt's answer is the one thing in which the
        // passes differ.
        acceptCommands({"command.receipt"}, answer);
        const auto outcome = run([&] { return controller.checkUnknownSend(); });
        ASSERT_TRUE(outcome);
        // A host that does not know the command never took it, so the stored record alone does not
        // make it a sent message.
        if (answer == "not_found") {
            EXPECT_EQ(*outcome, CoreSendOutcome::notSent());
        } else {
            ASSERT_TRUE(outcome->pendingCommand()) << controller.state().error.value_or("none");
            EXPECT_EQ(outcome->pendingCommand()->id, command.id);
            EXPECT_EQ(outcome->pendingCommand()->lifecycle.state, State::dispatched);
        }
        EXPECT_EQ(controller.state().unknownSend, std::nullopt);
        // The result is also kept in the state for the view, equal to what the call returned.
        EXPECT_EQ(controller.state().unknownCheck, outcome);
    }
}

TEST_F(SessionSendingTest, OnlineOrForAnEndedSessionNothingIsHeld) {
    auto& controller = openWithDraft();
    controller.edit("for later");
    // While online the draft can be sent directly, so hold refuses and leaves the state alone.
    EXPECT_FALSE(controller.holdsInsteadOfSending());
    EXPECT_FALSE(controller.hold());
    controller.setLink(CoreHostLink::offline(std::nullopt));
    EXPECT_TRUE(controller.holdsInsteadOfSending());
    auto ended = entry(kFollowed, "ended");
    // The link stays offline, so the ended session is the only thing that stops the hold.
    show(&Controller::State::information, ended);
    EXPECT_FALSE(controller.holdsInsteadOfSending());
    EXPECT_FALSE(controller.hold());
    EXPECT_EQ(controller.state().held, std::nullopt);
}

TEST_F(SessionSendingTest, AHeldDraftIsKeptWhileItIsTheDraftAndDroppedOnceItMovedOn) {
    auto& controller = openWithDraft();
    controller.edit("for later");
    flushDraft();
    // This line is planted to see that coming back online clears it further down.
    show(&Controller::State::error, std::optional<std::string>("Offline."));
    controller.setLink(CoreHostLink::offline(std::nullopt));
    ASSERT_TRUE(controller.hold());
    // The same draft is already held, so a second call reports false and keeps what is there.
    EXPECT_FALSE(controller.hold());
    EXPECT_EQ(controller.heldText(), "for later");

    // Not sendable yet, still the draft: kept.
    EXPECT_EQ(run([&] { return controller.sendHeld({}); }), CoreSendOutcome::notSent());
    EXPECT_EQ(controller.heldText(), "for later");

    // Back online: the error line goes, and the held draft is sent.
    controller.setLink(CoreHostLink::online());
    EXPECT_EQ(controller.state().error, std::nullopt);
    // Sending clears the held draft as well; otherwise it would stay behind as a snapshot that is
    // no longer the draft.
    EXPECT_TRUE(run([&] { return controller.sendHeld({}); }).pendingCommand());
    EXPECT_EQ(controller.state().held, std::nullopt);

    // A held draft the composer moved on from is dropped by the next send of it...
    controller.setLink(CoreHostLink::offline(std::nullopt));
    controller.edit("second");
    ASSERT_TRUE(controller.hold());
    // An edit gives the draft a new revision, so the held snapshot stops being the draft although
    // the composer still continues from it.
    controller.edit("second, edited");
    EXPECT_EQ(run([&] { return controller.sendHeld({}); }), CoreSendOutcome::notSent());
    EXPECT_EQ(controller.state().held, std::nullopt);
    // ...and by the refresh of unconfirmed texts.
    ASSERT_TRUE(controller.hold());
    // Moves the draft on once more, this time with no send in between, so only the refresh can
    // drop the held one.
    controller.edit("third");
    run([&] { return controller.refreshUnconfirmedTexts(); });
    EXPECT_EQ(controller.state().held, std::nullopt);
}

TEST_F(SessionSendingTest, ADictationOfAnotherBaseIsRefusedAndOneOfThisDraftApplies) {
    auto& controller = openWithDraft();
    controller.edit("Dear");
    flushDraft();
    const Snapshot shown = *controller.state().draft;
    // Based on the revision before the shown one, so the candidate is one step out of date though
    // it names the right session.
    storage::CoreDictationCandidate candidate = savedDictation(shown.previous);

    // Turns the result into one string to compare: the sentence a user would read for the thrown
    // error, or "applied" when nothing was thrown.
    const auto words = [&](const storage::CoreDictationCandidate& c) {
        try {
            run([&] { return controller.applyDictation(c); });
        } catch (...) {
            return CoreErrorWords::words(std::current_exception());
        }
        return std::string("applied");
    };
    EXPECT_EQ(words(candidate), "This conversation belongs to another session.");
    // The opposite case: the base revision is right and the target is another session. Either
    // mismatch is enough for a refusal, with the same sentence.
    auto foreign = candidate;
    foreign.target = kSecond;
    foreign.baseRevision = shown.revision;
    EXPECT_EQ(words(foreign), "This conversation belongs to another session.");
    // A refusal must leave both the shown and the stored draft as they were.
    EXPECT_EQ(controller.state().draft, shown);
    EXPECT_EQ(storedDraft(), shown);

    // A fresh id makes this a candidate of its own beside the refused one, and it is saved before
    // it is applied.
    candidate.id = Uuid::random();
    candidate.baseRevision = shown.revision;
    turn([&](storage::CoreConversationDatabase& d) {
        storage::drafts::saveDictationCandidate(d, candidate);
    });
    EXPECT_EQ(words(candidate), "applied");
    // The composer has to take over the draft that was stored with the dictation, so that the next
    // edit continues the stored revision.
    EXPECT_EQ(controller.state().draft, storedDraft());
    EXPECT_NE(controller.state().draft, shown);
}

// The view cancels a dictation whose database turn has already run and whose answer waits on
// the main loop: the view is told it was cancelled, and the draft on view stays.
TEST_F(SessionSendingTest, ADictationCancelledOnceItsTurnHasRunEndsCancelled) {
    auto& controller = openWithDraft();
    controller.edit("Dear");
    flushDraft();
    const Snapshot shown = *controller.state().draft;
    // The base is the draft's own revision, so the candidate would apply if it were not cancelled.
    storage::CoreDictationCandidate candidate = savedDictation(shown.revision);

    EXPECT_EQ(cancelledOnceItsTurnHasRun([&] { return controller.applyDictation(candidate); }),
              "cancelled");
    // Only the shown draft is compared. The stored one may already have changed, since the
    // database turn is over when the cancellation comes.
    EXPECT_EQ(controller.state().draft, shown);
}

TEST_F(SessionSendingTest, OnlyUnconfirmedMessagesAndInputGiveUnconfirmedTexts) {
    auto& controller = openWithDraft();
    struct Row {
        State state;
        const char* operation;
        bool counted;
    };
    // Counted are pending, partial and uncertain commands, and only those of session.message or
    // session.input. The last row is uncertain like two counted ones and fails on its operation
    // alone.
    const std::vector<Row> rows = {
        {State::pending, "session.message", true},     {State::partial, "session.input", true},
        {State::uncertain, "session.message", true},   {State::uncertain, "session.input", true},
        {State::dispatched, "session.message", false}, {State::failed, "session.input", false},
        {State::uncertain, "session.answer", false},
    };
    // Every command has its submitted text on file, so only the receipts decide.
    std::vector<CorePendingCommand> receipts;
    std::map<Uuid, std::string> expected;
    for (const auto& row : rows) {
        // The row index keeps the texts apart, for example "session.message 0" and
        // "session.message 2", so a text filed under the wrong command is noticed.
        const std::string text =
            std::string(row.operation) + " " + std::to_string(&row - rows.data());
        auto c = storage::testing::command(kFollowed.host, kFollowed, row.operation);
        c.lifecycle.state = row.state;
        turn([&](storage::CoreConversationDatabase& d) {
            storage::rows::execute(
                d.database(),
                "INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
                {storage::rows::blob(storage::keys::command(c.id)),
                 storage::rows::blob(kFollowed.data()),
                 storage::rows::blob(storage::CoreDraftSnapshot::newRevision()),
                 storage::rows::Value::text(text)});
        });
        receipts.push_back(c);
        if (row.counted)
            expected[c.id] = text;
    }
    show(&Controller::State::receipts, receipts);
    run([&] { return controller.refreshUnconfirmedTexts(); });
    EXPECT_EQ(controller.state().unconfirmedTexts, expected);

    // Once released the refresh stops and leaves the texts.
    run([&] { return controller.releasePresentation(); });
    // Without receipts a refresh that ran to its end would empty the map, so the unchanged texts
    // below show that it stopped before that.
    show(&Controller::State::receipts, std::vector<CorePendingCommand>{});
    EXPECT_ANY_THROW(run([&] { return controller.refreshUnconfirmedTexts(); }));
    EXPECT_EQ(controller.state().unconfirmedTexts, expected);
}

} // namespace
} // namespace pelko::test_support
