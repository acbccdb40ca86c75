// The erasure service reading the stand-in daemon's own answers, kept as golden files: the
// inspection, a review, an erase found midway and resumed to its end, and a shutdown recovery. The
// files name the stand-in's state folder; the scripted installation's folder takes its place.

#include "core/base/uuid.h"
#include "host-installation/erasure/testing/erasure_service_fixture.h"
#include "host-standin/daemon/testing/standin_golden_answers.h"

namespace pelko {
namespace {

using test_support::StandinGolden;
using Phase = HostDataErasureRecord::Phase;

class ErasureGoldenAnswers : public test_support::ErasureServiceFixture {
  protected:
    void answer(const std::vector<std::string>& line, std::string_view name) {
        runner_->answer(line, {0, test_support::standinGoldenAnswer(name, stateText())});
    }
};

TEST_F(ErasureGoldenAnswers, EveryVerbsAnswerIsReadAndSaved) {
    auto erasure = service();
    answer(inspectLine(), "state-data-inspect");
    const HostDataInspection inspection = await(erasure->inspect());
    EXPECT_EQ(inspection.stateDirectory, stateText());
    EXPECT_TRUE(inspection.clean);

    const Uuid id =
        Uuid::parse(test_support::standinGoldenUUID(StandinGolden::erasureOperation)).value();
    answer(reviewLine(id), "state-data-review");
    const HostDataErasureIntent reviewed = await(erasure->review(id));
    ASSERT_TRUE(reviewed.record);
    EXPECT_EQ(reviewed.record->phase, Phase::reviewed);

    // An erase found stopped midway reads as "erasing", and is resumed to "complete".
    answer(statusLine(id), "state-data-status");
    const HostDataErasureIntent midway = await(erasure->status(id));
    EXPECT_EQ(midway.record->phase, Phase::erasing);
    const HostDataErasureRecord& record = *midway.record;
    const std::vector<std::string> erase =
        daemon({"erase", "--state-dir", stateText(), "--operation-id", operationIdText(id),
                "--confirm-host", record.review.host, "--confirm-review", record.fingerprint});
    answer(erase, "state-data-erase");
    const HostDataErasureIntent erased = await(erasure->confirm(id, record, true));
    EXPECT_EQ(erased.record->phase, Phase::complete);
    EXPECT_TRUE(erased.attempted);

    answer(daemon({"recover", "--state-dir", stateText(), "--confirm-host", inspection.host,
                   "--public-key", inspection.publicKey}),
           "state-data-recover");
    await(erasure->recover(inspection));
}

} // namespace
} // namespace pelko
