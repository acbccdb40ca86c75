// The trust service reading the stand-in daemon's own answers, kept as golden files: a review of
// the golden host, each verb answered with its file, every readout checked and saved. The files
// name the stand-in's state folder; the scripted installation's folder takes its place.

#include "core/base/uuid.h"
#include "core/json/json_reader.h"
#include "host-installation/key_trust/tests/trust_service_fixture.h"
#include "host-standin/daemon/testing/standin_golden_answers.h"

namespace pelko {
namespace {

using test_support::StandinGolden;

class TrustGoldenAnswers : public test_support::TrustServiceFixture {
  protected:
    std::string golden(std::string_view name) const {
        return test_support::standinGoldenAnswer(name, stateText());
    }
    static Uuid uuidOf(std::string_view operation) {
        return Uuid::parse(test_support::standinGoldenUUID(operation)).value();
    }
    // A review of the golden host as the service saves one, under the golden operation.
    HostTrustIntent saved(std::string_view operation) {
        // Built by hand and not through the service's prepare, because the golden answers belong
        // to fixed operation and retirement ids.
        HostTrustIntent review;
        review.id = uuidOf(operation);
        review.retirementID = uuidOf(StandinGolden::trustRetirement);
        review.inspection =
            HostDataInspection::fromDaemonJSON(json::parse(golden("state-data-inspect")));
        review.reason = HostTrustReason::proactive;
        review.createdAt = json::Date::now();
        // The journal takes a new review just when the earlier ones are finished, so a second call
        // in one test needs the first review completed.
        trustJournal().prepare(review);
        return review;
    }
    void answer(const std::vector<std::string>& line, std::string_view name) {
        // Exit code 0 with the file's text as the output, registered for this one command line.
        runner_->answer(line, {0, golden(name)});
    }
};

TEST_F(TrustGoldenAnswers, EveryVerbsAnswerIsCheckedAndSavedIntoItsReview) {
    auto service = trustService();
    const HostTrustIntent fresh = saved(StandinGolden::trustOperation);

    answer(trustLine("status", fresh), "trust-generation-status");
    // Each call gets the review that the previous call returned, since the service refuses a copy
    // that differs from the saved one.
    const HostTrustIntent checked = await(service->status(fresh));
    ASSERT_TRUE(checked.status);
    EXPECT_EQ(checked.status->record.phase, "claimed");
    EXPECT_EQ(checked.status->recovery, "prepared");
    // The digest first seen here must come back unchanged from prepare, and it is what publish
    // sends as its review digest.
    const std::string digest = checked.status->contextDigest.value();
    ASSERT_TRUE(checked.status->trustContext());

    answer(trustLine("prepare", checked,
                     {"--host", checked.inspection.host, "--public-key",
                      checked.inspection.publicKey, "--reason", "proactive"}),
           "trust-generation-prepare");
    const HostTrustIntent prepared = await(service->perform(checked, HostTrustAction::prepare));
    EXPECT_EQ(prepared.status->contextDigest, digest);

    answer(trustLine("publish", prepared, {"--review-digest", digest}), "trust-generation-publish");
    const HostTrustIntent published = await(service->perform(prepared, HostTrustAction::publish));
    EXPECT_EQ(published.status->recovery, "available");

    answer(trustLine("retirement-review", published), "trust-generation-retirement-review");
    const HostTrustIntent reviewed = await(service->retirementReview(published));
    ASSERT_TRUE(reviewed.retirement);
    ASSERT_TRUE(reviewed.retirement->grants);
    // The count and the list come from the same answer and must agree; a retirement review whose
    // counts disagree is refused.
    EXPECT_EQ(reviewed.retirement->devices, reviewed.retirement->grants->size());

    // Retire is bound to the inventory of the retirement review: that digest and grant revision go
    // on the line, not the context digest that publish sent.
    answer(trustLine("retire", reviewed,
                     {"--retirement-id", std::string(StandinGolden::trustRetirement),
                      "--review-digest", reviewed.retirement->inventoryDigest, "--grant-revision",
                      std::to_string(reviewed.retirement->grantRevision)}),
           "trust-generation-retire");
    const HostTrustIntent retired = await(service->perform(reviewed, HostTrustAction::retire));
    EXPECT_EQ(retired.status->recovery, "retired");
    // The recovery "retired" marks the review as completed, which lets the journal accept the
    // second operation below.
    EXPECT_TRUE(retired.completionObserved);
    EXPECT_FALSE(retired.outcomeUncertain);

    // The abandoned operation of the same host, once the rotation above is finished.
    const HostTrustIntent other = saved(StandinGolden::abandonedOperation);
    answer(trustLine("abandon", other), "trust-generation-abandon");
    const HostTrustIntent abandoned = await(service->perform(other, HostTrustAction::abandon));
    EXPECT_EQ(abandoned.status->record.phase, "abandoned");
    // The abandoned answer carries no context, yet the review still counts as completed.
    EXPECT_FALSE(abandoned.status->context);
    EXPECT_TRUE(abandoned.completionObserved);
    // A finished review stays in the journal beside the newer one.
    EXPECT_EQ(await(service->records()).size(), 2u);
}

} // namespace
} // namespace pelko
