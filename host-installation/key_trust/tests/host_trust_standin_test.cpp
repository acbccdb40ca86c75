// The whole key rotation against the stand-in daemon, installed as a per-user service under the
// fake systemctl and stopped: a review prepared from the inspected host, the daemon's prepare,
// the status, publish, the retirement review and retire, each through the controller.

#include "host-installation/key_trust/host_trust_controller.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/key_trust/host_trust_service_texts.h"
#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/remapping_host_service_runner.h"
#include "host-installation/service_manager/tests/manager_fixture.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::FakeServiceManagers;
namespace texts = host_trust_service_texts;

class TrustStandin : public test_support::ManagerFixture {
  protected:
    void SetUp() override {
        fakes_.setSystemdSettings(R"({"start_timeout_ms": 10000, "stop_timeout_ms": 20000})");
        auto installing = request(true);
        installing.binary = PELKO_STANDIN_PROGRAM;
        ASSERT_TRUE(await(manager_->install(installing)).active);
    }

    std::shared_ptr<HostServiceCommandRunning> runner() {
        auto native = std::make_shared<NativeHostServiceRunner>(
            engine_.blockingExecutor(), NativeHostServiceRunner::OutputLimit::publicInventory,
            NativeHostServiceRunner::Options{
                .deadline = 10'000ms, .grace = 200ms, .environment = fakes_.environment()});
        return std::make_shared<RemappingHostServiceRunner>(
            native,
            RemappingHostServiceRunner::serviceManagers(FakeServiceManagers::systemctlProgram(),
                                                        FakeServiceManagers::launchctlProgram()));
    }
    HostServiceConfiguration config() const { return configuration(HostServicePlatform::linux); }

    // Runs a controller action on its strand, as on the main thread.
    void act(async::Awaitable<void> action) {
        boost::asio::co_spawn(main_, std::move(action), boost::asio::use_future).get();
    }
    const HostTrustController::State& state() const { return controller_.state(); }
    // The one listed review, after the last action went through.
    HostTrustIntent only() {
        EXPECT_FALSE(state().error) << *state().error;
        EXPECT_EQ(state().records.size(), 1u);
        return state().records.empty() ? HostTrustIntent{} : state().records.front();
    }
    void confirm(const HostTrustIntent& review, HostTrustAction action) {
        controller_.requestConfirmation(review, action);
        ASSERT_TRUE(state().confirmation);
        act(controller_.confirm());
    }

    FakeServiceManagers fakes_;
    std::shared_ptr<HostServiceCommandRunning> runner_ = runner();
    std::shared_ptr<HostServiceManager> manager_ = manager(config(), runner_);
    std::shared_ptr<HostTrustService> service_ =
        HostTrustService::make(config(), runner_, engine_.executor(), engine_.blockingExecutor());
    async::Strand main_ = engine_.makeStrand();
    HostTrustController controller_{service_};
};

TEST_F(TrustStandin, PrepareStatusPublishReviewRetirementAndRetire) {
    // A running host is refused before anything is saved.
    act(controller_.prepareReview(HostTrustReason::proactive));
    ASSERT_TRUE(state().error);
    EXPECT_TRUE(state().records.empty());

    EXPECT_FALSE(await(manager_->stop()).active);
    act(controller_.prepareReview(HostTrustReason::proactive));
    const HostTrustIntent fresh = only();
    EXPECT_EQ(fresh.revision, 0u);
    EXPECT_TRUE(isLowercaseHex(fresh.inspection.host, 16));

    confirm(fresh, HostTrustAction::prepare);
    const HostTrustIntent claimed = only();
    ASSERT_TRUE(claimed.status);
    EXPECT_EQ(claimed.status->record.phase, "claimed");
    ASSERT_TRUE(claimed.status->contextDigest);
    EXPECT_TRUE(claimed.status->trustContext());
    EXPECT_FALSE(claimed.outcomeUncertain);
    EXPECT_EQ(claimed.attempts.size(), 1u);

    act(controller_.checkStatus(claimed));
    const HostTrustIntent checked = only();
    EXPECT_EQ(checked.revision, claimed.revision + 1);
    EXPECT_EQ(checked.status->contextDigest, claimed.status->contextDigest);

    confirm(checked, HostTrustAction::publish);
    const HostTrustIntent published = only();
    EXPECT_EQ(published.attempts.back().action, HostTrustAction::publish);
    EXPECT_EQ(published.attempts.back().contextDigest, claimed.status->contextDigest);

    act(controller_.reviewRetirement(published));
    const HostTrustIntent reviewed = only();
    ASSERT_TRUE(reviewed.retirement);
    ASSERT_TRUE(reviewed.retirement->grants) << "the stand-in lists the affected grants";
    EXPECT_EQ(reviewed.retirement->contextDigest, *claimed.status->contextDigest);

    confirm(reviewed, HostTrustAction::retire);
    const HostTrustIntent retired = only();
    EXPECT_EQ(retired.status->recovery, "retired");
    EXPECT_EQ(retired.completionObserved, true);
    EXPECT_TRUE(retired.isFinished());
    ASSERT_TRUE(retired.attempts.back().retirement);
    EXPECT_EQ(retired.attempts.back().retirement->grantRevision,
              reviewed.retirement->grantRevision);

    // Finished: a new review may be prepared; the old one cannot be dismissed.
    act(controller_.dismissReview(retired));
    EXPECT_TRUE(state().error);
    act(controller_.prepareReview(HostTrustReason::suspectedCompromise));
    EXPECT_FALSE(state().error) << *state().error;
    EXPECT_EQ(state().records.size(), 2u);
}

} // namespace
} // namespace pelko
