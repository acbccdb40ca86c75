// The engine's client against the running stand-in: the greeting, every read decoded by the
// engine's own records, device administration, receipts, relay generations and restarts.

#include "core-client/addressing/relay_records.h"
#include "core-client/devices/device_entry.h"
#include "core-client/devices/device_status.h"
#include "core-client/devices/owner_app_key.h"
#include "core-client/devices/testing/ed25519_owner_app_key.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core-client/host/computer_status.h"
#include "core-client/local_client/local_core_owner_decisions.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol/device_replies.h"
#include "core/bytes/byte_helpers.h"
#include "core/channel/noise_key_pair.h"
#include "host-standin/daemon/tests/standin_client_fixture.h"

#include <functional>
#include <gmock/gmock.h>

namespace pelko::test_support {
namespace {

// Helpers shared by the test classes below. Expected values come from the daemon's state file and
// not from an earlier answer, so a reply is compared with what the daemon stored.
class StandinClientTest : public StandinClientFixture {
  protected:
    std::string storedHost() { return json::ObjectReader(storedState()).string("host"); }
    // The file holds the private key in hex; the public key is derived from it on each call.
    Bytes publicKey() {
        auto key = coreDataFromHex(json::ObjectReader(storedState()).string("private_key"));
        return NoiseKeyPair(ByteView(*key)).publicKey;
    }

    // The caller supplies the id so that a test can send the same one twice. With `relay` left
    // empty the invitation carries no relay.
    LocalCoreRequest inviteRequest(Uuid id, CoreDevicePermission permission,
                                   std::optional<CoreRelayEndpoint::Version> relay = {}) {
        LocalCoreRequest request("device.invite", id);
        request.permission = permission;
        request.expiresIn = 600;
        request.name = "Test computer";
        request.relayVersion = relay;
        return request;
    }
    CoreEnrollmentInvitation invite(CoreDevicePermission permission) {
        auto receipt = command(inviteRequest(Uuid::random(), permission));
        EXPECT_EQ(receipt.command.lifecycle.state, CoreCommand::State::dispatched);
        return CoreEnrollmentInvitation::fromResponseBody(*receipt.response.rawBody);
    }
    // A device that answered `invitation`, pending at the host.
    std::string enroll(const CoreEnrollmentInvitation& invitation, CoreDevicePermission ceiling) {
        // The device is only a fresh 32-byte key in hex, and its answer is a hook file that the
        // daemon picks up. The returned id therefore does not show that the host admitted it;
        // tests ask device.list for that.
        const std::string device = coreHexString(coreRandomBytes(32));
        hook("enroll.json", {{"invitation", invitation.invitationIDHex()},
                             {"device", device},
                             {"name", "Phone"},
                             {"ceiling", rawValue(ceiling)}});
        return device;
    }
    CoreDeviceStatus deviceCommand(const std::string& op, const std::string& device,
                                   std::optional<CoreDevicePermission> permission = {}) {
        LocalCoreRequest request(op, Uuid::random());
        request.device = device;
        request.permission = permission;
        auto receipt = command(std::move(request));
        // The reply is decoded against the stored host and the device that was asked about.
        // Revoking passes no permission, approving does.
        return deviceStatusOfReply(receipt.response, CoreIdentity::fromHex(storedHost()),
                                   coreDataFromHex(device));
    }
};

TEST_F(StandinClientTest, GreetingNamesTheStoredIdentityAndHostIdentityItsKeyAndRelay) {
    const CoreIdentity host = connect();
    EXPECT_EQ(host.text(), storedHost());
    auto state = run([&] { return client_->state(); });
    ASSERT_TRUE(state.hostHello);
    EXPECT_TRUE(state.hostHello->hostVersion());
    EXPECT_EQ(state.hostHello->capabilities,
              std::vector<std::string>{std::string(LocalCoreClient::kRelayReaderLiveness)});

    const auto reply = send("host.identity");
    EXPECT_EQ(reply.response.host, host.text());
    EXPECT_EQ(reply.response.hostPublicKey, coreHexString(publicKey()));
    ASSERT_TRUE(reply.response.relay);
    // The daemon's arguments name a relay but no upgrade has been asked for, so the route is the
    // legacy one.
    EXPECT_EQ(reply.response.relay->endpoint().version(), CoreRelayEndpoint::Version::legacy);
    // Nothing connects to the relay, so the route is not ready, though nothing failed either.
    EXPECT_EQ(reply.response.relay->ready, false);
    EXPECT_EQ(reply.response.relay->failure, CoreRelayFailure::none);
}

// Every read the stand-in answers, decoded by the engine's own records.
TEST_F(StandinClientTest, EveryReadDecodesWithTheEngineRecords) {
    const CoreIdentity host = connect();
    // The relay reports the legacy route connected, as a host on the network would.
    hook("relay.json", {{"generation", "legacy"}, {"ready", true}});
    using Check = std::function<void(const LocalCoreClient::Reply&)>;
    // Each entry pairs an operation that needs no further fields with a check of its reply. An
    // ASSERT inside a check leaves only that lambda, so the loop still goes on to the next read.
    const std::vector<std::pair<std::string, Check>> reads = {
        {"host.identity", [&](const auto& r) { EXPECT_EQ(r.response.host, host.text()); }},
        {"device.list",
         [&](const auto& r) {
             const CoreDeviceInventory inventory =
                 deviceInventoryOfReply(r.response, ByteView(*r.response.rawBody), host);
             EXPECT_TRUE(inventory.devices.empty());
             EXPECT_TRUE(inventory.invitations.empty());
         }},
        {"host.status",
         [&](const auto& r) {
             EXPECT_EQ(r.response.host, host.text());
             const auto status =
                 CoreComputerStatus::fromJSON(json::parse(ByteView(*r.response.rawBody)));
             EXPECT_EQ(status.runningSessions, 0);
             EXPECT_EQ(status.hardware.kind, CoreComputerHardware::linuxDesktop);
         }},
        {"host.catalog",
         [&](const auto& r) {
             ASSERT_TRUE(r.response.providers);
             EXPECT_EQ(r.response.providers->size(), 1u);
             EXPECT_TRUE(r.response.home);
         }},
        {"session.list",
         [&](const auto& r) {
             ASSERT_TRUE(r.response.sessions);
             EXPECT_TRUE(r.response.sessions->empty());
         }},
        {"relay.status",
         [&](const auto& r) {
             ASSERT_TRUE(r.response.relayStatus && r.response.hostPublicKey);
             // The wire record is read together with the host and the public key from the same
             // reply; an empty result means it did not decode.
             auto status = CoreRelayStatus::fromWire(*r.response.relayStatus, host,
                                                     *coreDataFromHex(*r.response.hostPublicKey));
             ASSERT_TRUE(status);
             EXPECT_TRUE(status->configured);
             ASSERT_TRUE(status->legacy);
             EXPECT_TRUE(status->legacy->ready);
             EXPECT_FALSE(status->upgraded);
         }},
    };
    for (const auto& [op, check] : reads) {
        // Adds the operation's name to failures reported from inside its check.
        SCOPED_TRACE(op);
        auto reply = send(op);
        EXPECT_TRUE(reply.response.succeeded);
        check(reply);
    }
    // These reads need a name or a path, so they are sent outside the table.
    LocalCoreRequest installation("host.provider", Uuid::random());
    installation.name = "terminal";
    auto provider = send(installation);
    ASSERT_TRUE(provider.response.installation);
    EXPECT_EQ(provider.response.installation->fields.at("id"), "terminal");
    LocalCoreRequest models("host.models", Uuid::random());
    models.name = "terminal";
    models.path = "/";
    ASSERT_TRUE(send(models).response.models);
    // send takes its request by value, so the object can be used again; the new id makes this a
    // request of its own.
    installation.id = Uuid::random().string();
    installation.name = "other";
    // A bare code means the error was a refusal that left nothing done; other host errors would
    // come back from refusalOf with "host:" in front.
    EXPECT_EQ(refusalOf([&] { send(installation); }), "ProviderNotReady");

    LocalCoreRequest unknown("command.receipt", Uuid::random());
    unknown.commandID = Uuid::random().string();
    // An unknown command id is no error: the lookup is answered, with the state "not_found".
    EXPECT_EQ(send(unknown).response.state, "not_found");
    EXPECT_EQ(refusalOf([&] { send("host.directories"); }), "UnsupportedMethod");
}

TEST_F(StandinClientTest, InvitedDeviceIsApprovedAndRevoked) {
    connect();
    const CoreEnrollmentInvitation invitation = invite(CoreDevicePermission::control);
    EXPECT_EQ(invitation.hostID().text(), storedHost());
    EXPECT_EQ(invitation.hostPublicKey(), publicKey());
    EXPECT_EQ(invitation.permission(), CoreDevicePermission::control);
    // inviteRequest was given no relay version, so none is in the invitation although the host has
    // a relay.
    EXPECT_FALSE(invitation.relay());

    // The invitation grants control but the device asks for at most view, so the two limits can be
    // told apart below.
    const std::string device = enroll(invitation, CoreDevicePermission::view);
    auto listed = send("device.list");
    const CoreDeviceInventory inventory = deviceInventoryOfReply(
        listed.response, ByteView(*listed.response.rawBody), CoreIdentity::fromHex(storedHost()));
    ASSERT_EQ(inventory.devices.size(), 1u);
    EXPECT_EQ(inventory.devices[0].status.state, CoreDeviceStatus::State::pending);
    EXPECT_EQ(inventory.devices[0].name, "Phone");
    EXPECT_EQ(inventory.devices[0].permissionCeiling, CoreDevicePermission::view);
    // A used invitation stays in the list, marked as consumed.
    ASSERT_EQ(inventory.invitations.size(), 1u);
    EXPECT_TRUE(inventory.invitations[0].consumed);

    // The ceiling the device enrolled with bounds what it can be given.
    LocalCoreRequest tooMuch("device.approve", Uuid::random());
    tooMuch.device = device;
    tooMuch.permission = CoreDevicePermission::control;
    EXPECT_EQ(refusalOf([&] { command(tooMuch); }), "PermissionDenied");

    // The refused approval left the device pending, so it can still be approved within its
    // ceiling.
    const auto approved = deviceCommand("device.approve", device, CoreDevicePermission::view);
    EXPECT_EQ(approved.state, CoreDeviceStatus::State::approved);
    EXPECT_EQ(approved.permission, CoreDevicePermission::view);
    EXPECT_EQ(deviceCommand("device.revoke", device).state, CoreDeviceStatus::State::revoked);

    // The second revocation has an id of its own. With the first one's id the host would answer
    // from the receipt and the refusal would not be seen.
    LocalCoreRequest again("device.revoke", Uuid::random());
    again.device = device;
    EXPECT_EQ(refusalOf([&] { command(again); }), "DeviceAlreadyRevoked");
    LocalCoreRequest unknown("device.revoke", Uuid::random());
    // A random key that never enrolled gets a different code from a device that was revoked
    // before.
    unknown.device = coreHexString(coreRandomBytes(32));
    EXPECT_EQ(refusalOf([&] { command(unknown); }), "UnknownDevice");
}

TEST_F(StandinClientTest, WithdrawnInvitationIsListedRevokedAndAdmitsNoDevice) {
    connect();
    const CoreEnrollmentInvitation invitation = invite(CoreDevicePermission::view);
    LocalCoreRequest withdraw("device.invite.revoke", Uuid::random());
    withdraw.invitationID = invitation.invitationIDHex();
    EXPECT_EQ(command(withdraw).command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(refusalOf([&] {
                  // Again a new id, so that the host judges the withdrawal afresh and does not
                  // repeat its earlier answer.
                  LocalCoreRequest twice("device.invite.revoke", Uuid::random());
                  twice.invitationID = invitation.invitationIDHex();
                  command(twice);
              }),
              "InvitationUnavailable");

    // The hook is written as for a valid invitation; the listing after it shows that no device
    // came of it.
    enroll(invitation, CoreDevicePermission::view);
    auto listed = send("device.list");
    EXPECT_TRUE(listed.response.devices->empty());
    // Withdrawing marks the invitation and does not remove it, so the list still has one entry.
    ASSERT_EQ(listed.response.invites->size(), 1u);
    EXPECT_TRUE(listed.response.invites->front().revoked);
}

TEST_F(StandinClientTest, RelayInvitationNeedsTheGenerationItNames) {
    connect();
    auto legacy = command(inviteRequest(Uuid::random(), CoreDevicePermission::view,
                                        CoreRelayEndpoint::Version::legacy));
    auto invitation = CoreEnrollmentInvitation::fromResponseBody(*legacy.response.rawBody);
    ASSERT_TRUE(invitation.relay());
    EXPECT_EQ(invitation.relay()->version(), CoreRelayEndpoint::Version::legacy);
    // Without relay.enable_v2 the host has only the legacy route. Naming the other generation is
    // refused; the host does not fall back to the route it has.
    EXPECT_EQ(refusalOf([&] {
                  command(inviteRequest(Uuid::random(), CoreDevicePermission::view,
                                        CoreRelayEndpoint::Version::selfCertifying));
              }),
              "RelayUnavailable");
}

TEST_F(StandinClientTest, UpgradedRelayIsAddedAndTheLegacyOneRetired) {
    const CoreIdentity host = connect();
    // The id is kept because the relay status names the command that made the upgrade, and
    // likewise the one that retired the legacy route.
    const Uuid upgrade = Uuid::random();
    auto enabled = command(LocalCoreRequest("relay.enable_v2", upgrade));
    auto status = CoreRelayStatus::fromWire(*enabled.response.relayStatus, host, publicKey());
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->upgraded);
    EXPECT_EQ(status->upgradeCommand, upgrade);

    auto invitation = CoreEnrollmentInvitation::fromResponseBody(
        *command(inviteRequest(Uuid::random(), CoreDevicePermission::view,
                               CoreRelayEndpoint::Version::selfCertifying))
             .response.rawBody);
    ASSERT_TRUE(invitation.relay());
    // The invitation has to carry the very endpoint the upgrade reported, not just one of the same
    // version.
    EXPECT_EQ(*invitation.relay(), status->upgraded->endpoint);

    // The legacy route retires only for a ready replacement, which the relay reports.
    hook("relay.json", {{"generation", "upgraded"}, {"ready", true}});
    const Uuid retirement = Uuid::random();
    auto retired = command(LocalCoreRequest("relay.retire_legacy", retirement));
    // `status` is replaced by the reply to the retirement, so the checks from here on concern the
    // state after it.
    status = CoreRelayStatus::fromWire(*retired.response.relayStatus, host, publicKey());
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->legacy);
    EXPECT_EQ(status->retirementCommand, retirement);
    auto identity = send("host.identity");
    // host.identity names a single relay. It was the legacy one in the greeting test and is the
    // upgraded one once the legacy route is gone.
    EXPECT_EQ(identity.response.relay->endpoint(), status->upgraded->endpoint);
}

// A second client with its own database sends a command id again: the host answers from the
// receipt and applies nothing twice.
TEST_F(StandinClientTest, RepeatedCommandIdIsAnsweredFromItsReceipt) {
    connect();
    const Uuid id = Uuid::random();
    auto first = command(inviteRequest(id, CoreDevicePermission::view));

    // This database holds no record of `id`, so the second client cannot know the earlier result
    // and the answer has to come from the host.
    auto otherDatabase = openDatabaseAt(folder_.path() / "other.sqlite");
    auto other = LocalCoreClient::forSocketPath(io_.get_executor(),
                                                (state() / "host.sock").string(), otherDatabase);
    run([&] { return other->connect(); });
    auto second = run([&] {
        // The repeat asks for control where the first asked for view. The host goes by the id, so
        // the reply still carries the first invitation and no second one is made.
        return other->sendReservedCommand(inviteRequest(id, CoreDevicePermission::control), 0);
    });
    // TearDown disconnects only client_, so a client made inside a test is disconnected by the
    // test.
    run([&] { return other->disconnect(); });
    EXPECT_EQ(second.command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(
        CoreEnrollmentInvitation::fromResponseBody(*second.response.rawBody).invitationIDHex(),
        CoreEnrollmentInvitation::fromResponseBody(*first.response.rawBody).invitationIDHex());
    EXPECT_EQ(send("device.list").response.invites->size(), 1u);

    LocalCoreRequest lookup("command.receipt", Uuid::random());
    lookup.commandID = id.string();
    auto receipt = send(lookup);
    EXPECT_EQ(receipt.response.state, "dispatched");
    EXPECT_EQ(receipt.response.commandID, id.string());
    EXPECT_EQ(receipt.response.bytesWritten, 0u);
}

// A person trying the application answers the code on the screen with a device's name alone: the
// newest open invitation is answered, by a device with a new key of its own; with no invitation
// open the answer is refused and logged.
TEST_F(StandinClientTest, AnEnrollHookWithANameAloneAnswersTheNewestOpenInvitation) {
    connect();
    const boost::json::object answer{{"name", "Phone"}, {"ceiling", "control"}};
    hook("enroll.json", answer);
    // Asked before either invitation exists, so the first answer meets none open. Had the host
    // kept that answer for later, the device counts below would be too high.
    EXPECT_TRUE(send("device.list").response.devices->empty()) << "no invitation to answer";
    // The order matters: view is made first and control second. The next answer takes control, the
    // newer one, and the answer after that takes view. The answer's ceiling is control, so it
    // lowers neither.
    invite(CoreDevicePermission::view);
    invite(CoreDevicePermission::control);
    hook("enroll.json", answer);
    auto listed = send("device.list");
    ASSERT_EQ(listed.response.devices->size(), 1u);
    const auto first = listed.response.devices->front();
    EXPECT_EQ(first.state, CoreDeviceStatus::State::pending);
    EXPECT_EQ(first.name, "Phone");
    EXPECT_EQ(first.permission, CoreDevicePermission::control) << "the newest invitation's";
    // 32 bytes in hex give 64 digits, the form of a generated device key.
    EXPECT_EQ(first.device.size(), 64u);
    hook("enroll.json", answer);
    listed = send("device.list");
    ASSERT_EQ(listed.response.devices->size(), 2u) << "the older invitation is still open";
    EXPECT_EQ(listed.response.devices->back().permission, CoreDevicePermission::view);
    // Both answers carry the same name, so the differing keys show that these are two devices.
    EXPECT_NE(listed.response.devices->back().device, first.device);
}

TEST_F(StandinClientTest, IdentityDevicesAndReceiptsSurviveARestart) {
    const CoreIdentity host = connect();
    const std::string key = send("host.identity").response.hostPublicKey.value();
    const CoreEnrollmentInvitation invitation = invite(CoreDevicePermission::control);
    const std::string device = enroll(invitation, CoreDevicePermission::control);
    // Kept so that the approval's receipt can be looked up after the restart.
    const Uuid approval = Uuid::random();
    LocalCoreRequest approve("device.approve", approval);
    approve.device = device;
    approve.permission = CoreDevicePermission::control;
    command(approve);

    // Stops the daemon, which must exit with status 0, and starts a new process and a new client
    // over the same state folder. The new client is not connected yet.
    restartDaemon();
    EXPECT_EQ(connect(), host);
    EXPECT_EQ(send("host.identity").response.hostPublicKey, key);
    auto listed = send("device.list");
    ASSERT_EQ(listed.response.devices->size(), 1u);
    EXPECT_EQ(listed.response.devices->front().state, CoreDeviceStatus::State::approved);
    LocalCoreRequest lookup("command.receipt", Uuid::random());
    lookup.commandID = approval.string();
    EXPECT_EQ(send(lookup).response.state, "dispatched");
}

// The client's own session listing and receipt lookup against the stand-in.
TEST_F(StandinClientTest, ClientListsSessionsAndLooksUpReceipts) {
    const CoreIdentity host = connect();
    hook("sessions.json", {{"running", 2}});
    const auto sessions = run([&] { return local_client::saved_sessions::listSessions(*client_); });
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].target.host, host);
    EXPECT_EQ(run([&] { return local_client::saved_sessions::sessionRecords(*client_); }).size(),
              2u);

    auto invited = command(inviteRequest(Uuid::random(), CoreDevicePermission::view));
    auto found =
        run([&] { return local_client::sessions::commandReceipt(*client_, invited.command, 100); });
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.command.lifecycle.state, CoreCommand::State::dispatched);
    // A copy of a real command in which only the id changes, so the id alone decides that no
    // receipt is found. The lookup reports this in `found` and does not throw.
    CorePendingCommand unknown = invited.command;
    unknown.id = Uuid::random();
    EXPECT_FALSE(
        run([&] { return local_client::sessions::commandReceipt(*client_, unknown, 0); }).found);
}

// Runs the daemon with no relay and with the owner's proof required. The fixture reads
// daemonArguments from SetUp, after construction, so this override applies to the first start as
// well as to a restart.
class StandinWithoutRelayTest : public StandinClientTest {
  protected:
    // The owner's prompt of an application; the stand-in never makes it wait.
    CoreOwnerPrompt acceptingPrompt() {
        // The coroutine reaches `this` through the lambda object, so the prompt must stay alive
        // while one of its calls is still running.
        return [this](CoreOwnerConfirmationEvent) -> async::Awaitable<void> {
            ++prompts_;
            co_return;
        };
    }
    // Counts the calls of the prompt, so a test can show that the owner was not asked.
    int prompts_ = 0;
    std::vector<std::string> daemonArguments() const override {
        return {"--owner-proof",        "required", "--session-confinement",  "state",
                "--store-key",          "file",     "--relay-mailbox-access", "keys",
                "--relay-registration", "v2"};
    }
};

TEST_F(StandinWithoutRelayTest, RelayIsReportedUnconfiguredAndItsCommandsRefused) {
    const CoreIdentity host = connect();
    // The prompt is set first so that the refusals below come from the missing relay and not from
    // the owner-proof policy.
    run([&] { return client_->setOwnerPrompt(acceptingPrompt()); });
    auto reply = send("relay.status");
    auto status = CoreRelayStatus::fromWire(*reply.response.relayStatus, host, publicKey());
    ASSERT_TRUE(status);
    // The status still decodes without a relay and says so in `configured`, whereas host.identity
    // leaves its relay out.
    EXPECT_FALSE(status->configured);
    EXPECT_FALSE(send("host.identity").response.relay);
    EXPECT_EQ(refusalOf([&] { command(LocalCoreRequest("relay.enable_v2", Uuid::random())); }),
              "RelayUnavailable");
    EXPECT_EQ(refusalOf([&] {
                  command(inviteRequest(Uuid::random(), CoreDevicePermission::view,
                                        CoreRelayEndpoint::Version::legacy));
              }),
              "RelayUnavailable");
}

// The release policy asks for the owner's proof on administration: the client's confirmation
// value is accepted at once; without an owner prompt the refusal stands and nothing changes.
TEST_F(StandinWithoutRelayTest, AdministrationUnderTheOwnerProofPolicyNeedsTheConfirmation) {
    connect();
    LocalCoreRequest first = inviteRequest(Uuid::random(), CoreDevicePermission::view);
    EXPECT_EQ(refusalOf([&] { command(first); }), "OwnerProofRequired");
    EXPECT_TRUE(send("device.list").response.invites->empty());
    // A refusal says nothing was done, so the stored command is settled as failed.
    const auto stored =
        run([&] { return local_client::saved_sessions::hostPendingCommands(*client_); });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lifecycle.state, CoreCommand::State::failed);

    run([&] { return client_->setOwnerPrompt(acceptingPrompt()); });
    // A new id, since the refused command is already settled as failed in the client's database.
    auto invited = command(inviteRequest(Uuid::random(), CoreDevicePermission::view));
    EXPECT_EQ(invited.command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(send("device.list").response.invites->size(), 1u);
    // No confirmations are held in this test, so the proof goes through without the prompt being
    // called.
    EXPECT_EQ(prompts_, 0);
}

// While confirmations are held, the request waits for the owner: the client's prompt is told
// the host's phrase, the owner confirms (the hook), and the request goes through once.
TEST_F(StandinWithoutRelayTest, HeldRequestWaitsForTheOwnersConfirmation) {
    connect();
    // Written before the invitation is sent, so that the request finds the hold in place.
    hook("confirmations.json", {{"hold", true}});
    std::vector<CoreOwnerConfirmationEvent> events;
    CoreOwnerPrompt prompt = [this,
                              &events](CoreOwnerConfirmationEvent e) -> async::Awaitable<void> {
        // The confirmation is written only once the client says it is waiting, when the host
        // already has a request to confirm. The kind is read before `e` is moved into the list.
        if (e.kind == CoreOwnerConfirmationEvent::Case::waiting)
            hook("confirm.json", {});
        events.push_back(std::move(e));
        co_return;
    };
    run([&] { return client_->setOwnerPrompt(prompt); });
    auto invited = command(inviteRequest(Uuid::random(), CoreDevicePermission::view));
    EXPECT_EQ(invited.command.lifecycle.state, CoreCommand::State::dispatched);
    // Exactly two events, in this order: one wait, then the confirmation. A repeated prompt for
    // the same request would make the count larger.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, CoreOwnerConfirmationEvent::Case::waiting);
    EXPECT_THAT(events[0].phrase, testing::HasSubstr("device.invite"));
    EXPECT_GT(events[0].expiresIn, 0u);
    EXPECT_EQ(events[1].kind, CoreOwnerConfirmationEvent::Case::confirmed);
    EXPECT_EQ(send("device.list").response.invites->size(), 1u);
}

using TestOwnerKey = test_support::Ed25519OwnerAppKey;

// Tests of a key with which the application proves itself as the owner's. The installed key and
// the handler are static, shared by every client in the process, so a test has to clear them for
// the next one.
class StandinOwnerAppTest : public StandinWithoutRelayTest {
  protected:
    void TearDown() override {
        // The base class disconnects the client and stops the daemon first, while key and handler
        // are still in place.
        StandinWithoutRelayTest::TearDown();
        CoreOwnerAppProof::install(nullptr);
        CoreOwnerAppProof::setHandler({});
    }
    // Connects afresh with `key` installed and returns the proof's outcome.
    CoreOwnerAppProofEvent::Case connectWith(std::shared_ptr<const CoreOwnerAppKey> key) {
        // The proof is made while connecting, so a connection made with an earlier key is dropped
        // before the new key is installed.
        disconnect();
        CoreOwnerAppProof::install(std::move(key));
        std::optional<CoreOwnerAppProofEvent> seen;
        // The handler writes to a local variable by reference, so it has to be removed again
        // before this method returns.
        CoreOwnerAppProof::setHandler([&](const CoreOwnerAppProofEvent& e) { seen = e; });
        connect();
        CoreOwnerAppProof::setHandler({});
        EXPECT_TRUE(seen);
        // If no event came, the failure is already recorded and `refused` is returned, so a caller
        // that expects another outcome fails too.
        return seen ? seen->kind : CoreOwnerAppProofEvent::Case::refused;
    }
};

// The first key that proves itself is the owner's: its connections administer without a
// confirmation, across restarts; another key is told to get approval and is refused.
TEST_F(StandinOwnerAppTest, ProvenOwnerApplicationAdministersWithoutConfirmation) {
    // The same key object is used again after the restart, where the host must still know it as
    // the owner's.
    const auto owner = std::make_shared<TestOwnerKey>();
    EXPECT_EQ(connectWith(owner), CoreOwnerAppProofEvent::Case::proved);
    EXPECT_EQ(
        command(inviteRequest(Uuid::random(), CoreDevicePermission::view)).command.lifecycle.state,
        CoreCommand::State::dispatched);

    // Connecting itself succeeds with an unapproved key; only the administration that follows is
    // refused.
    EXPECT_EQ(connectWith(std::make_shared<TestOwnerKey>()),
              CoreOwnerAppProofEvent::Case::requiresApproval);
    EXPECT_EQ(
        refusalOf([&] { command(inviteRequest(Uuid::random(), CoreDevicePermission::view)); }),
        "OwnerProofRequired");

    restartDaemon();
    EXPECT_EQ(connectWith(owner), CoreOwnerAppProofEvent::Case::proved);
    // The one invitation is the owner's from before the restart; the refused one added nothing.
    EXPECT_EQ(send("device.list").response.invites->size(), 1u);
}

// The owner decides from another connection, proven as the owner's application: the waiting
// request is listed with its phrase and process, confirmed through the engine's own requests,
// and then goes through once.
TEST_F(StandinOwnerAppTest, OwnerConfirmsAHeldRequestFromItsApplication) {
    hook("confirmations.json", {{"hold", true}});
    // The key is installed only while `owner` connects and is removed before client_ does. So
    // `owner` is proven and client_ is not, and client_'s invitation is held.
    CoreOwnerAppProof::install(std::make_shared<TestOwnerKey>());
    auto owner = LocalCoreClient::forSocketPath(io_.get_executor(),
                                                (state() / "host.sock").string(), database_);
    run([&] { return owner->connect(); });
    CoreOwnerAppProof::install(nullptr);
    EXPECT_TRUE(
        run([&] { return local_client::owner_decisions::ownerConfirmations(*owner); }).empty());

    std::vector<CoreOwnerConfirmation> seen;
    // Runs while client_ is waiting for its own request, so listing and confirming go over the
    // other connection.
    CoreOwnerPrompt prompt = [&](CoreOwnerConfirmationEvent e) -> async::Awaitable<void> {
        // The prompt is called again once the request is confirmed. Listing then would replace
        // `seen` with an empty list, and the checks below need the entry.
        if (e.kind != CoreOwnerConfirmationEvent::Case::waiting)
            co_return;
        seen = co_await local_client::owner_decisions::ownerConfirmations(*owner);
        // Confirms only if exactly one request is listed; this also keeps seen[0] from being read
        // when the list is empty.
        if (seen.size() == 1)
            co_await local_client::owner_decisions::confirmOwnerRequest(*owner, seen[0]);
    };
    connect();
    run([&] { return client_->setOwnerPrompt(prompt); });
    auto invited = command(inviteRequest(Uuid::random(), CoreDevicePermission::control));
    EXPECT_EQ(invited.command.lifecycle.state, CoreCommand::State::dispatched);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].operation.named, CoreOwnerConfirmation::Named::inviteDevice);
    // The client runs inside the test, so the requesting process the host reports is the test's
    // own.
    EXPECT_EQ(seen[0].requester.pid, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(seen[0].permission, CoreDevicePermission::control);
    EXPECT_EQ(send("device.list").response.invites->size(), 1u);
    EXPECT_TRUE(
        run([&] { return local_client::owner_decisions::ownerConfirmations(*owner); }).empty());
    // The entry saved from the prompt is confirmed a second time: a confirmation counts once, and
    // its reuse is refused under a code of its own.
    EXPECT_EQ(refusalOf([&] {
                  run([&] {
                      return local_client::owner_decisions::confirmOwnerRequest(*owner, seen[0]);
                  });
              }),
              "OwnerConfirmationUsed");
    // The fixture does not know this client, so it is disconnected here, before TearDown stops the
    // daemon.
    run([&] { return owner->disconnect(); });
}

} // namespace
} // namespace pelko::test_support
