// The whole key rotation against the stand-in daemon, installed as a per-user service under the
// fake systemctl and stopped: a review prepared from the inspected host, the daemon's prepare,
// the status, publish, the retirement review and retire, each through the controller.

#include "host-installation/key_trust/host_trust_controller.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/key_trust/host_trust_service_texts.h"
#include "host-installation/service_manager/tests/standin_manager_fixture.h"

namespace pelko {
namespace {

namespace texts = host_trust_service_texts;

class TrustStandin : public test_support::StandinManagerFixture {
  protected:
    TrustStandin() : StandinManagerFixture(NativeHostServiceRunner::OutputLimit::publicInventory) {}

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

    std::shared_ptr<HostTrustService> service_ =
        HostTrustService::make(config(), runner_, engine_.executor(), engine_.blockingExecutor());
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
