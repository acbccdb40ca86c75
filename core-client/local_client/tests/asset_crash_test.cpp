// An upload whose client dies between a step's reservation and its receipt: a child process runs
// the upload and is killed while the host holds back a chunk's answer; a new client resumes it
// from the saved record and the host's status, and no command id reaches the host twice.

#include "core-client/local_client/testing/asset_host_fixture.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace pelko::test_support {
namespace {

namespace assets = local_client::assets;
constexpr const char* kSocket = "PELKO_ASSET_CHILD_SOCKET";
constexpr const char* kDatabase = "PELKO_ASSET_CHILD_DATABASE";
constexpr const char* kAsset = "PELKO_ASSET_CHILD_ASSET";

// The child's side: uploads the stored attachment it is named, never expecting to finish.
TEST(AssetCrashChild, UploadsUntilKilled) {
    const char* socket = std::getenv(kSocket);
    if (!socket)
        GTEST_SKIP() << "runs only as the child of the crash test";
    asio::io_context io;
    asio::thread_pool pool(2);
    auto database = runCoroutine(io, [&] {
        return storage::CoreConversationDatabase::open(pool.get_executor(), std::getenv(kDatabase));
    });
    auto client = LocalCoreClient::forSocketPath(io.get_executor(), socket, database);
    const auto assetID = CoreIdentity::fromHex(std::getenv(kAsset));
    const CoreSessionTarget at{CoreIdentity::fromHex(FakeHost::hostIdentity()),
                               CoreIdentity::fromHex(std::string(32, 'b')),
                               CoreIdentity::fromHex(std::string(32, 'c'))};
    auto record = runCoroutine(io, [&] {
        return database->run([&](storage::CoreConversationDatabase& d) {
            return *storage::assets::assetRecord(d, assetID, at);
        });
    });
    runCoroutine(io, [&] { return assets::uploadAsset(*client, record); });
}

class AssetCrashTest : public AssetHostFixture {};

TEST_F(AssetCrashTest, AKilledUploadIsResumedFromItsReceiptAndTheHostsStatus) {
    const std::size_t size = 1'048'576 + 300;
    const auto record = staged(size);
    holdAnswers("asset.chunk");

    const std::string filter = "--gtest_filter=AssetCrashChild.UploadsUntilKilled";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kSocket) + "=" + host_.path());
    env.push_back(std::string(kDatabase) + "=" + (folder_.path() / "client.sqlite").string());
    env.push_back(std::string(kAsset) + "=" + record.assetID.text());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    const bool reached = host_.waitForRequests("asset.chunk", 1, std::chrono::seconds(60));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The reservation was saved before the chunk went out.
    const auto reserved = storedAsset(record);
    ASSERT_TRUE(reserved && reserved->pendingCommandID);
    EXPECT_EQ(reserved->transfer->phase, CoreAssetTransfer::Phase::uncertain);
    EXPECT_EQ(reserved->pendingCommandID->string(), host_.last("asset.chunk").id);

    {
        std::lock_guard guard(mutex_);
        silent_.clear();
    }
    auto resumed = drive(
        [this, record] { return assets::resumeAsset(*client_, record.assetID, record.target); });
    ASSERT_EQ(resumed.outcome, "ok");
    EXPECT_EQ(resumed.record->transfer->phase, CoreAssetTransfer::Phase::ready);
    EXPECT_EQ(held(record.assetID).state, "ready");
    EXPECT_EQ(host_.requestCount("asset.chunk"), 2u);
    EXPECT_FALSE(anyIDTwice());
    EXPECT_EQ(stored(*reserved->pendingCommandID)->lifecycle.state, CoreCommand::State::dispatched);
}

} // namespace
} // namespace pelko::test_support
