// The composer's attachments against the scripted host that keeps attachments, over a real
// client database, with the main executor driven by the test: overlapping attaches and uploads
// each undo their own share, failures are worded and followed by the note, and nothing happens
// without control.

#include "core-client/host_facade/core_error_words.h"
#include "core-client/local_client/testing/asset_host_fixture.h"
#include "core-client/session_controller/core_session_composer_attachments.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/sqlite_rows.h"
#include "core/async/one_shot.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using Phase = CoreAssetTransfer::Phase;
constexpr std::size_t kMiB = 1'048'576;
const std::string kNote =
    "What\u2019s saved on this device for this conversation couldn\u2019t be read.";
// Expected texts are written out in full, so a change of wording in the code under test fails
// here. This one is what an attach without bytes shows.
const std::string kLimit =
    "Choose a nonempty file smaller than 64 MiB, with at most ten attachments per message.";
const std::string kNotFound = "This attachment is not available in saved storage.";
// Shown when the host answers a discard with a failed receipt; the record then stays among the
// attachments.
const std::string kRefused = "The attachment was not discarded. Its saved file remains available.";

// Runs a real controller against the asset host and database of the base fixture. Several tests
// use the database as a gate: after closeDatabase() an operation that needs it waits, so the state
// in between can be checked, and openDatabase() lets it go on.
class ComposerAttachmentsTest : public AssetHostFixture {
  protected:
    using Controller = CoreSessionController;

    // The session is built from the base fixture's target and client_, so it can only be made
    // after the base set-up.
    void SetUp() override {
        AssetHostFixture::SetUp();
        session_ = std::make_shared<CoreSession>(target(), client_);
    }
    // A test that stops at an ASSERT may leave the database closed with operations waiting for it,
    // so it is opened first. Then the controller goes before the session it uses, and both go
    // before the base fixture takes down the client.
    void TearDown() override {
        openDatabase();
        controller_.reset();
        session_.reset();
        AssetHostFixture::TearDown();
    }

    // Replaces the controller, so one test can open several in turn over the same database. Only
    // notified_ starts again at 0; the progress and attachment observations carry on from one
    // controller to the next.
    Controller& open(bool canControl = true) {
        LocalCoreSession information;
        information.target = target();
        information.provider = "claude";
        information.state = "running";
        information.agentState = "finished";
        controller_ =
            Controller::make(io_.get_executor(), session_, information, "Studio", canControl,
                             CoreDraftWriter::make(io_.get_executor()), nullptr, feedClock_);
        notified_ = 0;
        // The subscription is kept in seen_, and opening a new controller replaces it.
        seen_ = controller_->observe([this](const Controller::State& s) {
            ++notified_;
            // Compares with the last map seen, so a notification about something else does not
            // record the same fraction twice. Clearing the progress changes the map but adds no
            // fraction.
            if (s.uploadProgress != lastProgress_) {
                lastProgress_ = s.uploadProgress;
                for (const auto& [id, fraction] : s.uploadProgress)
                    progressSeen_.push_back(fraction);
            }
            // Stays true once set, so a test can tell that attachments were never shown, not even
            // briefly.
            if (!s.attachments.empty())
                attachmentsShown_ = true;
        });
        return *controller_;
    }

    // Runs a controller operation to its end, the client's pauses passing.
    template <class Make> void perform(Make make) {
        // drive() takes an operation that yields a record, so the wrapper returns an empty one
        // after the real work.
        auto done = drive([make]() -> async::Awaitable<CoreAssetRecord> {
            co_await make();
            co_return CoreAssetRecord{};
        });
        // Ending "ok" only means that nothing was thrown. The operations put their failures into
        // the state's error, which each test checks on its own.
        EXPECT_EQ(done.outcome, "ok");
    }
    // Runs to the very end, so on return both the staging and the upload have finished or failed.
    void attach(Bytes content, std::string name = "plan.txt") {
        perform([this, content, name] {
            return CoreSessionAttachments::attach(*controller_, content, name, "text/plain");
        });
    }
    // Reads the stored records from the database rather than from the controller, so a test can
    // compare what is saved with what is shown.
    std::vector<CoreAssetRecord> records() {
        return run([&] {
            return database_->run([](storage::CoreConversationDatabase& d) {
                return storage::assets::assetRecords(d, target());
            });
        });
    }
    static std::string words(std::exception_ptr error) { return CoreErrorWords::words(error); }

    // Time for the controller alone; no test here advances it.
    std::shared_ptr<async::VirtualClock> feedClock_ = std::make_shared<async::VirtualClock>();
    std::shared_ptr<CoreSession> session_;
    std::shared_ptr<Controller> controller_;
    async::Subscription seen_;
    int notified_ = 0;
    // Each fraction of every change of the progress shown.
    std::vector<double> progressSeen_;
    std::map<CoreIdentity, double> lastProgress_;
    bool attachmentsShown_ = false;
};

TEST_F(ComposerAttachmentsTest, OverlappingAttachesEachUndoTheirOwnStagingStep) {
    const struct {
        const char* name;
        Bytes second;
        bool refuseUploads;
        std::optional<std::string> error;
    } rows[] = {
        {"both succeed", bytesOf(20), false, std::nullopt},
        {"one has no bytes", Bytes{}, false, kLimit},
        {"the host refuses both uploads", bytesOf(20), true,
         words(std::make_exception_ptr(LocalCoreError::refused("AssetTooLarge")))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        serveAssets();
        if (row.refuseUploads)
            host_.on("asset.begin", [](const FakeHost::Request& r) {
                return FakeHost::refusal(r, "AssetTooLarge");
            });
        // The rows share one database, so records from earlier rows are still there. Counts and
        // phases are checked from this number on.
        const std::size_t before = records().size();
        auto& controller = open();
        // Holds both attaches in staging. The count reaches 2 even for the row without bytes, so
        // the step is counted before the attach fails and has to be undone on failure too.
        closeDatabase();
        auto first = start([&] {
            return CoreSessionAttachments::attach(controller, bytesOf(10), "a.txt", "text/plain");
        });
        auto second = start([&] {
            return CoreSessionAttachments::attach(controller, row.second, "b.txt", "text/plain");
        });
        runUntil([&] { return controller.state().stagingAttachments == 2; });
        // Only staging is under way, and that alone keeps the controller busy.
        EXPECT_EQ(controller.state().stagingAttachments, 2);
        EXPECT_FALSE(controller.state().isSending);
        EXPECT_TRUE(controller.state().uploading.empty());
        EXPECT_TRUE(controller.hasActiveMutation());
        openDatabase();
        // Each attach must take back exactly its own step: one missed would leave the controller
        // busy for good, one taken twice would leave the count below 0.
        runUntil([&] { return first->done() && second->done(); });
        ASSERT_TRUE(first->done() && second->done());
        EXPECT_EQ(controller.state().stagingAttachments, 0);
        EXPECT_TRUE(controller.state().uploading.empty());
        EXPECT_FALSE(controller.hasActiveMutation());
        EXPECT_EQ(controller.state().error, row.error);
        const auto stored = records();
        // An attach without bytes stores nothing, so that row adds 1 record. A refused upload
        // keeps its record, so the other two rows add 2.
        EXPECT_EQ(stored.size(), before + (row.second.empty() ? 1 : 2));
        EXPECT_EQ(controller.state().attachments, stored);
        // Only this row's records are looked at. In the row without bytes, the one new record
        // still becomes ready.
        for (std::size_t i = before; i < stored.size(); ++i)
            EXPECT_EQ(stored[i].transfer->phase == Phase::ready, !row.refuseUploads);
    }
}

TEST_F(ComposerAttachmentsTest, AnAttachEndingAfterTheReleaseKeepsItsRecordAndShowsNothing) {
    auto& controller = open();
    // Keeps the attach in staging until the release has taken effect. Without this it could finish
    // first and the test would miss the overlap.
    closeDatabase();
    auto attaching = start([&] {
        return CoreSessionAttachments::attach(controller, bytesOf(10), "a.txt", "text/plain");
    });
    runUntil([&] { return controller.state().stagingAttachments == 1; });
    auto releasing = start([&] { return controller.releasePresentation(); });
    // Waits for the flag only, not for the release to finish, since the release may need the
    // database as well.
    runUntil([&] { return controller.state().presentationReleased; });
    openDatabase();
    runUntil([&] { return attaching->done() && releasing->done(); });
    ASSERT_TRUE(attaching->done());
    EXPECT_EQ(attaching->value, "ok");

    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    // The record is saved but remains staged: the upload is not begun after a release, as the
    // count of 0 asset.begin requests below confirms.
    EXPECT_EQ(stored[0].transfer->phase, Phase::staged);
    // Checked through the observer's flag, so showing the attachment and removing it again would
    // fail as well.
    EXPECT_FALSE(attachmentsShown_);
    EXPECT_TRUE(controller.state().uploading.empty());
    EXPECT_EQ(controller.state().stagingAttachments, 0);
    EXPECT_FALSE(controller.state().error);
    EXPECT_EQ(host_.requestCount("asset.begin"), 0u);
}

TEST_F(ComposerAttachmentsTest, AResumeOfAnAttachmentStillUploadingReturnsAtOnce) {
    auto& controller = open();
    auto attaching = start([&] {
        return CoreSessionAttachments::attach(controller, bytesOf(10), "a.txt", "text/plain");
    });
    // The identifier is in the state only once staging has produced the record, so this is the
    // first moment the test can learn it.
    runUntil([&] { return !controller.state().uploading.empty(); });
    ASSERT_EQ(controller.state().uploading.size(), 1u);
    const CoreIdentity id = *controller.state().uploading.begin();
    // The upload waits for the database from now on; a resume would too.
    closeDatabase();
    // Puts an error in place beforehand. A resume that went any further than its first check might
    // clear or replace it, and the comparison below would show that.
    controller.report(std::make_exception_ptr(std::runtime_error("shown")));
    const auto shown = controller.state().error;
    auto again = start([&] { return CoreSessionAttachments::resumeAttachment(controller, id); });
    runUntil([&] { return again->done(); });
    // The database is still closed here, so ending at all proves that the resume returned before
    // needing it.
    EXPECT_TRUE(again->done());
    EXPECT_EQ(controller.state().error, shown);
    // The early return must not remove the identifier, which belongs to the upload still under
    // way.
    EXPECT_EQ(controller.state().uploading, std::set<CoreIdentity>{id});
    EXPECT_FALSE(attaching->done());

    openDatabase();
    runUntil([&] { return attaching->done(); });
    EXPECT_TRUE(controller.state().uploading.empty());
    // A successful end of the upload leaves an error that came from elsewhere in place.
    EXPECT_EQ(controller.state().error, shown);
    EXPECT_EQ(records().at(0).transfer->phase, Phase::ready);
}

TEST_F(ComposerAttachmentsTest, AFailedUploadLeavesNoIdentifierNorProgressAndSaysWhy) {
    auto& controller = open();
    int chunks = 0;
    host_.on("asset.chunk", [this, &chunks](const FakeHost::Request& r) {
        // Three MiB travel as three chunks. The first is taken and the second refused, so 1/3 is
        // the only fraction ever shown.
        if (++chunks == 2)
            return FakeHost::refusal(r, "AssetTooLarge");
        return takeChunk(r);
    });
    attach(bytesOf(3 * kMiB));
    EXPECT_EQ(progressSeen_, std::vector<double>{1.0 / 3.0}) << "shown after the first chunk";
    EXPECT_TRUE(controller.state().uploading.empty());
    // The fraction was shown, so this checks that a failure removes it rather than leaving a bar
    // standing at one third.
    EXPECT_TRUE(controller.state().uploadProgress.empty());
    EXPECT_EQ(controller.state().error,
              words(std::make_exception_ptr(LocalCoreError::refused("AssetTooLarge"))));
    EXPECT_EQ(controller.state().stagingAttachments, 0);
}

TEST_F(ComposerAttachmentsTest, ProgressIsShownAboveOneMebibyteAndNeverPastTheEnd) {
    auto& controller = open();
    const CoreIdentity id = CoreIdentity::random();
    // With the resume held at the database, its identifier stays among the uploads and the test
    // can call updateUploadProgress by hand without real progress mixing in.
    closeDatabase();
    // A resume keys its attachment at once and then waits for the database.
    auto resuming = start([&] { return CoreSessionAttachments::resumeAttachment(controller, id); });
    runUntil([&] { return controller.state().uploading.contains(id); });
    // Reports for the attachment "of" but always looks up id. A report for another attachment
    // therefore returns whatever id showed before.
    auto reported = [&](const CoreIdentity& of, std::uint64_t size, std::uint64_t offset) {
        CoreAssetRecord record;
        record.assetID = of;
        record.target = target();
        record.transfer = CoreAssetTransfer();
        record.transfer->size = size;
        record.transfer->offset = offset;
        CoreSessionAttachments::updateUploadProgress(controller, record);
        const auto& progress = controller.state().uploadProgress;
        auto found = progress.find(id);
        return found == progress.end() ? std::optional<double>() : found->second;
    };
    // Exactly 1 MiB is still too small for progress; one byte more is enough. The next call gives
    // 524'288 / 1'048'577, just under one half.
    EXPECT_EQ(reported(id, kMiB, 524'288), std::nullopt);
    EXPECT_DOUBLE_EQ(*reported(id, kMiB + 1, 524'288), 524'288.0 / 1'048'577.0);
    EXPECT_NEAR(*reported(id, kMiB + 1, 524'288), 0.5, 1e-6);
    // An offset past the size, 5 MiB of 4 MiB, is held at 1.0.
    EXPECT_EQ(reported(id, 4 * kMiB, 5 * kMiB), 1.0);
    // Another attachment, or a record without a transfer, changes nothing.
    const int told = notified_;
    // The other attachment stands at a quarter, so 1.0 shows that id kept its earlier fraction.
    EXPECT_EQ(reported(CoreIdentity::random(), 4 * kMiB, kMiB), 1.0);
    CoreAssetRecord bare;
    bare.assetID = id;
    CoreSessionAttachments::updateUploadProgress(controller, bare);
    EXPECT_EQ(controller.state().uploadProgress.size(), 1u);
    // Neither call may notify the observers, not even with an unchanged state.
    EXPECT_EQ(notified_, told);

    openDatabase();
    // The random identifier has no stored record, so the resume ends in an error, and it has to
    // take its identifier's progress with it.
    runUntil([&] { return resuming->done(); });
    EXPECT_TRUE(controller.state().uploadProgress.empty());
    EXPECT_EQ(controller.state().error, kNotFound);
}

TEST_F(ComposerAttachmentsTest, DiscardsTakeTheGuardAndSayWhenTheHostKeptTheFile) {
    auto& controller = open();
    attach(bytesOf(10));
    const CoreAssetRecord attached = records().at(0);
    const CoreIdentity id = attached.assetID;

    // A send in flight: the discard does nothing at all.
    auto gate = std::make_shared<async::OneShot<std::monostate>>();
    auto sending = start([&] {
        // The gate keeps this action open, and with it isSending, until the test resumes it. It
        // then ends by throwing Cancelled, so no command comes out of it.
        return controller.performAction([gate]() -> async::Awaitable<CorePendingCommand> {
            co_await gate->wait();
            throw Cancelled();
            co_return CorePendingCommand();
        });
    });
    runUntil([&] { return controller.state().isSending; });
    // Taken once the action is under way, so any later notification would come from the refused
    // discard.
    const int told = notified_;
    auto refused =
        start([&] { return CoreSessionAttachments::discardAttachment(controller, id, false); });
    runUntil([&] { return refused->done(); });
    EXPECT_TRUE(refused->done());
    EXPECT_TRUE(controller.state().isSending);
    EXPECT_EQ(notified_, told);
    EXPECT_EQ(host_.requestCount("asset.discard"), 0u);
    // The action must be over before the next discard, which would otherwise be turned away in the
    // same way.
    gate->resume({});
    runUntil([&] { return sending->done(); });

    // The host answers that it did not discard: the record keeps its file.
    host_.on("asset.discard", [](const FakeHost::Request& r) { return receipt(r, "failed", 0); });
    perform([&] { return CoreSessionAttachments::discardAttachment(controller, id, false); });
    EXPECT_EQ(controller.state().error, kRefused);
    EXPECT_FALSE(controller.state().isSending);
    // The stored record is checked as well as the state, since a discard marked in the database
    // would make the attachment disappear at the next reload.
    EXPECT_FALSE(storedAsset(attached)->discardedAt);
    EXPECT_EQ(controller.state().attachments, records()) << "still offered";
    EXPECT_EQ(host_.requestCount("asset.discard"), 1u);

    // Discarded on the host; checking it again finds it so and shows nothing.
    host_.on("asset.discard",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    perform([&] { return CoreSessionAttachments::discardAttachment(controller, id, false); });
    // A successful discard also clears the error left by the failed one.
    EXPECT_FALSE(controller.state().error);
    EXPECT_TRUE(storedAsset(attached)->discardedAt);
    EXPECT_TRUE(controller.state().attachments.empty());
    // With true, the discard is only checked. The record is already marked as discarded, so this
    // must end without an error and with the guard free again.
    perform([&] { return CoreSessionAttachments::discardAttachment(controller, id, true); });
    EXPECT_FALSE(controller.state().error);
    EXPECT_FALSE(controller.state().isSending);
}

TEST_F(ComposerAttachmentsTest, WithoutControlNoOperationDoesAnything) {
    // The random identifiers below have no record, so any operation that got past the check for
    // control would leave an error and notify.
    auto& controller = open(false);
    attach(bytesOf(10));
    perform([&] {
        return CoreSessionAttachments::resumeAttachment(controller, CoreIdentity::random());
    });
    perform([&] {
        return CoreSessionAttachments::discardAttachment(controller, CoreIdentity::random(), false);
    });
    perform([&] {
        return CoreSessionAttachments::discardAttachment(controller, CoreIdentity::random(), true);
    });
    perform([&] { return CoreSessionAttachments::importAttachment(controller, "/srv/plan.txt"); });
    // Not a single notification: the operations must return before changing any state, even for a
    // moment. The lines below check the database and the host in the same way.
    EXPECT_EQ(notified_, 0);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(changeIDs().empty());
    EXPECT_EQ(host_.requestCount("asset.status"), 0u);
    EXPECT_EQ(storedCount(), 0u);
}

TEST_F(ComposerAttachmentsTest, TheNoteFollowsEveryFailure) {
    host_.on("asset.import",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "NoSuchFile"); });
    // Each row fails at a different point: before anything is stored, on a missing record, or on
    // the host's refusal. The reload has to follow in all of them.
    const struct {
        const char* name;
        std::function<async::Awaitable<void>(Controller&)> operation;
        std::string error;
    } rows[] = {
        {"an attach without bytes",
         [](Controller& c) {
             return CoreSessionAttachments::attach(c, Bytes{}, "a.txt", "text/plain");
         },
         kLimit},
        {"a resume of nothing stored",
         [](Controller& c) {
             return CoreSessionAttachments::resumeAttachment(c, CoreIdentity::random());
         },
         kNotFound},
        {"a discard of nothing stored",
         [](Controller& c) {
             return CoreSessionAttachments::discardAttachment(c, CoreIdentity::random(), false);
         },
         kNotFound},
        {"a check of nothing stored",
         [](Controller& c) {
             return CoreSessionAttachments::discardAttachment(c, CoreIdentity::random(), true);
         },
         kNotFound},
        {"a refused import",
         [](Controller& c) { return CoreSessionAttachments::importAttachment(c, "/srv/gone.txt"); },
         words(std::make_exception_ptr(LocalCoreError::refused("NoSuchFile")))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh controller for each row, so neither the loaded flag nor the attachments can come
        // from the row before.
        auto& controller = open();
        // Staged behind the controller's back: only the note's reload shows it.
        const auto staged = this->staged(10);
        perform([&] { return row.operation(controller); });
        EXPECT_EQ(controller.state().error, row.error);
        EXPECT_TRUE(controller.commandsLoaded());
        EXPECT_EQ(controller.state().attachments, records());
        // The equality above would also hold if both lists lacked the record, so its presence is
        // checked separately.
        EXPECT_NE(std::find(controller.state().attachments.begin(),
                            controller.state().attachments.end(), staged),
                  controller.state().attachments.end());
        EXPECT_FALSE(controller.state().isSending);
    }

    // A note that cannot read either adds its own line.
    auto& controller = open();
    // With the table renamed, the reload after the failure fails too, while the lookup of the
    // attachment still gets as far as finding nothing.
    run([&] {
        return database_->run([](storage::CoreConversationDatabase& d) {
            storage::rows::execute(d.database(), "ALTER TABLE receipt_index RENAME TO gone", {});
        });
    });
    perform([&] {
        return CoreSessionAttachments::resumeAttachment(controller, CoreIdentity::random());
    });
    // The operation's own error comes first and the note goes on a line of its own, so the second
    // failure does not hide the first.
    EXPECT_EQ(controller.state().error, kNotFound + "\n" + kNote);
}

// An upload of a few MiB whose connection drops once, just after the host took a chunk: the
// resume asks for that chunk's receipt once, adopts the host's progress and sends only what is
// left, and no command id reaches the host twice.
TEST_F(ComposerAttachmentsTest, AnUploadCutOffOnceResumesFromItsSavedProgress) {
    auto& controller = open();
    int chunks = 0;
    host_.on("asset.chunk", [this, &chunks](const FakeHost::Request& r) {
        // The host takes the chunk before the connection is dropped, so it holds 2 MiB while the
        // client never hears of the second chunk. Dropping first would test a lost request instead
        // of a lost answer.
        FakeHost::Action action = takeChunk(r);
        if (++chunks == 2)
            return FakeHost::drop();
        return action;
    });
    // The 5 extra bytes make a fourth, short chunk, so the upload does not end on a chunk
    // boundary.
    const std::size_t size = 3 * kMiB + 5;
    attach(bytesOf(size));
    ASSERT_TRUE(controller.state().error);
    EXPECT_TRUE(controller.state().uploading.empty());
    EXPECT_TRUE(controller.state().uploadProgress.empty());
    const auto cut = records().at(0);
    // The client cannot know whether the chunk arrived, so the phase is uncertain rather than
    // failed. No receipt has been asked for yet; that is left to the resume.
    EXPECT_EQ(cut.transfer->phase, Phase::uncertain);
    EXPECT_EQ(host_.requestCount("command.receipt"), 0u);

    perform([&] { return CoreSessionAttachments::resumeAttachment(controller, cut.assetID); });
    EXPECT_FALSE(controller.state().error);
    EXPECT_TRUE(controller.state().uploading.empty());
    EXPECT_EQ(host_.requestCount("command.receipt"), 1u);
    EXPECT_FALSE(anyIDTwice());
    std::vector<std::uint64_t> offsets;
    for (const auto& r : host_.requestsOf("asset.chunk"))
        offsets.push_back(r.body.at("offset").to_number<std::uint64_t>());
    // These are the requests of both runs together: 0 and 1 MiB before the cut, 2 and 3 MiB after
    // it. A repeated 1 MiB would mean that the resume sent the taken chunk again.
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, kMiB, 2 * kMiB, 3 * kMiB}));
    EXPECT_EQ(held(cut.assetID).state, "ready");
    EXPECT_EQ(held(cut.assetID).offset, size);
    const auto done = records().at(0);
    EXPECT_EQ(done.transfer->phase, Phase::ready);
    EXPECT_EQ(controller.state().attachments, records());
    // Shown after the first chunk, and by the resumed upload from where the host stood.
    EXPECT_EQ(progressSeen_, (std::vector<double>{1.0 * kMiB / size, 3.0 * kMiB / size, 1.0}));
    EXPECT_TRUE(controller.state().uploadProgress.empty());
}

} // namespace
} // namespace pelko::test_support
