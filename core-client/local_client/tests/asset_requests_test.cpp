// The attachment reads against the scripted host: the status reply rule, the owner's proof, and
// the receipt query's checks before anything is sent.

#include "core-client/local_client/testing/asset_host_fixture.h"
#include "core-storage/commands/command_operations.h"

namespace pelko::test_support {
namespace {

namespace assets = local_client::assets;

// Each test scripts replies on the fixture's host_, makes a call through client_ and checks the
// value returned or the outcome text from failureOf, where "ok" stands for a call that went
// through. The helpers build a well-formed reply around a descriptor, so a case can spoil one
// field at a time. Request counts on the host show whether a refusal came before or after sending,
// and whether a call was repeated.
class AssetRequestsTest : public AssetHostFixture {
  protected:
    // The coroutine fills the optional whenever it completes, so the dereference is valid; a
    // failed request leaves through run and never reaches it.
    CoreAssetHostStatus askStatus(const CoreIdentity& asked = identity('d')) {
        auto status = run([&]() -> async::Awaitable<std::optional<CoreAssetHostStatus>> {
            co_return co_await assets::assetStatus(*client_, asked, target());
        });
        return *status;
    }
    CoreAssetDescriptor descriptor(std::uint64_t size = 100,
                                   const CoreIdentity& id = identity('d')) {
        return CoreAssetDescriptor::hashing(bytesOf(size), target(), id, "plan.txt", "text/plain");
    }
    // The handler keeps its own copy of the fields and stays installed after the call, so a later
    // request gets the same reply until a test replaces it.
    std::string statusOutcome(const boost::json::object& fields,
                              const CoreIdentity& asked = identity('d')) {
        host_.on("asset.status",
                 [fields](const FakeHost::Request& r) { return FakeHost::ok(r, fields); });
        return failureOf([&] { askStatus(asked); });
    }
    // Offset and state are taken as given, so this also builds replies the client must refuse,
    // such as "ready" at 99 of 100 bytes.
    boost::json::object reply(const CoreAssetDescriptor& d, std::uint64_t offset,
                              const char* state) {
        return {{"target", LocalCoreTarget(target()).toJSON()},
                {"asset", d.toJSON()},
                {"offset", offset},
                {"state", state}};
    }
};

TEST_F(AssetRequestsTest, StatusRepliesAreReadOnlyForTheAskedAttachment) {
    const auto d = descriptor(100);
    auto otherTarget = reply(d, 0, "uploading");
    auto t = LocalCoreTarget(target());
    // Only the last character of the incarnation changes, so a comparison that stopped at the host
    // or at a prefix would let this reply through.
    t.incarnation.back() = 'd';
    otherTarget["target"] = t.toJSON();
    // With a size of 100, "ready" needs offset 100 exactly, while "uploading" passes at 0 and
    // fails at 101. State words are matched with their case, and "failed" may stop at any point
    // reached, here 5.
    const struct {
        const char* name;
        boost::json::object fields;
        std::string outcome;
    } cases[] = {
        {"ready one byte short", reply(d, 99, "ready"), "wrongResponse"},
        {"ready at the size", reply(d, 100, "ready"), "ok"},
        {"uploading at 0", reply(d, 0, "uploading"), "ok"},
        {"failed", reply(d, 5, "failed"), "ok"},
        {"another attachment", reply(descriptor(100, identity('e')), 0, "uploading"),
         "wrongResponse"},
        {"a target one byte off", otherTarget, "wrongResponse"},
        {"upper case", reply(d, 100, "Ready"), "wrongResponse"},
        {"another word", reply(d, 100, "done"), "wrongResponse"},
        {"past the size", reply(d, 101, "uploading"), "wrongResponse"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusOutcome(c.fields), c.outcome) << c.name;
    // The loop left its last, refused reply installed, so a good one has to replace it before the
    // parsed fields can be checked.
    host_.on("asset.status",
             [&](const FakeHost::Request& r) { return FakeHost::ok(r, reply(d, 0, "uploading")); });
    auto status = askStatus();
    EXPECT_EQ(status.phase, CoreAssetHostStatus::Phase::uploading);
    EXPECT_EQ(status.offset, 0u);
    EXPECT_EQ(status.descriptor, d);
}

TEST_F(AssetRequestsTest, OwnerProofIsAskedOnceAndBusyIsPassedOn) {
    const auto d = descriptor();
    host_.on("asset.status", FakeHost::provingOwner([&](const FakeHost::Request& r) {
                 return FakeHost::ok(r, reply(d, 0, "uploading"));
             }));
    // Without a prompt the client cannot answer the demand for proof, so the refusal reaches the
    // caller after a single request.
    EXPECT_EQ(failureOf([&] { askStatus(); }), "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("asset.status"), 1u);

    // The prompt does nothing itself; having one set is what lets the client go on to prove the
    // owner and repeat the request.
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    auto status = askStatus();
    EXPECT_EQ(status.descriptor, d);
    // One request came from the first call and two from this one: the refused request and its
    // repeat after the proof.
    EXPECT_EQ(host_.requestCount("asset.status"), 3u);

    host_.on("asset.status",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "AssetBusy"); });
    // The count runs over the whole test, so the busy call is measured as a difference. One
    // request means that a plain status read does not retry a busy host.
    const std::size_t busyBefore = host_.requestCount("asset.status");
    EXPECT_EQ(failureOf([&] { askStatus(); }), "refused:AssetBusy");
    EXPECT_EQ(host_.requestCount("asset.status") - busyBefore, 1u);
}

TEST_F(AssetRequestsTest, ReceiptQueriesCheckTheCommandBeforeSending) {
    const CoreIdentity host = run([&] { return client_->connect(); });
    // Builds the command in memory only; nothing is reserved in the database.
    auto command = [&](std::optional<CoreSessionTarget> at, CoreIdentity of) {
        return CorePendingCommand(Uuid::random(), of, at, "asset.begin", Bytes(32, 1),
                                  CoreCommand(CoreCommand::State::uncertain, 0, 0));
    };
    // The first command has a target but names another host, the second names the connected host
    // but has no target. Either fault alone must stop the query.
    for (auto c : {command(target(), identity('9')), command(std::nullopt, host)}) {
        EXPECT_EQ(
            failureOf([&] { run([&] { return assets::assetCommandReceipt(*client_, c, 3000); }); }),
            "wrongResponse");
    }
    EXPECT_EQ(host_.requestCount("command.receipt"), 0u);

    // A client without a socket connects first; "not_found" leaves the command as it was.
    auto fresh = makeClient();
    auto unknown = command(target(), host);
    auto got = run([&] { return assets::assetCommandReceipt(*fresh, unknown, 3000); });
    EXPECT_EQ(got.command, unknown);
    EXPECT_FALSE(got.status);
    // The caller's wait goes to the host unchanged, and the command's target stays out of the
    // request although the command has one.
    EXPECT_EQ(host_.last("command.receipt").body.at("wait_ms"), 3000);
    EXPECT_FALSE(host_.last("command.receipt").body.contains("target"));
    run([&] { return fresh->disconnect(); });
}

TEST_F(AssetRequestsTest, ReceiptStatusesNeedBothFieldsAndTheWholeSizeWhenReady) {
    const CoreIdentity host = run([&] { return client_->connect(); });
    const auto d = descriptor(100);
    // The command id is echoed from the request, so the receipt always matches the command asked
    // about and only the attachment fields decide the outcome.
    auto answer = [&](boost::json::object more) {
        host_.on("command.receipt", [more](const FakeHost::Request& r) {
            boost::json::object fields = more;
            fields["state"] = "dispatched";
            fields["command_id"] = r.body.at("command_id");
            fields["bytes_written"] = 0;
            return FakeHost::ok(r, fields);
        });
    };
    auto ask = [&] {
        CorePendingCommand c(Uuid::random(), host, target(), "asset.begin", Bytes(32, 1),
                             CoreCommand(CoreCommand::State::uncertain, 0, 0));
        // The command is reserved before the query, so the receipt's new lifecycle has a stored
        // row to apply to. Each call uses a new id, which keeps the three cases apart.
        turn([&](storage::CoreConversationDatabase& db) {
            storage::commands::reserveCommand(db, c);
        });
        return run([&] { return assets::assetCommandReceipt(*client_, c, 3000); });
    };
    const auto at = LocalCoreTarget(target()).toJSON();
    // With "asset" but no "asset_state" the receipt still moves the command from uncertain to
    // dispatched, yet yields no attachment status.
    answer({{"asset", d.toJSON()}, {"target", at}, {"offset", 0}});
    auto noState = ask();
    EXPECT_EQ(noState.command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_FALSE(noState.status);

    answer({{"asset", d.toJSON()}, {"asset_state", "uploading"}, {"target", at}, {"offset", 40}});
    auto uploading = ask();
    ASSERT_TRUE(uploading.status);
    EXPECT_EQ(uploading.status->offset, 40u);

    // The rule for status replies holds for receipts too: "ready" at 99 of 100 bytes is refused.
    answer({{"asset", d.toJSON()}, {"asset_state", "ready"}, {"target", at}, {"offset", 99}});
    EXPECT_EQ(failureOf([&] { ask(); }), "wrongResponse");
}

} // namespace
} // namespace pelko::test_support
