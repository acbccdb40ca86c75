// The whole key rotation against the stand-in daemon, installed as a per-user service under the
// fake systemctl and stopped: a review prepared from the inspected host, the daemon's prepare,
// the status, publish, the retirement review and retire, each through the controller; the way
// back from a publish or retire the daemon did not finish (the status, then the same step again);
// and a key left pending, completed by preparing again.

#include "host-installation/key_trust/host_trust_controller.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/key_trust/host_trust_service_texts.h"
#include "host-installation/service_manager/testing/standin_manager_fixture.h"

#include <fstream>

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

    // The next run of the daemon's `words` (e.g. "trust-generation publish") is killed once
    // `steps` of it are saved.
    void stopAfter(const std::string& words, int steps) const {
        subcommandHook(R"({")" + words + R"(": {"stop_after": )" + std::to_string(steps) + "}}");
    }
    void subcommandHook(const std::string& table) const {
        std::filesystem::create_directories(control());
        std::ofstream(control() / "subcommands.json") << table;
    }
    std::filesystem::path control() const { return root() / "control"; }
    // The service's action failed unconfirmed: the attempt is kept, its outcome uncertain.
    HostTrustIntent unconfirmed(HostTrustAction action) {
        EXPECT_EQ(state().error, std::string(texts::kNotConfirmed.english));
        EXPECT_EQ(state().records.size(), 1u);
        const HostTrustIntent review = state().records.front();
        EXPECT_TRUE(review.outcomeUncertain);
        EXPECT_EQ(review.attempts.back().action, action);
        return review;
    }

    std::shared_ptr<HostTrustService> service_ =
        HostTrustService::make(config(),
                               runner(NativeHostServiceRunner::OutputLimit::publicInventory,
                                      {"PELKO_STANDIN_CONTROL=" + control().string()}),
                               engine_.executor(), engine_.blockingExecutor());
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

TEST_F(TrustStandin, APublishOrRetireCutShortIsCheckedThenCompletedByTheSameStep) {
    EXPECT_FALSE(await(manager_->stop()).active);
    act(controller_.prepareReview(HostTrustReason::suspectedCompromise));
    confirm(only(), HostTrustAction::prepare);
    const HostTrustIntent claimed = only();

    stopAfter("trust-generation publish", 1);
    confirm(claimed, HostTrustAction::publish);
    const HostTrustIntent cutPublish = unconfirmed(HostTrustAction::publish);
    EXPECT_EQ(cutPublish.status->recovery, "prepared") << "the last readout stays saved";
    act(controller_.checkStatus(cutPublish));
    const HostTrustIntent publishing = only();
    EXPECT_EQ(publishing.status->recovery, "publication_unconfirmed");
    EXPECT_TRUE(publishing.status->active);
    EXPECT_FALSE(publishing.outcomeUncertain);
    confirm(publishing, HostTrustAction::publish);
    const HostTrustIntent published = only();
    EXPECT_EQ(published.status->recovery, "available");
    EXPECT_EQ(published.status->contextDigest, claimed.status->contextDigest);

    act(controller_.reviewRetirement(published));
    stopAfter("trust-generation retire", 1);
    confirm(only(), HostTrustAction::retire);
    const HostTrustIntent cutRetire = unconfirmed(HostTrustAction::retire);
    act(controller_.checkStatus(cutRetire));
    const HostTrustIntent fenced = only();
    EXPECT_EQ(fenced.status->recovery, "retirement_fence_unconfirmed");
    EXPECT_FALSE(fenced.isFinished());
    confirm(fenced, HostTrustAction::retire);
    const HostTrustIntent retired = only();
    EXPECT_EQ(retired.status->recovery, "retired");
    EXPECT_TRUE(retired.completionObserved);
    EXPECT_EQ(retired.attempts.size(), 5u); // prepare, publish twice, retire twice
    EXPECT_EQ(retired.attempts[4].retirement, retired.attempts[3].retirement);
}

// A key the daemon left pending is either abandoned or made by preparing again.
TEST_F(TrustStandin, AKeyLeftPendingIsAbandonedOrCompletedByPreparingAgain) {
    EXPECT_FALSE(await(manager_->stop()).active);
    auto pendingReview = [&](std::size_t count) {
        act(controller_.prepareReview(HostTrustReason::proactive));
        EXPECT_FALSE(state().error) << *state().error;
        subcommandHook(R"({"trust-generation prepare": {"hold": true}})");
        confirm(state().records.front(), HostTrustAction::prepare);
        EXPECT_EQ(state().records.size(), count);
        const HostTrustIntent pending = state().records.front();
        EXPECT_EQ(pending.status->record.phase, "key_pending");
        EXPECT_EQ(pending.status->recovery, "candidate_missing");
        EXPECT_FALSE(pending.status->contextDigest);
        return pending;
    };

    confirm(pendingReview(1), HostTrustAction::abandon);
    const HostTrustIntent abandoned = only();
    EXPECT_EQ(abandoned.status->record.phase, "abandoned");
    EXPECT_FALSE(abandoned.status->active);
    EXPECT_TRUE(abandoned.completionObserved);

    const HostTrustIntent pending = pendingReview(2);
    confirm(pending, HostTrustAction::prepare);
    EXPECT_FALSE(state().error) << *state().error;
    const HostTrustIntent claimed = state().records.front();
    EXPECT_EQ(claimed.id, pending.id);
    EXPECT_EQ(claimed.status->record.phase, "claimed");
    EXPECT_EQ(claimed.status->recovery, "prepared");
    EXPECT_EQ(claimed.status->record.ordinal, pending.status->record.ordinal);
    EXPECT_TRUE(claimed.status->trustContext());
}

} // namespace
} // namespace pelko
