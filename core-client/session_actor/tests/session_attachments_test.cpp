// The files of one session against the scripted host that keeps attachments: every operation is
// bound to the session's target, and a file sent or opened is counted only once the client's
// operation succeeded, with the connection of the client's host profile.

#include "core-client/local_client/testing/asset_host_fixture.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/assets/asset_operations.h"

#include <fstream>

namespace pelko::test_support {
namespace {

using Event = analytics_contract::Event;
using Phase = CoreAssetTransfer::Phase;
// One mebibyte in bytes. The tests add 1, 10 or 300 to it; the download of kMiB + 300 bytes takes
// two reads, as the counts taken at each read show.
constexpr std::size_t kMiB = 1'048'576;

// Drives one CoreSession built on the fixture's client and checks it from three sides: the
// analytics events, the records in the client database and the requests the host received. A test
// can thus show that a refused operation left nothing behind in any of them.
class SessionAttachmentsTest : public AssetHostFixture {
  protected:
    // The base goes first because the session is built on the fixture's client_.
    void SetUp() override {
        AssetHostFixture::SetUp();
        serveReads();
        session_ = std::make_shared<CoreSession>(target(), client_);
    }
    // Gives up the session before the base takes down what the session was built on.
    void TearDown() override {
        session_.reset();
        AssetHostFixture::TearDown();
    }

    // The files the client's analytics counted.
    std::vector<CoreProductAnalytics::Event> files() {
        // Keeps the order in which the events were counted and drops every other kind, so the size
        // and index checks below are not disturbed by unrelated analytics.
        std::vector<CoreProductAnalytics::Event> out;
        for (const auto& e : events())
            if (e.kind == Event::fileSent || e.kind == Event::fileOpened)
                out.push_back(e);
        return out;
    }
    // Asks the database directly instead of going through the session, so it can also look under
    // targets the session is not bound to.
    std::vector<CoreAssetRecord> recordsOf(const CoreSessionTarget& at) {
        return turn([&at](storage::CoreConversationDatabase& d) {
            return storage::assets::assetRecords(d, at);
        });
    }
    // Runs an operation of the session that yields nothing to its end.
    template <class Make> Result perform(Make make) {
        // drive() is given an operation that yields a record, so a void one is wrapped to end in
        // an empty record. Only the outcome of the result means anything here.
        return drive([make]() -> async::Awaitable<CoreAssetRecord> {
            co_await make();
            co_return CoreAssetRecord{};
        });
    }
    // Opened in binary mode so that no byte is translated. A missing file reads as empty Bytes, so
    // comparing with empty content would not prove that the file exists.
    static Bytes contentsOf(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Counts the files reported by the time the host answers each read.
    void countAtReads() {
        // Takes the place of the "asset.read" handler but still answers through read(r). The count
        // is taken before the answer, so an event that follows from the last read cannot be in it.
        host_.on("asset.read", [this](const FakeHost::Request& r) {
            countedAtRead_.push_back(files().size());
            return read(r);
        });
    }

    std::shared_ptr<CoreSession> session_;
    // One entry for each read answered since countAtReads() was called.
    std::vector<std::size_t> countedAtRead_;
};

TEST_F(SessionAttachmentsTest, AnotherSessionsAttachmentIsRefusedBeforeAnythingHappens) {
    // Each of the three foreign targets differs from target() in exactly one part: incarnation,
    // session or host. A check that compared only some of the parts would let at least one of them
    // through.
    const CoreSessionTarget otherIncarnation = target('d');
    const CoreSessionTarget otherSession{target().host, identity('e'), target().incarnation};
    const CoreSessionTarget otherHost{identity('f'), target().session, target().incarnation};
    auto descriptorOf = [this](const CoreSessionTarget& at) {
        return CoreAssetDescriptor::hashing(bytesOf(10), at, CoreIdentity::random(), "plan.txt",
                                            "text/plain");
    };
    // A record naming this session around another session's descriptor.
    CoreAssetRecord mixed = CoreAssetRecord::describing(descriptorOf(otherSession));
    // The record's own target now matches the session while its descriptor still names
    // otherSession. Comparing the record's target alone would accept it.
    mixed.target = target();
    const auto destination = folder_.path() / "opened.txt";

    const struct {
        const char* name;
        std::function<async::Awaitable<void>()> operation;
    } rows[] = {
        {"upload, other incarnation",
         [&]() -> async::Awaitable<void> {
             (void)co_await session_->upload(
                 CoreAssetRecord::describing(descriptorOf(otherIncarnation)));
         }},
        {"upload, other session",
         [&]() -> async::Awaitable<void> {
             (void)co_await session_->upload(
                 CoreAssetRecord::describing(descriptorOf(otherSession)));
         }},
        {"upload, other session's descriptor",
         [&]() -> async::Awaitable<void> { (void)co_await session_->upload(mixed); }},
        {"read, other host",
         [&]() -> async::Awaitable<void> {
             (void)co_await session_->attachmentData(onHost(bytesOf(10), {}, otherHost));
         }},
        {"download, other incarnation",
         [&]() -> async::Awaitable<void> {
             co_await session_->writeAsset(onHost(bytesOf(10), {}, otherIncarnation), destination);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both baselines are taken again for each row, so a row is judged by what its own
        // operation added.
        const std::size_t requests = host_.requests().size();
        const std::size_t commands = storedCount();
        auto done = perform(row.operation);
        EXPECT_EQ(done.outcome, "wrongTarget");
        // Equal counts show that the refusal came before any request to the host and before any
        // command was stored.
        EXPECT_EQ(host_.requests().size(), requests);
        EXPECT_EQ(storedCount(), commands);
        // Looks under all four targets, because a record stored by mistake could land under the
        // foreign target as well as under the session's own.
        for (const auto& at : {target(), otherIncarnation, otherSession, otherHost})
            EXPECT_TRUE(recordsOf(at).empty());
        EXPECT_FALSE(std::filesystem::exists(destination));
        EXPECT_TRUE(files().empty());
    }
    EXPECT_EQ(CoreAssetError(CoreAssetErrorCase::wrongTarget).description(),
              "This attachment belongs to another session.");
}

TEST_F(SessionAttachmentsTest, FilesSentAndOpenedAreCountedOnceTheOperationCompleted) {
    // attach() carries the file through to the ready phase in one call, so its event is there as
    // soon as it returns.
    auto sent =
        drive([this] { return session_->attach(bytesOf(kMiB + 10), "a.txt", "text/plain"); });
    ASSERT_EQ(sent.outcome, "ok");
    EXPECT_EQ(sent.record->transfer->phase, Phase::ready);
    EXPECT_EQ(sent.record->target, target());
    EXPECT_EQ(held(sent.record->assetID).state, "ready");
    ASSERT_EQ(files().size(), 1u);

    // stage() and upload() are the two halves of the same path. Splitting them shows that the
    // event belongs to the finished upload and not to the stored record.
    const auto staged =
        drive([this] { return session_->stage(bytesOf(20), "b.txt", "text/plain"); });
    ASSERT_EQ(staged.outcome, "ok");
    EXPECT_EQ(staged.record->transfer->phase, Phase::staged);
    EXPECT_EQ(recordsOf(target()).size(), 2u) << "stored";
    EXPECT_EQ(files().size(), 1u) << "staging counts nothing";
    const auto uploaded =
        drive([this, record = *staged.record] { return session_->upload(record); });
    ASSERT_EQ(uploaded.outcome, "ok");
    EXPECT_EQ(uploaded.record->transfer->phase, Phase::ready);
    // The second event comes from uploading the staged file; the first is still the one from
    // attach().
    ASSERT_EQ(files().size(), 2u);

    // A download over two reads: nothing is counted while the bytes are on their way.
    countAtReads();
    const Bytes content = bytesOf(kMiB + 300);
    const auto descriptor = onHost(content);
    const auto destination = folder_.path() / "opened.bin";
    auto opened = perform(
        [this, descriptor, destination] { return session_->writeAsset(descriptor, destination); });
    ASSERT_EQ(opened.outcome, "ok");
    EXPECT_EQ(contentsOf(destination), content);
    // Two files were sent before, so each of the two reads sees 2. Had the opening been counted at
    // its start, the entries would be 3. The check stands before the next read because the handler
    // stays installed and would append to the list.
    EXPECT_EQ(countedAtRead_, (std::vector<std::size_t>{2, 2}));

    // Reads, resumes, imports and listings count nothing.
    EXPECT_EQ(run([&] { return session_->attachmentData(descriptor); }), content);
    EXPECT_EQ(
        drive([this, id = sent.record->assetID] { return session_->resumeAttachment(id); }).outcome,
        "ok");
    EXPECT_EQ(drive([this] {
                  return session_->importAttachment("/srv/plan.txt", Uuid::random());
              }).outcome,
              "ok");
    // The three records are the attached file, the staged and uploaded one, and the import.
    // Resuming reused its record, and the download added none.
    EXPECT_EQ(run([&] { return session_->attachments(); }).size(), 3u);

    const auto counted = files();
    ASSERT_EQ(counted.size(), 3u);
    // In order of completion: attach(), upload() of the staged file, then writeAsset().
    const Event kinds[] = {Event::fileSent, Event::fileSent, Event::fileOpened};
    for (std::size_t i = 0; i < counted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(counted[i].kind, kinds[i]);
        EXPECT_EQ(counted[i].outcome, analytics_contract::Outcome::succeeded);
        EXPECT_EQ(counted[i].connection, analytics_contract::Connection::local);
        // Compared with the literal value and with the client's own answer, so neither a fixed
        // constant in the session nor a changed profile in the fixture goes unnoticed.
        EXPECT_EQ(counted[i].connection, client_->analyticsConnection());
        EXPECT_EQ(counted[i].provider, analytics_contract::Provider::unknown);
        EXPECT_EQ(counted[i].hostBuild, 0u);
        EXPECT_EQ(counted[i].durationMilliseconds, 0u);
        EXPECT_EQ(counted[i].value, 1u);
    }
}

TEST_F(SessionAttachmentsTest, FailuresPassUnchangedAndCountNothing) {
    auto refuseAll = [this](const std::string& op, const std::string& code) {
        // The handler outlives this call, so it holds its own copy of the code.
        host_.on(op, [code](const FakeHost::Request& r) { return FakeHost::refusal(r, code); });
    };
    // The expected outcomes come in three forms: a bare case such as "limit", "refused:" with the
    // host's code, and "host:" with a failure of the host connection.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<async::Awaitable<void>()> operation;
        std::string outcome;
    } rows[] = {
        {"an empty file", [] {},
         [&]() -> async::Awaitable<void> {
             (void)co_await session_->attach(Bytes{}, "a.txt", "text/plain");
         },
         "limit"},
        {"a refused begin", [&] { refuseAll("asset.begin", "AssetTooLarge"); },
         [&]() -> async::Awaitable<void> {
             (void)co_await session_->attach(bytesOf(10), "a.txt", "text/plain");
         },
         "refused:AssetTooLarge"},
        {"a refused finish", [&] { refuseAll("asset.finish", "AssetTooLarge"); },
         [&]() -> async::Awaitable<void> { (void)co_await session_->upload(staged(10)); },
         "refused:AssetTooLarge"},
        {"a failing last read",
         [&] {
             // One read is allowed, and kMiB + 1 bytes need more than one. The download therefore
             // fails after part of the content has arrived. readsLeft_ is set under the mutex that
             // guards it.
             serveReads();
             std::lock_guard guard(mutex_);
             readsLeft_ = 1;
         },
         [&]() -> async::Awaitable<void> {
             co_await session_->writeAsset(onHost(bytesOf(kMiB + 1)), folder_.path() / "never.bin");
         },
         "host:HostUnavailable"},
        {"a refused import", [&] { refuseAll("asset.import", "NoSuchFile"); },
         [&]() -> async::Awaitable<void> {
             (void)co_await session_->importAttachment("/srv/gone.txt", Uuid::random());
         },
         "refused:NoSuchFile"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the normal handlers back before arrange() overrides one, so a refusal set up by one
        // row does not reach the next.
        serveAssets();
        row.arrange();
        EXPECT_EQ(perform(row.operation).outcome, row.outcome);
        // Nothing clears the events between rows, so an event counted by an earlier row would show
        // here too.
        EXPECT_TRUE(files().empty());
    }
    // The download that broke off must not leave a partial file under the destination's name.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "never.bin"));
}

TEST_F(SessionAttachmentsTest, AHostImportStartsAsARecordOfItsSourceAndCommandAlone) {
    // The host takes the import but cannot finish it: the record stays as it was reserved.
    host_.on("asset.import", [this](const FakeHost::Request& r) {
        // The host keeps the asset at its full size but in the state "failed", so the import is
        // accepted without becoming ready and the session reports "resumeRequired".
        return change(r, [&](const std::string& id) {
            held_[id] = Held{CoreAssetDescriptor::hashing(importedBytes_, target(),
                                                          CoreIdentity::fromHex(id), "plan.txt",
                                                          "text/plain")
                                 .toJSON(),
                             importedBytes_.size(), 0, "failed"};
            return std::uint64_t{0};
        });
    });
    const Uuid commandID = Uuid::random();
    EXPECT_EQ(drive([this, commandID] {
                  return session_->importAttachment("/srv/plan.txt", commandID);
              }).outcome,
              "resumeRequired");
    const auto records = recordsOf(target());
    ASSERT_EQ(records.size(), 1u);
    const CoreAssetRecord& built = records.front();
    // The asset ID is not known beforehand, so it is taken from the stored record; every other
    // part of the expected record comes from the call's own arguments.
    EXPECT_EQ(built,
              CoreAssetRecord::hostImport(built.assetID, target(), "/srv/plan.txt", commandID));
    EXPECT_EQ(built.source, "/srv/plan.txt");
    EXPECT_EQ(built.pendingCommandID, commandID);
    // Spelled out besides the equality above, which would still hold if hostImport() itself began
    // to fill one of these fields.
    EXPECT_FALSE(built.descriptor || built.transfer || built.messageCommandID ||
                 built.discardCommandID || built.discardedAt);
    // The request goes out under the caller's command ID and names the record's asset ID, so the
    // host's work can be matched to the stored record.
    EXPECT_EQ(host_.last("asset.import").id, commandID.string());
    EXPECT_EQ(host_.last("asset.import").body.at("asset_id").as_string(), built.assetID.text());

    // Every import is a new attachment.
    serveAssets();
    // Same path, new command ID: the earlier unfinished record is not picked up again.
    auto next =
        drive([this] { return session_->importAttachment("/srv/plan.txt", Uuid::random()); });
    ASSERT_EQ(next.outcome, "ok");
    EXPECT_NE(next.record->assetID, built.assetID);
    EXPECT_TRUE(files().empty());
}

} // namespace
} // namespace pelko::test_support
