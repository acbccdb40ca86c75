// The whole replacement against the stand-in daemon, installed as a per-user service under the
// fake systemctl: refused while the original runs; once it is stopped, a review, then the fresh
// host created, installed as a second unit, started and verified. The second unit serves the
// fresh identity on its own socket, and the original's record, unit and data are as they were.

#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_devices.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/replacement/host_replacement_controller.h"
#include "host-installation/replacement/host_replacement_service.h"
#include "host-installation/replacement/host_replacement_service_texts.h"
#include "host-installation/service_manager/testing/standin_manager_fixture.h"

namespace pelko {
namespace {

namespace texts = host_replacement_service_texts;
namespace fs = std::filesystem;
using Phase = HostReplacementRecord::Phase;

class ReplacementStandin : public test_support::StandinManagerFixture {
  protected:
    ReplacementStandin() : StandinManagerFixture(NativeHostServiceRunner::OutputLimit::standard) {}

    // Every file of a folder with its bytes.
    static std::map<std::string, std::string> contents(const fs::path& folder) {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                found[entry.path().string()] = test_support::readText(entry.path());
        return found;
    }
    // The original as the review must leave it: its install record, unit and state files.
    std::map<std::string, std::string> original() const {
        auto found = contents(stateDirectory());
        found[config().recordURL().string()] = test_support::readText(config().recordURL());
        found[config().definitionURL().string()] = test_support::readText(config().definitionURL());
        return found;
    }

    const HostReplacementController::State& state() const { return controller_.state(); }

    std::shared_ptr<HostReplacementService> service_ = HostReplacementService::make(
        config(), runner_, engine_.executor(), engine_.blockingExecutor(), {.defaultRelay = {}});
    HostReplacementController controller_{service_};
};

TEST_F(ReplacementStandin, AStoppedOriginalIsReplacedByAFreshHostBesideIt) {
    EXPECT_EQ(failure(service_->prepare()), invalid(texts::kStopFirst));
    act(controller_.prepare());
    EXPECT_TRUE(state().error);
    EXPECT_TRUE(state().records.empty());

    EXPECT_FALSE(await(manager_->stop()).active);
    const auto before = original();
    act(controller_.prepare());
    ASSERT_EQ(state().records.size(), 1u) << state().errorDetails.value_or("");
    const HostReplacementRecord review = state().records.front();
    EXPECT_EQ(review.phase, Phase::reviewed);
    EXPECT_TRUE(review.originalIdentity.clean);

    controller_.review(review);
    act(controller_.confirm());
    EXPECT_FALSE(state().error) << state().errorDetails.value_or("");
    ASSERT_EQ(state().records.size(), 1u);
    const HostReplacementRecord ready = state().records.front();
    EXPECT_EQ(ready.phase, Phase::ready);
    ASSERT_TRUE(ready.creation && ready.creation->host && ready.creation->publicKey);
    EXPECT_NE(*ready.creation->host, review.originalIdentity.host);
    EXPECT_EQ(await(service_->records()), std::vector{ready});

    // The second unit runs beside the stopped original and answers with the fresh identity.
    const auto replacement = manager(ready.configuration(), runner_);
    EXPECT_TRUE(await(replacement->status()).active);
    EXPECT_FALSE(await(manager_->status()).active);
    auto database = await(storage::CoreConversationDatabase::open(engine_.blockingExecutor(),
                                                                  root() / "probe.sqlite"));
    auto client = LocalCoreClient::forSocketPath(engine_.executor(),
                                                 ready.replacementState + "/host.sock", database);
    const CoreHostIdentity identity = await(local_client::devices::hostIdentity(*client));
    EXPECT_EQ(identity.hostID.text(), *ready.creation->host);
    EXPECT_EQ(coreHexString(identity.publicKey), *ready.creation->publicKey);
    await(client->disconnect());

    EXPECT_EQ(original(), before);
    // A ready replacement is final.
    EXPECT_EQ(await(service_->proceed(ready)), ready);
    EXPECT_EQ(await(service_->check(ready)), ready);
}

} // namespace
} // namespace pelko
