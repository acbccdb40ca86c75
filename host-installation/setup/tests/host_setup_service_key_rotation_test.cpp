// A key rotation end to end on the installed stand-in: the trust service prepares and publishes a
// candidate key on the stopped host; a setup service under that rotation's trust context then
// reads the candidate's identity, invites a device for the candidate key and approves it once it
// enrolled, all apart from the current key's devices; the retirement review counts that device,
// and after retirement the host speaks with the candidate key and keeps the device.

#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

namespace pelko {
namespace {

using Kind = HostAdministrationIntent::Kind;
using HostSetupServiceKeyRotationTest = test_support::StandinSetupFixture;

TEST_F(HostSetupServiceKeyRotationTest,
       ADeviceEnrolledForThePublishedCandidateKeyStaysAfterRetirement) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    const HostSetupReadout before = await(setup->readout());
    await(setup->maintain(HostSetupMaintenance::stop, true));

    auto trust = HostTrustService::make(configuration(), runner(), engine_->executor(),
                                        engine_->blockingExecutor());
    HostTrustIntent review = await(trust->prepare(HostTrustReason::proactive));
    review = await(trust->perform(review, HostTrustAction::prepare));
    review = await(trust->perform(review, HostTrustAction::publish));
    ASSERT_EQ(review.status->recovery, "available");
    const CoreTrustContext context = review.status->trustContext().value();
    EXPECT_EQ(context.previous.publicKey, before.identity.publicKey);

    await(setup->maintain(HostSetupMaintenance::start, true));
    auto rotating = service({}, context);
    const HostSetupReadout candidate = await(rotating->readout());
    EXPECT_EQ(candidate.identity.hostID, context.host);
    EXPECT_EQ(candidate.identity.publicKey, context.candidate.publicKey);
    EXPECT_EQ(candidate.trustContext, context);
    EXPECT_TRUE(candidate.inventory.devices.empty());

    auto invite = intent(context.host, Kind::invite);
    invite.permission = CoreDevicePermission::control;
    invite.trustContext = context;
    const auto invitation = await(rotating->dispatch(invite));
    ASSERT_TRUE(invitation.has_value());
    EXPECT_EQ(invitation->trust(), context);
    EXPECT_EQ(invitation->hostPublicKey(), context.candidate.publicKey);
    const std::string key = enroll(*invitation, "control");
    auto approve = intent(context.host, Kind::approve);
    approve.subject = key;
    approve.permission = CoreDevicePermission::control;
    approve.trustContext = context;
    await(rotating->dispatch(approve));
    const HostSetupReadout enrolled = await(rotating->readout());
    ASSERT_EQ(enrolled.inventory.devices.size(), 1u);
    EXPECT_EQ(coreHexString(enrolled.inventory.devices[0].status.publicKey), key);
    EXPECT_EQ(enrolled.inventory.devices[0].status.state, CoreDeviceStatus::State::approved);
    // The current key's devices are not the candidate's.
    const HostSetupReadout current = await(setup->readout());
    EXPECT_EQ(current.identity.publicKey, before.identity.publicKey);
    EXPECT_TRUE(current.inventory.devices.empty());

    await(rotating->disconnect());
    await(setup->maintain(HostSetupMaintenance::stop, true));
    review = await(trust->retirementReview(review));
    ASSERT_TRUE(review.retirement);
    EXPECT_EQ(review.retirement->devices, 0u);
    EXPECT_EQ(review.retirement->candidateApprovedDevices, 1u);
    review = await(trust->perform(review, HostTrustAction::retire));
    EXPECT_EQ(review.status->recovery, "retired");
    EXPECT_TRUE(review.completionObserved);

    await(setup->maintain(HostSetupMaintenance::start, true));
    const HostSetupReadout after = await(setup->readout());
    EXPECT_EQ(after.identity.hostID, before.identity.hostID);
    EXPECT_EQ(after.identity.publicKey, context.candidate.publicKey);
    ASSERT_EQ(after.inventory.devices.size(), 1u);
    EXPECT_EQ(coreHexString(after.inventory.devices[0].status.publicKey), key);
    EXPECT_EQ(after.inventory.devices[0].status.state, CoreDeviceStatus::State::approved);
}

} // namespace
} // namespace pelko
