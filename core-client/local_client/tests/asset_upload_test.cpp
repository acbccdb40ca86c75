// Upload steps, host imports, the stored-bytes loop and the attachment operations against the
// scripted host that keeps attachments, on a virtual continuous clock.

#include "core-client/local_client/testing/asset_host_fixture.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/attachments/asset_policy.h"

#include <algorithm>

namespace pelko::test_support {
namespace {

namespace assets = local_client::assets;
using Op = CoreAssetOperation;
using Phase = CoreAssetTransfer::Phase;
// The largest chunk these tests expect, in bytes. A size of kMiB + 1 therefore needs two chunks,
// the second holding one byte.
constexpr std::size_t kMiB = 1'048'576;

// Runs uploads and imports through drive, which hands back the outcome, the final record and the
// pauses taken, and compares them with the stored record and the requests the host saw. Tests
// usually stage a record, move it on with step, upload or import, and then check that a failure
// left the saved state from which work can resume. Host replies are changed by replacing handlers
// or by placing an attachment directly with hold. The mark is shared between mark and ops, so a
// test sets it just before the part whose requests it wants to list.
class AssetUploadTest : public AssetHostFixture {
  protected:
    // The bytes are captured by reference, which holds because drive finishes the step before the
    // caller's argument, or the default temporary, goes away.
    Result step(const CoreAssetRecord& record, Op op, const Bytes& bytes = {}) {
        return drive([this, record, op, &bytes] {
            return assets::sendAssetStep(*client_, record, op, bytes);
        });
    }
    // Without a progress vector the callback stays empty, so those tests also cover an upload that
    // has nobody to report to.
    Result upload(const CoreAssetRecord& record, std::vector<CoreAssetRecord>* progress = nullptr) {
        assets::AssetProgress report;
        if (progress)
            report = [progress](const CoreAssetRecord& r) -> async::Awaitable<void> {
                progress->push_back(r);
                co_return;
            };
        return drive(
            [this, record, report] { return assets::uploadAsset(*client_, record, report); });
    }
    // An expected record left out stands for an import that has no stored row yet.
    Result import(const CoreAssetRecord& record, std::optional<CoreAssetRecord> expected = {}) {
        return drive(
            [this, record, expected] { return assets::hostImport(*client_, record, expected); });
    }
    // The methods the host received since the last mark, greetings left out.
    std::vector<std::string> ops() const {
        // Greetings are skipped because a connection may be opened by whichever call comes first,
        // which would make the exact lists depend on earlier steps.
        std::vector<std::string> out;
        const auto all = host_.requests();
        for (std::size_t i = mark_; i < all.size(); ++i)
            if (all[i].op != "hello")
                out.push_back(all[i].op);
        return out;
    }
    // Moves the starting index only; the host keeps its earlier requests, so requestCount still
    // covers the whole test.
    void mark() { mark_ = host_.requests().size(); }
    std::size_t mark_ = 0;
};

TEST_F(AssetUploadTest, ADispatchedBeginAsksForTheStatusOnce) {
    const auto record = staged(10);
    auto done = step(record, Op::begin);
    ASSERT_EQ(done.outcome, "ok");
    // The answer to the begin says that it was dispatched but not where the attachment stands, so
    // one status request follows to confirm it.
    EXPECT_EQ(ops(), (std::vector<std::string>{"asset.begin", "asset.status"}));
    EXPECT_EQ(done.record->transfer->phase, Phase::uploading);
    EXPECT_EQ(done.record->transfer->offset, 0u);
    // A confirmed step gives up its pending command id, and the record returned is the one that
    // was saved.
    EXPECT_FALSE(done.record->pendingCommandID);
    EXPECT_EQ(storedAsset(record), done.record);
}

TEST_F(AssetUploadTest, AWholeChunkCarriesItsOffsetAndBase64) {
    // One byte more than a chunk keeps this chunk from being the last, so the transfer is still
    // uploading afterwards.
    auto begun = step(staged(kMiB + 1), Op::begin).record;
    const Bytes all = bytesOf(kMiB + 1);
    const Bytes chunk(all.begin(), all.begin() + kMiB);
    auto done = step(*begun, Op::chunk, chunk);
    ASSERT_EQ(done.outcome, "ok");
    const auto sent = host_.last("asset.chunk").body;
    EXPECT_EQ(sent.at("offset"), 0);
    // Base64 turns each started group of 3 bytes into 4 characters: 1,048,576 bytes make 349,526
    // groups, hence 1,398,104 characters.
    EXPECT_EQ(sent.at("data").as_string().size(), 1'398'104u);
    EXPECT_EQ(done.record->transfer->offset, kMiB);
    EXPECT_EQ(done.record->transfer->phase, Phase::uploading);
}

TEST_F(AssetUploadTest, RefusedStatusesLeaveTheRecordAsReserved) {
    auto begun = *step(staged(10), Op::begin).record;
    // The host has not received the bytes: a finish cannot be confirmed.
    hold(begun.assetID, Held{begun.descriptor->toJSON(), 10, 10, "uploading"});
    host_.on("asset.finish", [this](const FakeHost::Request& r) {
        return change(r, [](const std::string&) { return std::uint64_t{0}; });
    });
    // The record is moved to offset 10 of 10 without sending a chunk, because a finish belongs at
    // the end of the bytes.
    CoreAssetRecord atEnd = begun;
    atEnd.transfer = begun.transfer->resumed(
        CoreAssetHostStatus{*begun.descriptor, 10, CoreAssetHostStatus::Phase::uploading});
    // The moved record must also be in the database, since a step works against the stored row;
    // begun is given as the row expected there before the change.
    run([&] {
        return database_->run([&](storage::CoreConversationDatabase& d) {
            storage::assets::updateAssetRecord(d, atEnd, begun);
        });
    });
    auto finish = step(atEnd, Op::finish);
    // The host accepted the finish but still reports "uploading", so the step cannot count as
    // done.
    EXPECT_EQ(finish.outcome, "invalidProgress");
    auto kept = storedAsset(atEnd);
    EXPECT_EQ(kept->transfer->phase, Phase::uncertain);
    // The record and its transfer must name the same pending command, and the operation is kept as
    // well, so a later resume can ask what became of the finish.
    EXPECT_EQ(kept->pendingCommandID, kept->transfer->pendingCommandID);
    EXPECT_EQ(kept->transfer->pending, Op::finish);

    // "ready" below the size is not a status at all.
    auto fresh = *step(staged(20), Op::begin).record;
    // At 19 of 20 bytes a "ready" reply breaks the status rule itself, so the outcome is
    // wrongResponse here and not invalidProgress as above.
    hold(fresh.assetID, Held{fresh.descriptor->toJSON(), 20, 19, "ready"});
    const Bytes bytes = bytesOf(5);
    auto chunk = step(fresh, Op::chunk, bytes);
    EXPECT_EQ(chunk.outcome, "wrongResponse");
    EXPECT_EQ(storedAsset(fresh)->transfer->phase, Phase::uncertain);
}

TEST_F(AssetUploadTest, StepsTheChangeDigestRefusesReserveNothing) {
    const auto record = staged(10);
    auto begun = *step(record, Op::begin).record;
    const Bytes some = bytesOf(3);
    const struct {
        const char* name;
        CoreAssetRecord record;
        Op op;
        Bytes bytes;
    } cases[] = {
        {"chunk without bytes", begun, Op::chunk, {}},
        {"begin with bytes", record, Op::begin, some},
        {"host import", begun, Op::hostImport, {}},
        {"discard", begun, Op::discard, {}},
    };
    // Rows and sent changes are counted after the begin, so the refused steps must add nothing to
    // either.
    const std::size_t rows = storedCount();
    const std::size_t sent = changeIDs().size();
    for (const auto& c : cases) {
        EXPECT_EQ(step(c.record, c.op, c.bytes).outcome, "invalidDescriptor") << c.name;
        // The stored row is begun in all four cases, also where the older staged record is passed
        // in.
        EXPECT_EQ(storedAsset(record), begun) << c.name;
    }
    EXPECT_EQ(storedCount(), rows);
    EXPECT_EQ(changeIDs().size(), sent);
}

TEST_F(AssetUploadTest, ABusyHostIsAskedAgainUnderNewIDsAfterGrowingPauses) {
    const auto record = staged(10);
    // Two refusals, then success: three sends under three ids, with pauses of 100 and 200 ms
    // between them.
    busyFor(2);
    auto done = step(record, Op::begin);
    ASSERT_EQ(done.outcome, "ok");
    const auto ids = changeIDs();
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_FALSE(anyIDTwice());
    EXPECT_EQ(done.pauses, (std::vector<std::int64_t>{100, 200}));
    // A refused command is closed as failed and its id is not used again; only the third one
    // carries the begin through.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(stored(*Uuid::parse(ids[i]))->lifecycle.state, CoreCommand::State::failed);

    // A host that stays busy: seven sends, 6,300 ms of pauses, the last step rolled back.
    const auto other = staged(12);
    busyFor(100);
    const std::size_t before = changeIDs().size();
    auto refused = step(other, Op::begin);
    EXPECT_EQ(refused.outcome, "resumeRequired");
    EXPECT_EQ(changeIDs().size() - before, 7u);
    EXPECT_EQ(refused.pauses, (std::vector<std::int64_t>{100, 200, 400, 800, 1600, 3200}));
    // The reservation of the seventh send is undone too, so the record equals the staged one and
    // has no begin pending.
    EXPECT_EQ(storedAsset(other), other);
}

TEST_F(AssetUploadTest, TheBusyPauseEndsAtItsSixthAttempt) {
    auto pause = [this](int attempt) {
        return drive([this, attempt]() -> async::Awaitable<CoreAssetRecord> {
            co_await assets::assetBusyPause(*client_, attempt);
            co_return CoreAssetRecord{};
        });
    };
    // Attempts count from 0 and the pause doubles each time, so attempt 5 waits 100 × 2^5 = 3200
    // ms.
    EXPECT_EQ(pause(5).pauses, (std::vector<std::int64_t>{3200}));
    // Attempt 6 fails at once instead of pausing, which is what limits a step to seven sends.
    auto sixth = pause(6);
    EXPECT_EQ(sixth.outcome, "resumeRequired");
    EXPECT_TRUE(sixth.pauses.empty());
}

TEST_F(AssetUploadTest, ACancelledPauseLeavesTheRecordAsLastSaved) {
    const auto record = staged(10);
    // With three busy answers queued, the step is certain to reach a pause in which it can be
    // cancelled.
    busyFor(3);
    asio::cancellation_signal cancel;
    auto cancelled =
        drive([this, record] { return assets::sendAssetStep(*client_, record, Op::begin, {}); },
              &cancel, 1);
    EXPECT_EQ(cancelled.outcome, "cancelled");
    EXPECT_EQ(storedAsset(record), record); // rolled back and saved before the pause
}

TEST_F(AssetUploadTest, ImportsRetryBusyHostsAndKeepTheirSource) {
    // Each call makes a new attachment and command id, so the imports below do not meet each
    // other's rows.
    auto fresh = [] {
        return CoreAssetRecord::hostImport(CoreIdentity::random(), target(), "/srv/plan.txt",
                                           Uuid::random());
    };
    // Six refusals use up all the pauses and the seventh send succeeds. With the seven further
    // down, that last send is refused as well and the import gives up.
    busyFor(6);
    auto done = import(fresh());
    ASSERT_EQ(done.outcome, "ok");
    EXPECT_EQ(changeIDs().size(), 7u);
    EXPECT_FALSE(anyIDTwice());
    EXPECT_EQ(done.pauses, (std::vector<std::int64_t>{100, 200, 400, 800, 1600, 3200}));
    // The source path outlives the import, unlike the pending command id, and still marks the
    // record as one whose bytes are on the host.
    EXPECT_EQ(done.record->source, "/srv/plan.txt");
    EXPECT_FALSE(done.record->pendingCommandID);
    EXPECT_EQ(done.record->transfer->phase, Phase::ready);
    EXPECT_EQ(storedAsset(*done.record), done.record);

    busyFor(7);
    EXPECT_EQ(import(fresh()).outcome, "resumeRequired");

    // A failed host status leaves the record as reserved.
    auto failing = fresh();
    // The import itself is accepted, but the attachment it creates has failed at 10 of 4096 bytes,
    // so the failure shows up in the status.
    host_.on("asset.import", [this](const FakeHost::Request& r) {
        return change(r, [&](const std::string& id) {
            held_[id] =
                Held{CoreAssetDescriptor::hashing(importedBytes_, target(),
                                                  CoreIdentity::fromHex(id), "a", "text/plain")
                         .toJSON(),
                     4096, 10, "failed"};
            return std::uint64_t{0};
        });
    });
    EXPECT_EQ(import(failing).outcome, "resumeRequired");
    EXPECT_EQ(storedAsset(failing), failing);

    // Both records are refused before a change is sent. They end in different outcomes, and the
    // second is also shown to leave no row behind.
    const std::size_t sent = changeIDs().size();
    auto noSource = fresh();
    noSource.source.reset();
    EXPECT_EQ(import(noSource).outcome, "invalidProgress");
    auto empty = fresh();
    empty.source = "";
    EXPECT_EQ(import(empty).outcome, "invalidDescriptor");
    EXPECT_EQ(changeIDs().size(), sent);
    EXPECT_FALSE(storedAsset(empty));
}

TEST_F(AssetUploadTest, StoredBytesGoAsBeginChunksAndFinish) {
    // The exact size checks that no empty chunk follows a full one; one byte more must bring a
    // second chunk.
    for (std::size_t size : {kMiB, kMiB + 1}) {
        SCOPED_TRACE(size);
        mark();
        std::vector<CoreAssetRecord> progress;
        auto done = upload(staged(size), &progress);
        ASSERT_EQ(done.outcome, "ok");
        std::vector<std::string> expected{"asset.begin", "asset.status", "asset.chunk",
                                          "asset.status"};
        if (size > kMiB)
            expected.insert(expected.end(), {"asset.chunk", "asset.status"});
        expected.insert(expected.end(), {"asset.finish", "asset.status"});
        EXPECT_EQ(ops(), expected);
        // Progress is reported once per chunk and not for the begin or the finish.
        EXPECT_EQ(progress.size(), size > kMiB ? 2u : 1u);
        EXPECT_EQ(done.record->transfer->phase, Phase::ready);
        EXPECT_EQ(held(done.record->assetID).state, "ready");
    }
}

// Each chunk's text and command digest are those of the bytes at its offset, also when its send
// is refused as busy and made again under a new id.
TEST_F(AssetUploadTest, EveryChunkSendsTheBytesAndDigestOfItsOffset) {
    // Three full chunks and a last one of 5 bytes, so the offsets cover a first, a middle and a
    // short final piece.
    const std::size_t size = 3 * kMiB + 5;
    int chunks = 0;
    host_.on("asset.chunk", [this, &chunks](const FakeHost::Request& r) {
        // Only the second chunk request is refused, so the chunk at offset kMiB is the one sent
        // twice.
        if (++chunks == 2)
            return FakeHost::refusal(r, "AssetBusy");
        return takeChunk(r);
    });
    const auto record = staged(size);
    auto done = upload(record);
    ASSERT_EQ(done.outcome, "ok");
    EXPECT_EQ(done.pauses, (std::vector<std::int64_t>{100}));
    EXPECT_FALSE(anyIDTwice());

    const Bytes all = bytesOf(size);
    std::vector<std::uint64_t> offsets;
    for (const auto& r : host_.requests()) {
        if (r.op != "asset.chunk")
            continue;
        const auto offset = r.body.at("offset").to_number<std::uint64_t>();
        offsets.push_back(offset);
        // The last chunk is cut at the end of the data: at offset 3 × kMiB the end is size,
        // leaving 5 bytes.
        const auto end = std::min<std::uint64_t>(offset + kMiB, size);
        const ByteView expected = ByteView(all).subspan(offset, end - offset);
        const auto sent = json::base64Decode(r.body.at("data").as_string());
        ASSERT_TRUE(sent);
        // The form with both end iterators compares lengths too, so a chunk that is too short or
        // too long also fails.
        EXPECT_TRUE(std::equal(sent->begin(), sent->end(), expected.begin(), expected.end()))
            << offset;
        // The digest is worked out again from the expected bytes and compared with the one stored
        // under this request's id, so the refused send and its repeat are each checked.
        const auto digest = asset_policy::mutationDigest(Op::chunk, record.target, record.assetID,
                                                         &*record.descriptor, offset, expected, "");
        EXPECT_EQ(stored(*Uuid::parse(r.id))->digest, Bytes(digest.begin(), digest.end()))
            << offset;
    }
    // Four chunks take five sends, with kMiB appearing twice because of the busy answer.
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, kMiB, kMiB, 2 * kMiB, 3 * kMiB}));
    EXPECT_EQ(held(record.assetID).state, "ready");
}

TEST_F(AssetUploadTest, TheLoopStartsFromTheSavedTransfer) {
    auto ready = *upload(staged(10)).record;
    mark();
    // A transfer that is already ready comes back unchanged, without a request to the host.
    auto again = drive([this, ready] { return assets::uploadStoredBytes(*client_, ready); });
    EXPECT_EQ(again.record, ready);
    EXPECT_TRUE(ops().empty());

    auto atSize = *step(staged(10), Op::begin).record;
    // The host is given all 10 bytes as well, so that it can accept the finish that follows.
    hold(atSize.assetID, Held{atSize.descriptor->toJSON(), 10, 10, "uploading"});
    CoreAssetRecord moved = atSize;
    // The saved offset becomes 10 of 10, which leaves the loop no chunk to send.
    moved.transfer = atSize.transfer->resumed(
        CoreAssetHostStatus{*atSize.descriptor, 10, CoreAssetHostStatus::Phase::uploading});
    run([&] {
        return database_->run([&](storage::CoreConversationDatabase& d) {
            storage::assets::updateAssetRecord(d, moved, atSize);
        });
    });
    mark();
    std::vector<CoreAssetRecord> progress;
    assets::AssetProgress report = [&progress](const CoreAssetRecord& r) -> async::Awaitable<void> {
        progress.push_back(r);
        co_return;
    };
    auto finished =
        drive([this, moved, report] { return assets::uploadStoredBytes(*client_, moved, report); });
    ASSERT_EQ(finished.outcome, "ok");
    EXPECT_EQ(ops(), (std::vector<std::string>{"asset.finish", "asset.status"}));
    // Progress belongs to chunks, so a run made only of the finish reports none.
    EXPECT_TRUE(progress.empty());

    // A record whose bytes live on the host is refused before the database is read.
    auto sourced = atSize;
    sourced.source = "/srv/plan.txt";
    EXPECT_EQ(
        drive([this, sourced] { return assets::uploadStoredBytes(*client_, sourced); }).outcome,
        "notFound");
}

TEST_F(AssetUploadTest, OneJobPerAttachmentAndItsKeyAlwaysGoes) {
    auto record = *step(staged(10), Op::begin).record;
    // With the status left unanswered, the first resume stays open and keeps its hold on the
    // attachment.
    holdAnswers("asset.status");
    auto first = start(
        [this, record] { return assets::resumeAsset(*client_, record.assetID, record.target); });
    // The begin step already made one status request, so the second one shows that the resume is
    // really waiting on the host.
    runUntil([&] { return host_.requestCount("asset.status") >= 2; });
    auto second = drive(
        [this, record] { return assets::resumeAsset(*client_, record.assetID, record.target); });
    // The second call fails straight away instead of queueing behind the first, and leaves the
    // first one running.
    EXPECT_EQ(second.outcome, "storageConflict");
    EXPECT_FALSE(first->done());
    // Dropping the connection ends the unanswered wait, which makes the first job fail and finish.
    run([&] { return client_->disconnect(); });
    runUntil([&] { return first->done(); });

    // The first failed; its key went with it.
    {
        // silent_ is cleared under mutex_, and from here on the host answers status requests
        // again. Without this the third resume would hang like the first.
        std::lock_guard guard(mutex_);
        silent_.clear();
    }
    auto third = drive(
        [this, record] { return assets::resumeAsset(*client_, record.assetID, record.target); });
    EXPECT_EQ(third.outcome, "ok");
    EXPECT_EQ(third.record->transfer->phase, Phase::ready);
}

TEST_F(AssetUploadTest, ResumingAHostImportRefreshesItWithoutBytes) {
    auto imported = *import(CoreAssetRecord::hostImport(CoreIdentity::random(), target(),
                                                        "/srv/plan.txt", Uuid::random()))
                         .record;
    mark();
    auto resumed = drive([this, imported] {
        return assets::resumeAsset(*client_, imported.assetID, imported.target);
    });
    ASSERT_EQ(resumed.outcome, "ok");
    // One status request is enough: the source is on the host, so there is no begin, chunk or
    // finish to make.
    EXPECT_EQ(ops(), (std::vector<std::string>{"asset.status"}));
    EXPECT_EQ(resumed.record, imported);
}

TEST_F(AssetUploadTest, AnUnknownImportStartsAgainOnlyWhenNothingWasWritten) {
    // The host refused the import before it wrote anything, then forgot the attachment.
    host_.on("asset.import",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "NoSuchFile"); });
    auto record = CoreAssetRecord::hostImport(CoreIdentity::random(), target(), "/srv/plan.txt",
                                              Uuid::random());
    EXPECT_EQ(import(record).outcome, "refused:NoSuchFile");
    // Puts the normal handlers back, replacing the import that refuses, so a second import can
    // succeed.
    serveAssets();
    // "failed" with 0 bytes written tells the client that the first import left nothing behind,
    // which is what permits another one.
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "failed"},
                                {"command_id", r.body.at("command_id")},
                                {"bytes_written", 0},
                                {"target", LocalCoreTarget(target()).toJSON()}});
    });
    auto again = drive(
        [this, record] { return assets::resumeAsset(*client_, record.assetID, record.target); });
    ASSERT_EQ(again.outcome, "ok");
    const auto imports = host_.requestsOf("asset.import");
    ASSERT_EQ(imports.size(), 2u);
    // The new import goes out under a new command id; the id of the failed one is spent.
    EXPECT_NE(imports[0].id, imports[1].id);
    EXPECT_EQ(again.record->transfer->phase, Phase::ready);

    // Delivered but unknown to the host: no new import.
    auto other =
        CoreAssetRecord::hostImport(CoreIdentity::random(), target(), "/srv/b.txt", Uuid::random());
    // Should the client wrongly import again, the request would go unanswered but would still be
    // counted below.
    holdAnswers("asset.import");
    host_.on("asset.status",
             [](const FakeHost::Request& r) { return FakeHost::refuse(r, "AssetNotFound"); });
    // This differs from the receipt above only in its state. A dispatched import may have taken
    // effect although it reports 0 bytes written, so repeating it could import twice.
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "dispatched"},
                                {"command_id", r.body.at("command_id")},
                                {"bytes_written", 0},
                                {"target", LocalCoreTarget(target()).toJSON()}});
    });
    run([&] {
        return database_->run([&](storage::CoreConversationDatabase& d) {
            // The command takes the id the record already has as pending, so the resume can find
            // it and ask for its receipt.
            CorePendingCommand c(*other.pendingCommandID, target().host, target(), "asset.import",
                                 Bytes(32, 1), CoreCommand(CoreCommand::State::uncertain, 0, 0));
            storage::commands::reserveCommand(d, c);
            // No earlier row is expected, so this stores the record for the first time, in the
            // same database call as its command.
            storage::assets::updateAssetRecord(d, other, std::nullopt);
        });
    });
    const std::size_t sent = host_.requestCount("asset.import");
    EXPECT_EQ(drive([this, other] {
                  return assets::resumeAsset(*client_, other.assetID, other.target);
              }).outcome,
              "resumeRequired");
    EXPECT_EQ(host_.requestCount("asset.import"), sent);
}

TEST_F(AssetUploadTest, UploadingARecordOtherThanTheStoredOneChangesNothing) {
    const auto record = staged(10);
    CoreAssetRecord differs = record;
    // One field that has nothing to do with the bytes is enough: the record passed in must match
    // the stored one as a whole.
    differs.messageCommandID = Uuid::random();
    EXPECT_EQ(upload(differs).outcome, "storageConflict");
    EXPECT_EQ(storedAsset(record), record);
    EXPECT_TRUE(changeIDs().empty());
}

TEST_F(AssetUploadTest, StoredBytesDamagedOnDiskAreNeverSent) {
    const auto record = staged(kMiB + 1);
    Bytes damaged = bytesOf(kMiB + 1);
    // Flips one bit in the very last byte, which belongs to the second chunk. A check made chunk
    // by chunk would notice it only after the first had been sent.
    damaged[kMiB] ^= 1;
    run([&] {
        return database_->run([&](storage::CoreConversationDatabase& d) {
            // The statement has no WHERE clause and changes every content row, which is fine here
            // because only one attachment is staged.
            auto statement = d.database().prepare("UPDATE client_asset_content SET data=?",
                                                  {storage::CoreSQLiteValue::bytes(damaged)});
            d.database().stepToDone(statement);
        });
    });
    mark();
    // Both ways in are tried, the full upload and the loop over stored bytes, and each must check
    // the content before it connects.
    EXPECT_EQ(upload(record).outcome, "integrity");
    EXPECT_EQ(drive([this, record] { return assets::uploadStoredBytes(*client_, record); }).outcome,
              "integrity");
    EXPECT_EQ(host_.requests().size(), mark_) << "not even a greeting";
    EXPECT_EQ(storedAsset(record), record);
    EXPECT_TRUE(changeIDs().empty());
}

TEST_F(AssetUploadTest, AReceiptNamingAnotherAttachmentIsNeverSavedAsThisOne) {
    const auto record = staged(10);
    // Same bytes, target, name and type as the staged record; only the attachment id differs, so a
    // check of the content alone would accept it.
    const auto other = CoreAssetDescriptor::hashing(bytesOf(10), target(), CoreIdentity::random(),
                                                    "plan.txt", "text/plain");
    // An uncertain answer to the begin makes the client ask for the command's receipt, which is
    // where the other attachment is named.
    host_.on("asset.begin", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "uncertain"},
                                {"command_id", r.body.at("command_id")},
                                {"bytes_written", 0},
                                {"target", r.body.at("target")}});
    });
    // The command id is the right one and the status is well formed, so the descriptor is the only
    // thing wrong with this receipt.
    host_.on("command.receipt", [other](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "dispatched"},
                                {"command_id", r.body.at("command_id")},
                                {"bytes_written", 0},
                                {"target", LocalCoreTarget(target()).toJSON()},
                                {"asset", other.toJSON()},
                                {"asset_state", "uploading"},
                                {"offset", 0}});
    });
    auto done = step(record, Op::begin);
    EXPECT_EQ(done.outcome, "changedAsset");
    EXPECT_EQ(host_.last("command.receipt").body.at("wait_ms"), 3000);
    const auto kept = storedAsset(record);
    // The begin stays reserved as uncertain and the descriptor is untouched, so nothing from the
    // other attachment has reached this record.
    EXPECT_EQ(kept->transfer->phase, Phase::uncertain);
    EXPECT_EQ(kept->descriptor, record.descriptor);
}

} // namespace
} // namespace pelko::test_support
