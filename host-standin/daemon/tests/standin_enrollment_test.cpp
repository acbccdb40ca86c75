// Devices on their own channel. In memory: what such a connection may ask and the invitation
// checks of an enrollment. End to end: the engine's enrollment reaches the running stand-in over
// its direct listener, the Noise handshake and the enrollment client, and follows the device.

#include "core-client/credentials/core_credential_store.h"
#include "core-client/direct/core_direct_connector.h"
#include "core-client/local_client/local_core_enrollment.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol/local_core_response.h"
#include "core/base/hex.h"
#include "core/bytes/byte_helpers.h"
#include "host-standin/daemon/standin_host.h"
#include "host-standin/daemon/tests/standin_client_fixture.h"

#include <gtest/gtest.h>

namespace pelko::standin {
namespace {

// ---- In memory -------------------------------------------------------------------------------

LocalCoreResponse ask(StandinHost& host, StandinConnection& connection, boost::json::object body) {
    // Passes one request through the host without a socket or handshake. The frame is encoded
    // first, so the host decodes the same bytes it would read from a client, and the reply body is
    // decoded with the client's own decoder.
    LocalCoreFrame frame;
    frame.kind = LocalCoreFrame::request;
    // The request's id is its frame's correlation, as a client's is.
    const auto* id = body.if_contains("id");
    // Short ids such as "X" or "S" in the tests do not parse as a UUID, so the body gets a random
    // one in their place. An id that parses is kept, which lets a test repeat a command or
    // recognise its subscription.
    std::optional<Uuid> uuid = id && id->is_string() ? Uuid::parse(id->as_string()) : std::nullopt;
    if (!uuid) {
        uuid = Uuid::random();
        body["id"] = uuid->string();
    }
    frame.correlation = uuid->octets();
    const std::string text = json::write(body);
    frame.body = Bytes(text.begin(), text.end());
    auto answer = host.answer(frame.encoded(), connection);
    EXPECT_TRUE(answer.reply);
    return LocalCoreResponse::decode(answer.reply->body);
}

// Each test starts with a fresh host holding one open invitation for view, and with device_ as a
// remote connection that presents this invitation but has not enrolled yet.
class DeviceChannelTest : public testing::Test {
  protected:
    void SetUp() override {
        // A default connection counts as the owner's: the host accepts device.invite on it, while
        // the same operation on device_, with local cleared, is refused.
        StandinConnection owner;
        const auto reply = ask(host_, owner,
                               {{"op", "device.invite"},
                                {"id", Uuid::random().string()},
                                {"permission", "view"},
                                {"expires_in", 600}});
        // A failed assertion here ends the setup before front() could be called on an empty list,
        // and the test body is then not run.
        ASSERT_TRUE(reply.succeeded);
        // This is a copy taken while the invitation is open. Later changes, such as consumed, have
        // to be read from host_.state().
        invitation_ = host_.state().invitations.front();
        device_.local = false;
        // The device is named by its key in hex: 32 bytes become 64 characters.
        device_.device = coreHexString(Bytes(32, 0x5A));
        device_.invitation = invitation_.id;
    }
    // Builds a request that agrees with the invitation in permission and expiry, so it is accepted
    // unless a test edits it. The default argument is evaluated at each call and gives a new
    // command id each time; to repeat a command, pass the same id.
    boost::json::object enroll(std::string commandID = Uuid::random().string()) const {
        return {{"op", "device.enroll"},
                {"id", commandID},
                {"name", "Laptop"},
                {"permission", "view"},
                {"expires_at", invitation_.expiresAt},
                {"device_kind", "linux"}};
    }

    StandinHost host_{DaemonOptions::parse({"--state-dir", "/unused", "--store-key", "file",
                                            "--relay", "https://relay.invalid"}),
                      std::nullopt};
    StandinInvitation invitation_;
    StandinConnection device_;
};

// Operations an owner may use and one that does not exist get the same error, so a device cannot
// tell from the answer which operations the host knows.
TEST_F(DeviceChannelTest, ADeviceChannelCarriesEnrollmentRequestsOnly) {
    for (const char* op : {"hello", "device.list", "host.identity", "device.invite",
                           "device.approve", "relay.enable_v2", "session.list", "no.such"}) {
        SCOPED_TRACE(op);
        const auto reply = ask(host_, device_, {{"op", op}, {"id", "X"}});
        EXPECT_FALSE(reply.succeeded);
        EXPECT_EQ(reply.error, "DeviceNotApproved");
    }
    // The refused device.invite left nothing behind: the count is still the one from SetUp, where
    // an accepted request would have made it 2.
    EXPECT_EQ(host_.state().invitations.size(), 1u);
    // Its own status is there before it enrolled.
    const auto status = ask(host_, device_, {{"op", "device.status"}, {"id", "S"}});
    EXPECT_TRUE(status.succeeded);
    EXPECT_EQ(status.state, "not_found");
    EXPECT_EQ(status.device, *device_.device);
    EXPECT_EQ(status.host, host_.hostHex());
}

// The refused requests come first because they need the invitation open. The one accepted
// enrollment consumes it, and the checks on repeating the command and on receipts build on that
// enrollment.
TEST_F(DeviceChannelTest, EnrollmentRepeatsItsInvitationAndIsAppliedOnce) {
    struct Case {
        std::string name;
        // Gets the connection as well as the body, since the invitation belongs to the channel and
        // is not a field of the request.
        std::function<void(boost::json::object&, StandinConnection&)> edit;
        std::string code;
    };
    // Each case changes one thing in an otherwise valid request, so the error code can be put down
    // to that change alone.
    const std::vector<Case> cases = {
        {"no invitation on the channel",
         [](boost::json::object&, StandinConnection& c) { c.invitation.reset(); },
         "InvitationRequired"},
        {"another expiry",
         [](boost::json::object& b, StandinConnection&) {
             // The expiry has to match the invitation's exactly; one more than the stored value is
             // already refused.
             b["expires_at"] = b["expires_at"].as_int64() + 1;
         },
         "InvitationUnavailable"},
        {"more than the invitation gives",
         [](boost::json::object& b, StandinConnection&) { b["permission"] = "control"; },
         "PermissionDenied"},
        {"a name of 65 bytes",
         [](boost::json::object& b, StandinConnection&) { b["name"] = std::string(65, 'n'); },
         "InvalidRequest"},
        {"no name", [](boost::json::object& b, StandinConnection&) { b.erase("name"); },
         "InvalidRequest"},
        {"an unknown device kind",
         [](boost::json::object& b, StandinConnection&) { b["device_kind"] = "toaster"; },
         "InvalidRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::json::object body = enroll();
        // Works on a copy, so the case that resets the invitation does not take it away from the
        // later cases or from the accepted enrollment below.
        StandinConnection connection = device_;
        c.edit(body, connection);
        const auto reply = ask(host_, connection, body);
        EXPECT_FALSE(reply.succeeded);
        EXPECT_EQ(reply.error, c.code);
    }
    // A refusal must change no state: no device is recorded and the invitation can still be used.
    EXPECT_TRUE(host_.state().devices.empty());
    EXPECT_FALSE(host_.state().invitations.front().consumed);

    const std::string commandID = Uuid::random().string();
    const auto first = ask(host_, device_, enroll(commandID));
    ASSERT_TRUE(first.succeeded) << first.error.value_or("");
    ASSERT_TRUE(first.deviceStatus);
    EXPECT_EQ(first.deviceStatus->enrollmentCommandID, commandID);
    EXPECT_EQ(first.deviceStatus->state, CoreDeviceStatus::State::pending);
    EXPECT_EQ(first.deviceStatus->ceiling, CoreDevicePermission::view);
    EXPECT_EQ(first.deviceStatus->kind, "linux");
    // The same command id from the same device returns the first answer again, although the
    // invitation is consumed by now. The device count stays at 1, so a client that lost the reply
    // can send the request again.
    EXPECT_EQ(ask(host_, device_, enroll(commandID)).deviceStatus, first.deviceStatus);
    EXPECT_EQ(host_.state().devices.size(), 1u);
    EXPECT_TRUE(host_.state().invitations.front().consumed);
    // Once consumed, the invitation no longer yields its secret, even though its record stays in
    // the list.
    EXPECT_FALSE(host_.invitationSecret(*coreDataFromHex(invitation_.id)));

    // Another device repeating that command id gets nothing of the first one's.
    StandinConnection other = device_;
    // The copy keeps the invitation and differs only in its key, so the refusal and the missing
    // receipt below come from the device's identity.
    other.device = coreHexString(Bytes(32, 0x6B));
    EXPECT_EQ(ask(host_, other, enroll(commandID)).error, "InvalidRequest");
    // Receipts: its own enrollment only.
    const auto own =
        ask(host_, device_, {{"op", "command.receipt"}, {"id", "R"}, {"command_id", commandID}});
    // The receipt describes the enrollment command, not the owner's decision: it reads dispatched
    // while the device itself is still pending.
    EXPECT_EQ(own.state, "dispatched");
    const auto foreign =
        ask(host_, other, {{"op", "command.receipt"}, {"id", "R"}, {"command_id", commandID}});
    EXPECT_EQ(foreign.state, "not_found");
}

// An update is due only when the status differs from the one last told to the subscriber. The test
// walks through no subscription, subscription, one change and then no further change.
TEST_F(DeviceChannelTest, ASubscribedDeviceIsPushedEachChangeOfItsStatusOnce) {
    EXPECT_FALSE(host_.statusUpdate(device_));
    ASSERT_TRUE(ask(host_, device_, enroll()).succeeded);
    // Has to be a real UUID kept in a variable, because the pushed frame is later matched against
    // it and ask would replace any other text.
    const Uuid subscription = Uuid::random();
    const auto first =
        ask(host_, device_, {{"op", "device.status.subscribe"}, {"id", subscription.string()}});
    EXPECT_EQ(first.state, "pending");
    // The reply to the subscription already carried pending, so there is nothing new to push until
    // the owner decides.
    EXPECT_FALSE(host_.statusUpdate(device_));

    StandinConnection owner;
    ASSERT_TRUE(ask(host_, owner,
                    {{"op", "device.approve"},
                     {"id", "A"},
                     {"device", *device_.device},
                     {"permission", "view"}})
                    .succeeded);
    const std::optional<LocalCoreFrame> pushed = host_.statusUpdate(device_);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->kind, 8u);
    // A push has no request of its own. It repeats the correlation and the id of the subscribing
    // request, which is how a client finds the subscription it belongs to.
    EXPECT_EQ(pushed->correlation, subscription.octets());
    const LocalCoreResponse update = LocalCoreResponse::decode(pushed->body);
    EXPECT_EQ(update.id, subscription.string());
    EXPECT_TRUE(update.succeeded);
    EXPECT_EQ(update.state, "approved");
    EXPECT_EQ(update.permission, CoreDevicePermission::view);
    // Fetching the update also marks it as told; a second call without another change returns
    // nothing.
    EXPECT_FALSE(host_.statusUpdate(device_));
}

TEST_F(DeviceChannelTest, OnlyAnOpenInvitationHasASecret) {
    // The invitation keeps its id as hex text, while the lookup of the secret takes the raw bytes.
    const Bytes id = *coreDataFromHex(invitation_.id);
    EXPECT_EQ(host_.invitationSecret(id), invitation_.psk);
    EXPECT_FALSE(host_.invitationSecret(Bytes(16, 0x01)));
    StandinConnection owner;
    ask(host_, owner, {{"op", "device.invite.revoke"}, {"id", "W"}, {"invite_id", invitation_.id}});
    EXPECT_FALSE(host_.invitationSecret(id));
}

} // namespace
} // namespace pelko::standin

// ---- End to end ------------------------------------------------------------------------------

namespace pelko::test_support {
namespace {

// The inherited client acts as the owner, through connect, send and command. Each device is a
// further client with its own key that reaches the same daemon over its direct listener.
class StandinDirectEnrollmentTest : public StandinClientFixture {
  protected:
    std::vector<std::string> daemonArguments() const override {
        // Port 0 lets the system choose a free port, so the number is known only once the daemon
        // is listening; directPort reads it from the state directory.
        return {"--store-key", "file", "--relay", "https://relay.invalid", "--direct-port", "0"};
    }

    std::uint16_t directPort() const {
        std::ifstream file(state() / "direct-port");
        // Stays 0 if the file cannot be read, which then fails the comparison with the port in the
        // invitation.
        int port = 0;
        file >> port;
        return static_cast<std::uint16_t>(port);
    }
    CoreEnrollmentInvitation invite(CoreDevicePermission permission) {
        LocalCoreRequest request("device.invite", Uuid::random());
        request.permission = permission;
        request.expiresIn = 600;
        auto receipt = command(std::move(request));
        // The invitation is parsed from the raw reply body, the form in which the host issued it.
        return CoreEnrollmentInvitation::fromResponseBody(*receipt.response.rawBody);
    }
    // A client of this device for the host `invitation` names, over the direct listener.
    std::shared_ptr<LocalCoreClient> deviceClient(const CoreEnrollmentInvitation& invitation,
                                                  const NoiseKeyPair& key) {
        // The profile carries only this reference, and the connector is given the store in which
        // the key pair is filed under it. A fresh reference for each client keeps the keys of
        // several devices apart.
        const Uuid reference = Uuid::random();
        credentials_->insert(reference, key);
        const CoreHostProfile profile =
            invitation.hostProfile("Stand-in", reference, std::nullopt, true);
        const CoreDirectHost* direct = profile.connection.asDirect();
        EXPECT_TRUE(direct);
        auto connector = std::make_shared<CoreDirectConnector>(*direct, credentials_);
        auto client = LocalCoreClient::make(io_.get_executor(), profile, database_, connector);
        // Kept so that TearDown can disconnect every device client a test made.
        devices_.push_back(client);
        return client;
    }
    void TearDown() override {
        // Devices disconnect before the base fixture is torn down, because they run on its io_ and
        // use its database_.
        for (auto& device : devices_)
            run([&] { return device->disconnect(); });
        StandinClientFixture::TearDown();
    }
    std::string errorOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "ok";
    }

    std::shared_ptr<CoreMemoryCredentialStore> credentials_ =
        std::make_shared<CoreMemoryCredentialStore>();
    std::vector<std::shared_ptr<LocalCoreClient>> devices_;
};

TEST_F(StandinDirectEnrollmentTest, ADeviceEnrollsOverTheDirectListenerAndFollowsItsStatus) {
    connect();
    const CoreEnrollmentInvitation invitation = invite(CoreDevicePermission::control);
    ASSERT_TRUE(invitation.endpoint());
    EXPECT_EQ(invitation.endpoint()->address(), "127.0.0.1");
    // The invitation has to name the port really in use, not the 0 from the command line.
    EXPECT_EQ(invitation.endpoint()->port(), directPort());

    const NoiseKeyPair key(coreRandomBytes(32));
    auto device = deviceClient(invitation, key);
    const Uuid commandID = Uuid::random();
    const CoreEnrollmentResult enrolled = run([&] {
        return local_client::enrollment::enrollDevice(*device, invitation, "Laptop", commandID,
                                                      CoreDeviceKind::linux);
    });
    EXPECT_EQ(enrolled.device.state, CoreDeviceStatus::State::pending);
    // While pending, the permission shown is the one the invitation offers. The owner grants only
    // view further down, and the status then changes from control to view.
    EXPECT_EQ(enrolled.device.permission, CoreDevicePermission::control);
    EXPECT_EQ(enrolled.device.enrollmentCommandID, commandID);
    ASSERT_TRUE(enrolled.receipt);
    EXPECT_EQ(enrolled.receipt->lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(run([&] { return local_client::enrollment::auxiliaryClientCount(*device); }), 0u);

    // The owner sees the device under the key its handshake proved.
    const auto listed = send("device.list");
    ASSERT_EQ(listed.response.devices->size(), 1u);
    const CoreDeviceWire& wire = listed.response.devices->front();
    // enrollDevice was given no key, so the host can have learned it only from the connection.
    EXPECT_EQ(wire.device, coreHexString(key.publicKey));
    EXPECT_EQ(wire.name, "Laptop");
    EXPECT_EQ(wire.kind, "linux");
    EXPECT_TRUE(listed.response.invites->front().consumed);

    EXPECT_EQ(run([&] { return local_client::enrollment::deviceStatus(*device); }).state,
              CoreDeviceStatus::State::pending);
    LocalCoreRequest approve("device.approve", Uuid::random());
    approve.device = wire.device;
    approve.permission = CoreDevicePermission::view;
    command(std::move(approve));
    const CoreDeviceStatus approved =
        run([&] { return local_client::enrollment::deviceStatus(*device); });
    EXPECT_EQ(approved.state, CoreDeviceStatus::State::approved);
    EXPECT_EQ(approved.permission, CoreDevicePermission::view);

    // Looks the enrollment up again by its command id. The device has moved from pending to
    // approved, while the receipt of the command still reads dispatched.
    const CoreEnrollmentResult followed =
        run([&] { return local_client::enrollment::enrollmentStatus(*device, commandID); });
    EXPECT_EQ(followed.device.state, CoreDeviceStatus::State::approved);
    EXPECT_EQ(followed.device.enrollmentCommandID, commandID);
    ASSERT_TRUE(followed.receipt);
    EXPECT_EQ(followed.receipt->lifecycle.state, CoreCommand::State::dispatched);
}

// The stream yields the current status first and then one status for each decision, so every call
// of next is paired with exactly one owner command.
TEST_F(StandinDirectEnrollmentTest, TheStatusStreamFollowsTheOwnersDecisions) {
    connect();
    const CoreEnrollmentInvitation invitation = invite(CoreDevicePermission::control);
    const NoiseKeyPair key(coreRandomBytes(32));
    auto device = deviceClient(invitation, key);
    run([&] {
        return local_client::enrollment::enrollDevice(*device, invitation, "Tablet", Uuid::random(),
                                                      CoreDeviceKind::other);
    });
    auto stream = local_client::enrollment::deviceStatusUpdates(*device);
    auto next = [&] {
        return run([&]() -> async::Awaitable<std::optional<CoreDeviceStatus>> {
            co_return co_await stream->next();
        });
    };
    // Takes the initial status off the stream. Without this the first pass of the loop would read
    // pending where it expects approved.
    EXPECT_EQ(next()->state, CoreDeviceStatus::State::pending);
    for (const char* op : {"device.approve", "device.revoke"}) {
        LocalCoreRequest decision(op, Uuid::random());
        decision.device = coreHexString(key.publicKey);
        // Only an approval carries a permission; a revocation names just the device.
        if (std::string(op) == "device.approve")
            decision.permission = CoreDevicePermission::control;
        command(std::move(decision));
        const std::optional<CoreDeviceStatus> pushed = next();
        ASSERT_TRUE(pushed) << op;
        EXPECT_EQ(pushed->state, std::string(op) == "device.approve"
                                     ? CoreDeviceStatus::State::approved
                                     : CoreDeviceStatus::State::revoked);
    }
    // Ends the stream before TearDown disconnects the client it reads from.
    stream->cancel();
}

// Covers both ways an invitation closes, by use and by withdrawal, and then a connection that does
// not rely on one.
TEST_F(StandinDirectEnrollmentTest, OnlyAnOpenInvitationOpensTheChannel) {
    connect();
    const CoreEnrollmentInvitation used = invite(CoreDevicePermission::view);
    auto first = deviceClient(used, NoiseKeyPair(coreRandomBytes(32)));
    run([&] {
        return local_client::enrollment::enrollDevice(*first, used, "First", Uuid::random(),
                                                      CoreDeviceKind::mac);
    });

    const CoreEnrollmentInvitation withdrawn = invite(CoreDevicePermission::view);
    LocalCoreRequest revoke("device.invite.revoke", Uuid::random());
    revoke.invitationID = withdrawn.invitationIDHex();
    command(std::move(revoke));

    struct Case {
        const char* name;
        const CoreEnrollmentInvitation& invitation;
    } cases[] = {{"an invitation already used", used}, {"a withdrawn invitation", withdrawn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new key for each attempt, so the failure is due to the invitation and not to a device
        // the host already knows.
        auto device = deviceClient(c.invitation, NoiseKeyPair(coreRandomBytes(32)));
        // Checks only that enrollment throws; the text of the error is left open.
        EXPECT_NE(errorOf([&] {
                      run([&] {
                          return local_client::enrollment::enrollDevice(*device, c.invitation,
                                                                        "Second", Uuid::random(),
                                                                        CoreDeviceKind::linux);
                      });
                  }),
                  "ok");
    }
    // Just "First" is listed: neither failed attempt left a device behind.
    EXPECT_EQ(send("device.list").response.devices->size(), 1u);

    // Without an invitation a device learns only that the host does not know it.
    auto stranger = deviceClient(used, NoiseKeyPair(coreRandomBytes(32)));
    EXPECT_EQ(run([&] { return local_client::enrollment::deviceStatus(*stranger); }).state,
              CoreDeviceStatus::State::notFound);
}

} // namespace
} // namespace pelko::test_support
