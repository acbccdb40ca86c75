// The whole erasure against the stand-in daemon, installed and run as a per-user service under
// the fake systemctl: stop the host, inspect, review, confirm, complete; and a host killed
// without a clean shutdown is recovered before its data is reviewed.

#include "host-installation/erasure/host_data_erasure_controller.h"
#include "host-installation/erasure/host_data_erasure_service.h"
#include "host-installation/erasure/host_data_erasure_service_texts.h"
#include "host-installation/service_manager/testing/standin_manager_fixture.h"

#include <csignal>
#include <set>
#include <thread>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using Phase = HostDataErasureRecord::Phase;
namespace texts = host_data_erasure_service_texts;
namespace fs = std::filesystem;

class ErasureStandin : public test_support::StandinManagerFixture {
  protected:
    ErasureStandin() : StandinManagerFixture(NativeHostServiceRunner::OutputLimit::standard) {}

    const HostDataErasureController::State& state() const { return controller_.state(); }

    // The host's server is killed at once: no clean shutdown is recorded.
    void killHost() {
        const auto running = fakes_.runningProcesses();
        ASSERT_FALSE(running.empty());
        for (pid_t pid : running)
            ::kill(pid, SIGKILL);
        for (int i = 0; i < 200 && !fakes_.runningProcesses().empty(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fakes_.runningProcesses().empty());
    }

    // What the state folder still holds, names only.
    std::set<std::string> stateEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(stateDirectory()))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::shared_ptr<HostDataErasureService> service_ = HostDataErasureService::make(
        config(), runner_, engine_.executor(), engine_.blockingExecutor());
    HostDataErasureController controller_{service_};
};

TEST_F(ErasureStandin, StoppedHostIsInspectedReviewedAndErased) {
    // A running host is refused before any daemon command.
    act(controller_.inspect());
    EXPECT_EQ(state().error, texts::kStopFirst.english);
    EXPECT_FALSE(state().inspection);

    EXPECT_FALSE(await(manager_->stop()).active);
    act(controller_.inspect());
    ASSERT_TRUE(state().inspection) << state().error.value_or("");
    EXPECT_TRUE(state().inspection->clean);
    EXPECT_TRUE(isLowercaseHex(state().inspection->host, 16));
    EXPECT_EQ(state().inspection->stateDirectory,
              HostDataErasureService::canonical(stateDirectory()));
    ASSERT_TRUE(stateEntries().contains("state.json"));

    act(controller_.prepareReview());
    ASSERT_EQ(state().intents.size(), 1u) << state().error.value_or("");
    const HostDataErasureIntent reviewed = state().intents.front();
    ASSERT_TRUE(reviewed.record) << state().error.value_or("");
    EXPECT_EQ(reviewed.record->phase, Phase::reviewed);
    EXPECT_EQ(reviewed.record->review.host, state().inspection->host);
    EXPECT_GE(reviewed.record->review.files, 1u);

    controller_.requestConfirmation(reviewed);
    act(controller_.confirm());
    EXPECT_FALSE(state().error) << *state().error;
    const HostDataErasureIntent erased = state().intents.front();
    EXPECT_TRUE(erased.attempted);
    ASSERT_TRUE(erased.record);
    EXPECT_EQ(erased.record->phase, Phase::complete);
    EXPECT_EQ(erased.record->review, reviewed.record->review);
    EXPECT_FALSE(stateEntries().contains("state.json"));

    // Finished: it cannot be put up again, and reading its status changes nothing.
    controller_.requestConfirmation(erased);
    EXPECT_FALSE(state().confirmation);
    act(controller_.checkStatus(erased.id));
    EXPECT_FALSE(state().error) << *state().error;
    EXPECT_EQ(state().intents, std::vector{erased});
}

TEST_F(ErasureStandin, UncleanHostIsRecoveredBeforeItsDataIsReviewed) {
    killHost();
    act(controller_.inspect());
    ASSERT_TRUE(state().inspection) << state().error.value_or("");
    EXPECT_FALSE(state().inspection->clean);

    // The daemon refuses a review of an unclean host; the prepared intent stays without a record.
    act(controller_.prepareReview());
    EXPECT_EQ(state().error, texts::kRecoveryRequired.english);
    ASSERT_EQ(state().intents.size(), 1u);
    EXPECT_FALSE(state().intents.front().record);

    controller_.requestRecovery();
    ASSERT_TRUE(state().recoveryConfirmation);
    act(controller_.recover());
    EXPECT_FALSE(state().error) << *state().error;
    ASSERT_TRUE(state().inspection);
    EXPECT_TRUE(state().inspection->clean);

    act(controller_.prepareReview());
    EXPECT_FALSE(state().error) << *state().error;
    ASSERT_EQ(state().intents.size(), 2u);
    EXPECT_EQ(state().intents.front().record->phase, Phase::reviewed);
}

} // namespace
} // namespace pelko
