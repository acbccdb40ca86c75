// Downloads into the verified cache and into files, and discards, against the scripted host that
// keeps attachments and serves their bytes with "asset.read".

#include "core-client/local_client/local_core_sessions.h"
#include "core-client/local_client/testing/asset_host_fixture.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/privacy/core_privacy_gate.h"
#include "core-storage/privacy/core_privacy_layout.h"
#include "core/bytes/byte_helpers.h"

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::test_support {
namespace {

namespace assets = local_client::assets;
// Downloads are asked for in steps of this size: an attachment of 2 * kMiB + 500 bytes takes reads
// at 0, 1048576 and 2097152, and the last one brings 500 bytes.
constexpr std::size_t kMiB = 1'048'576;

// Runs downloads against the scripted host and judges them by three things: the outcome as a short
// text, the requests the host saw, and what is left on disk. A test bends the host's replies
// through shortReply_, readsLeft_ and readDelay_. These stay in force until changed back, so a
// test that goes on to a good download has to reset them first.
class AssetDownloadTest : public AssetHostFixture {
  protected:
    void SetUp() override {
        AssetHostFixture::SetUp();
        serveReads();
    }

    Bytes data(const CoreAssetDescriptor& d) {
        return run([&] { return assets::assetData(*client_, d); });
    }
    // Starts the coroutine and returns without waiting; the slot stays empty until a later
    // runUntil lets it end. The handler shares ownership of the slot, so it may outlive the
    // caller's copy, and its auto&&... accepts a result of any type or none. make dies when launch
    // returns, so it must be a plain function that returns an awaitable, not a coroutine that
    // reads its own captures later.
    template <class Make> std::shared_ptr<std::optional<std::string>> launch(Make make) {
        auto out = std::make_shared<std::optional<std::string>>();
        asio::co_spawn(io_, make(),
                       [out](std::exception_ptr e, auto&&...) { *out = e ? describe(e) : "ok"; });
        return out;
    }
    // Runs the loop until the slot is filled. "unfinished" means that runUntil came back with the
    // slot still empty, so a stuck download shows up as a wrong outcome.
    template <class Make> std::string outcome(Make make) {
        auto out = launch(make);
        runUntil([&] { return out->has_value(); });
        return out->value_or("unfinished");
    }
    std::string dataOutcome(const CoreAssetDescriptor& d) {
        return outcome([&] { return assets::assetData(*client_, d); });
    }
    std::string writeOutcome(const CoreAssetDescriptor& d, const std::filesystem::path& to) {
        return outcome([this, d, to] { return assets::writeAsset(*client_, d, to); });
    }
    // Offsets in request order since the test began, over all its downloads. A test with several
    // downloads either lists them together or notes the size beforehand and compares only the
    // tail.
    std::vector<std::uint64_t> readOffsets() const {
        std::vector<std::uint64_t> out;
        for (const auto& r : host_.requests())
            if (r.op == "asset.read")
                out.push_back(r.body.at("offset").to_number<std::uint64_t>());
        return out;
    }
    // Lists whatever is in the folder, so a temporary file left beside the destination shows up
    // under its own name. A set is used because directory order is unspecified.
    std::set<std::string> namesIn(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A file that cannot be opened reads as empty and raises no error, so only a comparison with
    // non-empty bytes proves that the file exists.
    static Bytes contentsOf(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces any earlier contents. The temporary stream closes at the end of the statement, so
    // the text is in the file before the caller's next step.
    static void put(const std::filesystem::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path downloads() {
        auto folder = folder_.path() / "downloads";
        std::filesystem::create_directories(folder);
        return folder;
    }
};

// ---- Into the cache -----------------------------------------------------------------------

TEST_F(AssetDownloadTest, AVerifiedAttachmentComesFromTheCacheWithoutTheHostOrAJobKey) {
    const auto record = staged(3000);
    // A download of the same attachment holding its key does not stand in the way.
    run([&] {
        // The key is put into the job set on the client's strand, and it stays there for the rest
        // of the test, so the read below runs while the key is taken.
        return client_->onStrand([&]() -> async::Awaitable<void> {
            client_->assetJobs().insert("read:" + record.descriptor->id());
            co_return;
        });
    });
    const std::size_t before = host_.requests().size();
    EXPECT_EQ(data(*record.descriptor), bytesOf(3000));
    // Requests of every kind are counted, so this also rules out a status query before the cache
    // is used.
    EXPECT_EQ(host_.requests().size(), before);
}

TEST_F(AssetDownloadTest, AnInterruptedDownloadResumesAtTheFirstMissingOffset) {
    const Bytes bytes = bytesOf(2 * kMiB + 500);
    const auto whole = onHost(bytes);
    EXPECT_EQ(data(whole), bytes);
    EXPECT_EQ(readOffsets(), (std::vector<std::uint64_t>{0, kMiB, 2 * kMiB}));

    // The same bytes, held as a second attachment: the copy just downloaded does not serve it, and
    // reads are needed again.
    const auto interrupted = onHost(bytes);
    // One read is answered and the next is refused, so the attempt ends with the bytes from 0 to
    // kMiB stored and the rest missing.
    readsLeft_ = 1;
    EXPECT_EQ(dataOutcome(interrupted), "host:HostUnavailable");
    readsLeft_.reset();
    // Taken after the interrupted attempt, so the tail compared below holds only the resumed
    // download's reads. Offset 0 is not among them because the first chunk was kept.
    const auto before = readOffsets().size();
    EXPECT_EQ(data(interrupted), bytes);
    const auto offsets = readOffsets();
    EXPECT_EQ(std::vector<std::uint64_t>(offsets.begin() + static_cast<std::ptrdiff_t>(before),
                                         offsets.end()),
              (std::vector<std::uint64_t>{kMiB, 2 * kMiB}));
    // Once verified it never goes to the host again.
    EXPECT_EQ(data(interrupted), bytes);
    EXPECT_EQ(readOffsets().size(), offsets.size());
}

TEST_F(AssetDownloadTest, AChunkOneByteShortIsAWrongResponseAndNothingOfItIsStored) {
    const Bytes bytes = bytesOf(1000);
    const auto d = onHost(bytes);
    shortReply_ = true;
    EXPECT_EQ(dataOutcome(d), "wrongResponse");
    shortReply_ = false;
    EXPECT_EQ(data(d), bytes);
    // Both reads start at 0. Had the 999 bytes of the short reply been kept, the second download
    // would have asked from 999.
    EXPECT_EQ(readOffsets(), (std::vector<std::uint64_t>{0, 0}));
}

TEST_F(AssetDownloadTest, AnAttachmentTheHostDoesNotHoldAsDescribedIsChangedWithoutARead) {
    const Bytes bytes = bytesOf(1000);
    struct Row {
        const char* why;
        std::string state;
        std::uint64_t offset;
        bool otherName;
    } rows[] = {
        {"still uploading", "uploading", 500, false},
        {"another descriptor", "ready", 1000, true},
    };
    for (const auto& row : rows) {
        // A new attachment for each row, so no row meets what an earlier one left. Only the host's
        // side is altered below; the descriptor d that the client asks with stays as it was made.
        const auto d = onHost(bytes);
        Held h = held(d.assetID());
        h.state = row.state;
        h.offset = row.offset;
        // Size and content still agree here, so a difference in the name alone is enough to make
        // it a changed attachment.
        if (row.otherName)
            h.descriptor.as_object()["name"] = "other.txt";
        hold(d.assetID(), h);
        EXPECT_EQ(dataOutcome(d), "changedAsset") << row.why;
        EXPECT_EQ(writeOutcome(d, downloads() / "plan.txt"), "changedAsset") << row.why;
    }
    // The host's status answer settles the matter, for the cache and for a file alike, before any
    // bytes are asked for.
    EXPECT_TRUE(readOffsets().empty());
}

TEST_F(AssetDownloadTest, AFinalDigestMismatchDeletesTheParts) {
    const Bytes bytes = bytesOf(kMiB + 10);
    Bytes wrong = bytes;
    // The flipped byte is the last one, at kMiB + 9. Both chunks have the right length, so the
    // mismatch comes out only when the digest of the whole is compared, after both reads.
    wrong.back() ^= 1;
    // The descriptor is made from the first argument, while the host serves the second.
    const auto d = onHost(bytes, wrong);
    EXPECT_EQ(dataOutcome(d), "integrity");
    {
        // served_ is changed under mutex_. The descriptor is left alone, so the bytes served from
        // now on match its digest.
        std::lock_guard guard(mutex_);
        served_[d.assetID().text()] = bytes;
    }
    EXPECT_EQ(data(d), bytes);
    // The second call starts again at 0: nothing of the damaged download was kept.
    EXPECT_EQ(readOffsets(), (std::vector<std::uint64_t>{0, kMiB, 0, kMiB}));
}

TEST_F(AssetDownloadTest, NoDownloadWhileLocalDataIsBeingErased) {
    const auto d = onHost(bytesOf(100));
    // The lock file's folder is derived from the database path, so this must name the database
    // that the fixture's client uses; a lock derived from another path would hold nothing back.
    const auto lock =
        storage::CorePrivacyGate::forStore(folder_.path() / "client.sqlite").directory() /
        storage::privacy_layout::kAssetCacheLock;
    // O_CREAT because the lock file may not exist yet. flock belongs to the open file description,
    // not to the process, so this descriptor conflicts with one the client opens itself, although
    // both are in the same process.
    const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes the test fail at once, rather than hang, if something already holds the lock.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::size_t before = host_.requests().size();
    EXPECT_EQ(dataOutcome(d), "CorePrivacyError");
    EXPECT_EQ(host_.requests().size(), before);
    ::close(holder);
    // Closing the descriptor released the lock, so the same download now goes through.
    EXPECT_EQ(data(d), bytesOf(100));
}

// ---- Into a file --------------------------------------------------------------------------

TEST_F(AssetDownloadTest, AFileAppearsWholeAndPrivateInPlaceOfTheOldOne) {
    const Bytes bytes = bytesOf(kMiB + 77);
    const auto d = onHost(bytes);
    const auto to = downloads() / "plan.txt";
    put(to, "old contents");
    EXPECT_EQ(writeOutcome(d, to), "ok");
    EXPECT_EQ(contentsOf(to), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(to.c_str(), &info), 0);
    // The mask drops the file type bits. The old file got its mode from the process's umask, so an
    // exact 0600 shows that its permissions were not simply carried over.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(namesIn(downloads()), std::set<std::string>{"plan.txt"});
}

TEST_F(AssetDownloadTest, AFailedFileDownloadLeavesNoPartialFileAndTheDestinationAsItWas) {
    const Bytes bytes = bytesOf(kMiB + 77);
    Bytes wrong = bytes;
    // The damaged byte lies in the first of two chunks and is served in all three rows. Only the
    // first row gets as far as the digest: a short chunk or a refused second read ends the
    // download earlier.
    wrong[5] ^= 1;
    struct Row {
        const char* why;
        std::function<void()> arrange;
        const char* expected;
    } rows[] = {
        {"a digest mismatch", [] {}, "integrity"},
        {"a chunk one byte short", [this] { shortReply_ = true; }, "wrongResponse"},
        {"a read refused midway", [this] { readsLeft_ = 1; }, "host:HostUnavailable"},
    };
    for (const auto& row : rows) {
        const auto d = onHost(bytes, wrong);
        const auto to = downloads() / "plan.txt";
        put(to, "old contents");
        // Done after the old file is in place, so the reply is bent only for the download under
        // test.
        row.arrange();
        EXPECT_EQ(writeOutcome(d, to), row.expected) << row.why;
        // Both settings are reset whichever row ran, so the next row starts with a host that
        // answers in full.
        shortReply_ = false;
        readsLeft_.reset();
        EXPECT_EQ(contentsOf(to),
                  Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}))
            << row.why;
        // The rows share one folder, so a partial file left by an earlier row would be caught here
        // too.
        EXPECT_EQ(namesIn(downloads()), std::set<std::string>{"plan.txt"}) << row.why;
    }
}

TEST_F(AssetDownloadTest, OneDestinationTakesOneDownloadAtATimeAndTwoTakeTwo) {
    const Bytes bytes = bytesOf(200);
    const auto d = onHost(bytes);
    // Holds back the reads, so that the first download is still under way when the second one asks
    // for the same destination.
    readDelay_ = std::chrono::milliseconds(300);
    const auto to = downloads() / "plan.txt";
    auto first = launch([this, d, to] { return assets::writeAsset(*client_, d, to); });
    // Once the host has seen the status query, the first download has already claimed its
    // destination. Without this wait the second call could get there first.
    runUntil([&] { return host_.requestCount("asset.status") == 1; });
    EXPECT_EQ(writeOutcome(d, to), "storageConflict");
    // Still one status query: the second call was turned away before it asked the host anything.
    EXPECT_EQ(host_.requestCount("asset.status"), 1u);
    runUntil([&] { return first->has_value(); });
    EXPECT_EQ(first->value_or(""), "ok");

    // The same attachment goes to two destinations at once, so it is the destination that is
    // claimed and not the attachment. That plan.txt is accepted again shows that its claim ended
    // with the first download.
    const auto other = downloads() / "copy.txt";
    auto one = launch([this, d, to] { return assets::writeAsset(*client_, d, to); });
    auto two = launch([this, d, other] { return assets::writeAsset(*client_, d, other); });
    runUntil([&] { return one->has_value() && two->has_value(); });
    EXPECT_EQ(one->value_or(""), "ok");
    EXPECT_EQ(two->value_or(""), "ok");
    EXPECT_EQ(contentsOf(to), bytes);
    EXPECT_EQ(contentsOf(other), bytes);
}

TEST_F(AssetDownloadTest, AnUnusableDestinationIsAStorageConflictBeforeAnyRead) {
    const auto d = onHost(bytesOf(200));
    const auto locked = downloads() / "locked";
    std::filesystem::create_directories(locked);
    // The folder can be listed and entered but not written to, so no new file can be made in it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    // In order: a folder that does not exist, a path that is not absolute, and a path that names a
    // folder instead of a file.
    std::vector<std::filesystem::path> destinations{downloads() / "missing" / "plan.txt",
                                                    std::filesystem::path("relative/plan.txt"),
                                                    downloads() / "."};
    // A user that writes into any folder (root) cannot be kept out of this one.
    if (::access(locked.c_str(), W_OK) != 0)
        destinations.push_back(locked / "plan.txt");
    for (const auto& to : destinations)
        EXPECT_EQ(writeOutcome(d, to), "storageConflict") << to;
    EXPECT_TRUE(readOffsets().empty());
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// ---- Discard ------------------------------------------------------------------------------

class AssetDiscardTest : public AssetDownloadTest {
  protected:
    void SetUp() override {
        AssetDownloadTest::SetUp();
        host_.on("asset.discard", [this](const FakeHost::Request& r) {
            auto action = change(r, [](const std::string&) { return std::uint64_t{0}; });
            // Read when a request arrives, not when the handler is set up, so a test may set
            // discardDelay_ at any time before its discard.
            action.delay = discardDelay_;
            return action;
        });
    }
    // Returns the record as it stands after the upload, so a test can compare it with the stored
    // one and notice any later change.
    CoreAssetRecord uploaded(std::size_t size) {
        auto done =
            drive([this, record = staged(size)] { return assets::uploadAsset(*client_, record); });
        EXPECT_EQ(done.outcome, "ok");
        return *done.record;
    }
    Result discard(const CoreAssetRecord& r) {
        return drive([this, r] { return assets::discardAsset(*client_, r.assetID, r.target); });
    }
    // Settles an earlier discard by asking what became of it; it does not send the discard a
    // second time.
    Result check(const CoreAssetRecord& r) {
        return drive(
            [this, r] { return assets::checkAssetDiscard(*client_, r.assetID, r.target); });
    }
    // Looks in the database directly, not through the client, so content that is gone cannot be
    // replaced unnoticed by a download.
    std::optional<Bytes> cached(const CoreAssetRecord& r) {
        return run([&] {
            return database_->run([&](storage::CoreConversationDatabase& d) {
                return storage::assets::cachedAssetContent(d, *r.descriptor);
            });
        });
    }
    std::chrono::milliseconds discardDelay_{0};
};

TEST_F(AssetDiscardTest, AStagedAttachmentIsDiscardedHereAndADiscardedOneStaysAsItIs) {
    const auto record = staged(100);
    ASSERT_TRUE(cached(record));
    const std::size_t before = host_.requests().size();
    auto done = discard(record);
    ASSERT_EQ(done.outcome, "ok");
    EXPECT_TRUE(done.record->discardedAt);
    // The host was never told of this attachment, so no command was needed and no id is recorded.
    EXPECT_FALSE(done.record->discardCommandID);
    EXPECT_EQ(storedAsset(record), done.record);
    EXPECT_FALSE(cached(record));
    // Both calls succeed on an attachment already discarded and give back an equal record, with
    // the first discardedAt and not a new time.
    for (auto again : {discard(record), check(record)}) {
        EXPECT_EQ(again.outcome, "ok");
        EXPECT_EQ(again.record, done.record);
    }
    EXPECT_EQ(host_.requests().size(), before);
}

TEST_F(AssetDiscardTest, AnUploadedAttachmentEndsAsTheHostsAnswerSays) {
    struct Row {
        const char* why;
        std::function<FakeHost::Action(const FakeHost::Request&)> answer;
        const char* expected;
        bool discarded;
    } rows[] = {
        {"dispatched", {}, "ok", true},
        {"refused before the host took it",
         [](const FakeHost::Request& r) { return FakeHost::refusal(r, "HostFull"); },
         "refused:HostFull", false},
        {"the host holds no such attachment",
         [](const FakeHost::Request& r) { return FakeHost::refusal(r, "AssetNotFound"); }, "ok",
         true},
    };
    for (const auto& row : rows) {
        // A handler replaces the one before it and stays for the rows that follow. The row without
        // an answer relies on the handler from SetUp, so it has to come first.
        if (row.answer)
            host_.on("asset.discard", row.answer);
        const auto record = uploaded(100);
        auto done = discard(record);
        EXPECT_EQ(done.outcome, row.expected) << row.why;
        const auto kept = storedAsset(record);
        ASSERT_TRUE(kept) << row.why;
        EXPECT_EQ(kept->discardedAt.has_value(), row.discarded) << row.why;
        if (row.discarded) {
            // The command id is kept even when the host answers AssetNotFound. That refusal counts
            // as success, since the attachment is gone as asked.
            EXPECT_EQ(kept->discardCommandID->string(), host_.last("asset.discard").id) << row.why;
            EXPECT_FALSE(cached(record)) << row.why;
        } else {
            // Nothing reached the host: the record is as it was before the discard.
            EXPECT_EQ(kept, record) << row.why;
        }
        const auto request = host_.last("asset.discard");
        EXPECT_EQ(request.body.at("asset_id"), boost::json::value(record.assetID.text()));
    }
}

TEST_F(AssetDiscardTest, ADiscardStillUncertainAfterThirtySecondsIsSettledLater) {
    const auto record = uploaded(100);
    auto uncertain = [](const FakeHost::Request& r, const boost::json::value& id) {
        return FakeHost::ok(r, {{"state", "uncertain"},
                                {"command_id", id},
                                {"bytes_written", 0},
                                {"target", LocalCoreTarget(target()).toJSON()}});
    };
    host_.on("asset.discard", [uncertain](const FakeHost::Request& r) {
        return uncertain(r, r.body.at("command_id"));
    });
    host_.on("command.receipt", [this, uncertain](const FakeHost::Request& r) {
        // Time passes only on the test's clock: at 3000 ms a query, thirty seconds go by in ten
        // answers without real waiting.
        clock_.advance(std::chrono::milliseconds(3000)); // the host held the query this long
        return uncertain(r, r.body.at("command_id"));
    });
    EXPECT_EQ(discard(record).outcome, "resumeRequired");
    const auto pending = storedAsset(record);
    // The command id is saved while discardedAt stays empty. This pair marks a discard whose end
    // is unknown, and the id is what a later check asks about.
    ASSERT_TRUE(pending->discardCommandID);
    EXPECT_FALSE(pending->discardedAt);
    EXPECT_EQ(host_.requestCount("asset.discard"), 1u);
    EXPECT_EQ(host_.last("command.receipt").body.at("wait_ms"), 3000);

    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "dispatched"},
                                {"command_id", r.body.at("command_id")},
                                {"bytes_written", 0},
                                {"target", LocalCoreTarget(target()).toJSON()}});
    });
    auto settled = check(record);
    ASSERT_EQ(settled.outcome, "ok");
    EXPECT_TRUE(settled.record->discardedAt);
    // The discard is settled under the id it was first sent with, and the count below shows that
    // the host got it only once.
    EXPECT_EQ(settled.record->discardCommandID, pending->discardCommandID);
    EXPECT_EQ(host_.requestCount("asset.discard"), 1u);
}

TEST_F(AssetDiscardTest, ASecondDiscardWhileTheFirstWaitsIsAStorageConflict) {
    const auto record = uploaded(100);
    // Keeps the first discard unanswered while the second is tried. Both run on the same loop, so
    // without the delay the first could finish before the second is judged.
    discardDelay_ = std::chrono::milliseconds(300);
    auto first = launch(
        [this, record] { return assets::discardAsset(*client_, record.assetID, record.target); });
    // Waits until the discard has reached the host, so the first call is certain to be ahead of
    // the second.
    runUntil([&] { return host_.requestCount("asset.discard") == 1; });
    EXPECT_EQ(outcome([this, record] {
                  return assets::discardAsset(*client_, record.assetID, record.target);
              }),
              "storageConflict");
    runUntil([&] { return first->has_value(); });
    EXPECT_EQ(first->value_or(""), "ok");
    EXPECT_EQ(host_.requestCount("asset.discard"), 1u);
}

// ---- Messages -----------------------------------------------------------------------------

class AssetMessageTest : public AssetDiscardTest {
  protected:
    void SetUp() override {
        AssetDiscardTest::SetUp();
        // An agent that needs no media check is the default; tests of the check name another
        // provider.
        provider("codex");
        host_.on("hello",
                 [](const FakeHost::Request& r) { return FakeHost::hello(r, {"acp_media_v1"}); });
        host_.on("session.message", [](const FakeHost::Request& r) {
            return ReservedCommandFixture::receipt(r, "dispatched", 0);
        });
        host_.on("session.message.check", [](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"target", FakeHost::targetOf(r)}, {"media_checked", true}});
        });
    }
    // Replaces the status reply for later requests. The name is captured by value because the
    // handler outlives this call.
    void provider(const std::string& name) {
        host_.on("session.status", [name](const FakeHost::Request& r) {
            return FakeHost::status(r, {{"provider", name}});
        });
    }
    // The caller picks the command id, so a test can look up the stored command by it afterwards.
    // The hook runs once the command is reserved and before it is sent.
    std::string send(const std::string& text, std::vector<CoreAssetDescriptor> list, Uuid id,
                     LocalCoreClient::ReservedHook hook = {}) {
        return outcome([this, text, list, id, hook] {
            return local_client::sessions::message(*client_, text, target(), id, list, hook);
        });
    }
    static std::vector<CoreAssetDescriptor> descriptors(const std::vector<CoreAssetRecord>& list) {
        std::vector<CoreAssetDescriptor> out;
        for (const auto& r : list)
            out.push_back(*r.descriptor);
        return out;
    }
};

TEST_F(AssetMessageTest, AMessageWithoutAttachmentsIsTheTextAlone) {
    const Uuid id = Uuid::random();
    EXPECT_EQ(send("hello there", {}, id), "ok");
    const auto request = host_.last("session.message");
    // The whole set of keys is compared, so an empty "assets" member would fail the test as well.
    std::set<std::string> keys;
    for (const auto& member : request.body)
        keys.insert(std::string(member.key()));
    // "command_id" is the reserved send's own name of every command it writes.
    EXPECT_EQ(keys, (std::set<std::string>{"op", "id", "target", "data", "command_id"}));
    EXPECT_EQ(request.body.at("data"), "hello there");
    EXPECT_EQ(request.id, id.string());
    // The provider matters only for attachments, so a plain text message does not ask for it.
    EXPECT_EQ(host_.requestCount("session.status"), 0u);
    // The digest saved with the command is that of the very bytes the host received, so what was
    // reserved is what was sent.
    EXPECT_EQ(stored(id)->digest, CoreDigest::sha256(request.frame.body));
}

TEST_F(AssetMessageTest, AttachmentsGoInTheCallersOrderAndAreBoundAfterTheCallersHook) {
    const std::vector<CoreAssetRecord> records{uploaded(10), uploaded(20), uploaded(30)};
    // The attachments of 30, 10 and 20 bytes: neither the upload order nor the order of size, so
    // sorting by either would be noticed.
    const std::vector<CoreAssetRecord> order{records[2], records[0], records[1]};
    const Uuid id = Uuid::random();
    // Starts as false, so a hook that is never called fails the test too.
    bool hookSawUnbound = false;
    LocalCoreClient::ReservedHook hook = [this, &hookSawUnbound, first = order[0]](
                                             const CorePendingCommand&) -> async::Awaitable<void> {
        auto now = co_await database_->run([&](storage::CoreConversationDatabase& d) {
            return storage::assets::assetRecord(d, first.assetID, first.target);
        });
        // True only if the record exists and carries no message id yet, which places the binding
        // after the hook.
        hookSawUnbound = now && !now->messageCommandID;
    };
    EXPECT_EQ(send("see these", descriptors(order), id, hook), "ok");
    EXPECT_TRUE(hookSawUnbound);
    boost::json::array ids;
    for (const auto& r : order)
        ids.emplace_back(r.assetID.text());
    EXPECT_EQ(host_.last("session.message").body.at("assets"), boost::json::value(ids));
    for (const auto& r : records)
        EXPECT_EQ(storedAsset(r)->messageCommandID, id);
    // An attachment sent with a message is never discarded.
    EXPECT_EQ(discard(records[0]).outcome, "storageConflict");
    EXPECT_EQ(host_.requestCount("asset.discard"), 0u);
}

TEST_F(AssetMessageTest, ElevenAttachmentsFailBeforeAnyRequest) {
    std::vector<CoreAssetDescriptor> list;
    // These descriptors have random ids and are neither stored nor held by the host. The "limit"
    // outcome therefore shows that the number is checked before any of them is looked up.
    for (int i = 0; i < 11; ++i)
        list.push_back(CoreAssetDescriptor::hashing(bytesOf(10), target(), CoreIdentity::random(),
                                                    "plan.txt", "text/plain"));
    const std::size_t before = host_.requests().size();
    EXPECT_EQ(send("too many", list, Uuid::random()), "limit");
    EXPECT_EQ(host_.requests().size(), before);
}

TEST_F(AssetMessageTest, AFailingHookSendsAndBindsNothing) {
    const auto record = uploaded(10);
    const Uuid id = Uuid::random();
    LocalCoreClient::ReservedHook refuse = [](const CorePendingCommand&) -> async::Awaitable<void> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of the awaited result.
        throw CoreAssetError(CoreAssetErrorCase::unavailable);
        co_return;
    };
    EXPECT_EQ(send("see this", {*record.descriptor}, id, refuse), "unavailable");
    EXPECT_EQ(host_.requestCount("session.message"), 0u);
    // The whole record is compared: the failed send left no message id on it.
    EXPECT_EQ(storedAsset(record), record);
    ASSERT_TRUE(stored(id));
    // The command was reserved before the hook ran, so its entry remains and is marked failed
    // rather than removed.
    EXPECT_EQ(stored(id)->lifecycle.state, CoreCommand::State::failed);
}

TEST_F(AssetMessageTest, EveryACPAgentPassesTheMediaCheckFirstAndOthersSkipIt) {
    struct Row {
        const char* provider;
        bool checked;
    } rows[] = {{"acp", true},
                {"acp:agent", true},
                {" ACP:Agent ", true},
                {"terminal", false},
                {"codex", false},
                {"acpx", false},
                // White space beyond ASCII around the word still names an ACP agent.
                {"\u00A0acp:Agent\u2028", true},
                {"\u3000ACP", true}};
    // The name is trimmed and compared without regard to case, and must then be "acp" or begin
    // with "acp:". So " ACP:Agent " counts as "acp:agent" and is checked, while "acpx" has no
    // colon after the word and is not.
    for (const auto& row : rows) {
        provider(row.provider);
        // A new attachment for each row, since the one before is by now bound to its message.
        const auto record = uploaded(10);
        // The count runs on over the rows, so each row is judged by the difference: one more check
        // for an ACP agent, none for the others.
        const std::size_t checks = host_.requestCount("session.message.check");
        EXPECT_EQ(send("see this", {*record.descriptor}, Uuid::random()), "ok") << row.provider;
        EXPECT_EQ(host_.requestCount("session.message.check"), checks + (row.checked ? 1 : 0))
            << row.provider;
    }
    // A refusal there reserves nothing.
    host_.on("session.message.check",
             [](const FakeHost::Request& r) { return FakeHost::refuse(r, "ACPMediaRejected"); });
    for (const char* name : {"acp", " ACP:Agent "}) {
        provider(name);
        const auto record = uploaded(10);
        const Uuid id = Uuid::random();
        const std::size_t sent = host_.requestCount("session.message");
        EXPECT_EQ(send("see this", {*record.descriptor}, id), "host:ACPMediaRejected") << name;
        // Unlike a failing hook, which leaves a failed command behind, a refused media check
        // leaves no command at all: the check comes before the reservation.
        EXPECT_FALSE(stored(id)) << name;
        EXPECT_EQ(host_.requestCount("session.message"), sent) << name;
    }
}

} // namespace
} // namespace pelko::test_support
