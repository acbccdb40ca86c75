// A device enrolled for a published candidate key over the host's direct listener: the setup
// service under the rotation's trust context invites it, the device's own client pins the
// candidate generation, proves the invitation in its handshake and enrolls, the owner approves it
// for the candidate, and once the previous key retired the device is the host's.

#include "core-client/credentials/core_credential_store.h"
#include "core-client/direct/core_direct_connector.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_enrollment.h"
#include "core-storage/database/core_conversation_database.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

namespace pelko {
namespace {

using Kind = HostAdministrationIntent::Kind;

class HostSetupServiceCandidateEnrollmentTest : public test_support::StandinSetupFixture {
  protected:
    HostSetupServiceCandidateEnrollmentTest() {
        // The installed server also listens for devices, on a free loopback port.
        writeWrapper(payload(), "case \"$1\" in --*) set -- \"$@\" --direct-port 0 ;; esac\n");
    }
    void TearDown() override {
        for (auto& device : devices_)
            await(device->disconnect());
        StandinSetupFixture::TearDown();
    }

    std::uint16_t directPort() const {
        return static_cast<std::uint16_t>(
            std::stoi(test_support::readText(stateDirectory() / "direct-port")));
    }
    // This device's client for the host `invitation` names, at the listener's current port.
    std::shared_ptr<LocalCoreClient> deviceClient(const CoreEnrollmentInvitation& invitation,
                                                  const NoiseKeyPair& key) {
        const Uuid reference = Uuid::random();
        credentials_->insert(reference, key);
        if (!database_)
            database_ = await(storage::CoreConversationDatabase::open(engine_->blockingExecutor(),
                                                                      root() / "device.sqlite"));
        const CoreHostProfile profile = invitation.hostProfile(
            "Host", reference, CoreNetworkEndpoint("127.0.0.1", directPort()), true);
        const CoreDirectHost* direct = profile.connection.asDirect();
        EXPECT_TRUE(direct);
        auto connector = std::make_shared<CoreDirectConnector>(*direct, credentials_);
        auto client = LocalCoreClient::make(engine_->executor(), profile, database_, connector);
        devices_.push_back(client);
        return client;
    }

    std::shared_ptr<CoreMemoryCredentialStore> credentials_ =
        std::make_shared<CoreMemoryCredentialStore>();
    std::shared_ptr<storage::CoreConversationDatabase> database_;
    std::vector<std::shared_ptr<LocalCoreClient>> devices_;
};

TEST_F(HostSetupServiceCandidateEnrollmentTest,
       ADeviceEnrollsForTheCandidateKeyOverTheDirectListenerAndIsTheHostsAfterRetirement) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    await(setup->maintain(HostSetupMaintenance::stop, true));
    auto trust = HostTrustService::make(configuration(), runner(), engine_->executor(),
                                        engine_->blockingExecutor());
    HostTrustIntent review = await(trust->prepare(HostTrustReason::proactive));
    review = await(trust->perform(review, HostTrustAction::prepare));
    review = await(trust->perform(review, HostTrustAction::publish));
    const CoreTrustContext context = review.status->trustContext().value();

    await(setup->maintain(HostSetupMaintenance::start, true));
    auto rotating = service({}, context);
    auto invite = intent(context.host, Kind::invite);
    invite.permission = CoreDevicePermission::control;
    invite.trustContext = context;
    const auto invitation = await(rotating->dispatch(invite));
    ASSERT_TRUE(invitation.has_value());
    ASSERT_TRUE(invitation->endpoint());
    EXPECT_EQ(invitation->endpoint()->port(), directPort());
    EXPECT_EQ(invitation->hostPublicKey(), context.candidate.publicKey);

    // The device's handshake pins the candidate generation; the host answers with that key.
    const NoiseKeyPair key(coreRandomBytes(32));
    auto device = deviceClient(*invitation, key);
    const Uuid commandID = Uuid::random();
    const CoreEnrollmentResult enrolled = await(local_client::enrollment::enrollDevice(
        *device, *invitation, "Phone", commandID, CoreDeviceKind::linux));
    EXPECT_EQ(enrolled.device.state, CoreDeviceStatus::State::pending);
    EXPECT_EQ(enrolled.device.enrollmentCommandID, commandID);

    // The candidate's grants hold the device, the current key's do not.
    const HostSetupReadout pending = await(rotating->readout());
    ASSERT_EQ(pending.inventory.devices.size(), 1u);
    EXPECT_EQ(pending.inventory.devices[0].status.publicKey, key.publicKey);
    EXPECT_EQ(pending.inventory.devices[0].status.state, CoreDeviceStatus::State::pending);
    EXPECT_TRUE(await(setup->readout()).inventory.devices.empty());

    auto approve = intent(context.host, Kind::approve);
    approve.subject = coreHexString(key.publicKey);
    approve.permission = CoreDevicePermission::control;
    approve.trustContext = context;
    await(rotating->dispatch(approve));
    const CoreDeviceStatus approved = await(local_client::enrollment::deviceStatus(*device));
    EXPECT_EQ(approved.state, CoreDeviceStatus::State::approved);
    EXPECT_EQ(approved.permission, CoreDevicePermission::control);

    await(device->disconnect());
    await(rotating->disconnect());
    await(setup->maintain(HostSetupMaintenance::stop, true));
    review = await(trust->retirementReview(review));
    ASSERT_TRUE(review.retirement);
    EXPECT_EQ(review.retirement->candidateApprovedDevices, 1u);
    review = await(trust->perform(review, HostTrustAction::retire));
    EXPECT_EQ(review.status->recovery, "retired");

    await(setup->maintain(HostSetupMaintenance::start, true));
    const HostSetupReadout after = await(setup->readout());
    EXPECT_EQ(after.identity.publicKey, context.candidate.publicKey);
    ASSERT_EQ(after.inventory.devices.size(), 1u);
    EXPECT_EQ(after.inventory.devices[0].status.publicKey, key.publicKey);
    EXPECT_EQ(after.inventory.devices[0].status.state, CoreDeviceStatus::State::approved);
    // The device still pins the generation it enrolled for, which is now the host's own key.
    auto returning = deviceClient(*invitation, key);
    EXPECT_EQ(await(local_client::enrollment::deviceStatus(*returning)).state,
              CoreDeviceStatus::State::approved);
}

} // namespace
} // namespace pelko
