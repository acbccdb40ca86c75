/*
 * Drives the device administration calls of local_client::devices against a scripted fake host and
 * checks what the host received, what the caller got back and which command stayed in the store. A
 * test first scripts the answer for an operation, then runs the call, then reads the request back
 * through lastBody or requestCount. The request log grows for the whole test, so the counts are
 * running totals and not counts for one call. Arguments the client refuses must leave the log
 * without a request of that operation, while a bad reply to a command must still leave its receipt
 * stored under the command's id.
 */
#include "core-client/local_client/local_core_devices.h"
#include "core-client/local_client/tests/device_admin_fixture.h"

#include <vector>

namespace pelko {
namespace {

using test_support::DeviceAdminFixture;
using test_support::FakeHost;
using Case = CoreConnectionError::Case;
using P = CoreDevicePermission;

// Supplies complete replies that the client accepts. The tests take a copy and spoil or remove
// parts of it, so a failure can be put down to the part that was changed.
class DeviceAdminTest : public DeviceAdminFixture {
  protected:
    // The device key as the host must receive it.
    static std::string keyText() {
        // The default device key is 32 bytes of 0xab, so its text is "ab" 32 times, 64 characters.
        // It is built here without coreHexString, so a change in that function's letter case would
        // show as a difference.
        std::string text;
        for (int i = 0; i < 32; ++i)
            text += "ab";
        return text;
    }
    // The route is 32 digits "1", which decode to 16 bytes of 0x11. "ready" and "failure" are set
    // together because the client must pass both on as they came, without letting one cancel the
    // other.
    static boost::json::object identityFields() {
        return {{"host", hostHex()},
                {"host_public_key", coreHexString(hostKey())},
                {"direct", {{"version", 1}, {"address", "office.local"}, {"port", 7443}}},
                {"relay",
                 {{"version", 1},
                  {"url", "https://relay.example/"},
                  {"route", std::string(32, '1')},
                  {"ready", true},
                  {"failure", "tls"}}}};
    }
    // The viewer has the same key as the one listed device, so the reply describes an inventory
    // read by a device that is itself in the list.
    static boost::json::object inventoryFields() {
        auto listed = deviceRecord();
        listed["name"] = "Phone";
        listed["ceiling"] = "control";
        listed["created_at"] = 1'700'000'000;
        return {{"devices", boost::json::array{listed}},
                {"invites", boost::json::array{}},
                {"viewer", coreHexString(deviceKey())},
                {"using_now", "host"}};
    }
};

// The expected error tells which part of the reply was at fault: a bad host or host key is
// "wrongResponse", while a direct or relay endpoint that cannot be built is "invalidProfile".
TEST_F(DeviceAdminTest, HostIdentityNamesTheConnectedHostInLowerCaseWithItsEndpoints) {
    using Change = std::function<void(boost::json::object&)>;
    // `change` edits a fresh copy of the complete reply, and `expected` is the text that outcome()
    // gives for the call.
    struct Row {
        const char* name;
        Change change;
        std::string expected;
    };
    // The key rows separate length from alphabet: 62 digits are valid hexadecimal but only 31
    // bytes, while 64 times "x" has the right length and no valid digit. The route "0a" is valid
    // hexadecimal too, but one byte where the accepted route has 16.
    const std::vector<Row> rows = {
        {"complete", [](auto&) {}, "ok"},
        {"upper-case host", [](auto& o) { o["host"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"; },
         "wrongResponse"},
        {"another host", [](auto& o) { o["host"] = std::string(32, 'b'); }, "wrongResponse"},
        {"without host", [](auto& o) { o.erase("host"); }, "wrongResponse"},
        {"without key", [](auto& o) { o.erase("host_public_key"); }, "wrongResponse"},
        {"key of 31 bytes", [](auto& o) { o["host_public_key"] = std::string(62, '6'); },
         "wrongResponse"},
        {"key not hexadecimal", [](auto& o) { o["host_public_key"] = std::string(64, 'x'); },
         "wrongResponse"},
        {"direct of version 2", [](auto& o) { o["direct"].as_object()["version"] = 2; },
         "invalidProfile"},
        {"direct without address", [](auto& o) { o["direct"].as_object()["address"] = ""; },
         "invalidProfile"},
        {"relay route that is no route", [](auto& o) { o["relay"].as_object()["route"] = "0a"; },
         "invalidProfile"},
    };
    for (const auto& row : rows) {
        // The fields are rebuilt for each row, so one row's change cannot carry over into the
        // next.
        auto fields = identityFields();
        row.change(fields);
        answer("host.identity", fields);
        EXPECT_EQ(
            outcome([&] { run([&] { return local_client::devices::hostIdentity(*client_); }); }),
            row.expected)
            << row.name;
    }

    // The last row left the host answering with a bad route, so the complete reply has to be
    // scripted again before the values are checked.
    answer("host.identity", identityFields());
    const auto identity = run([&] { return local_client::devices::hostIdentity(*client_); });
    EXPECT_EQ(identity.hostID, hostID());
    EXPECT_EQ(identity.publicKey, hostKey());
    EXPECT_EQ(identity.endpoint, CoreNetworkEndpoint::validate("office.local", 7443));
    ASSERT_TRUE(identity.relay.has_value());
    EXPECT_EQ(identity.relay->route(), Bytes(16, 0x11));
    EXPECT_TRUE(identity.relayReady);
    EXPECT_EQ(identity.relayFailure, CoreRelayFailure::tls);
    EXPECT_EQ(lastBody("host.identity").size(), 2u) << "op and id only";
}

// A relay may come without its readiness and failure, which then read as false and empty. Without
// a relay they read the same, so a caller must look at `relay` to tell the two apart.
TEST_F(DeviceAdminTest, RelayReadinessAndFailureComeOnlyWithARelay) {
    // The direct endpoint goes as well, which shows in the same reply that `endpoint` is optional
    // and that a relay alone is enough.
    auto unready = identityFields();
    unready["relay"].as_object().erase("ready");
    unready["relay"].as_object().erase("failure");
    unready.erase("direct");
    answer("host.identity", unready);
    auto identity = run([&] { return local_client::devices::hostIdentity(*client_); });
    EXPECT_TRUE(identity.relay.has_value());
    EXPECT_FALSE(identity.relayReady);
    EXPECT_FALSE(identity.relayFailure.has_value());
    EXPECT_FALSE(identity.endpoint.has_value());

    // "ready" and "failure" sit inside the relay object, so erasing it removes all three. The
    // direct endpoint stays in this reply.
    auto noRelay = identityFields();
    noRelay.erase("relay");
    answer("host.identity", noRelay);
    identity = run([&] { return local_client::devices::hostIdentity(*client_); });
    EXPECT_FALSE(identity.relay.has_value());
    EXPECT_FALSE(identity.relayReady);
    EXPECT_FALSE(identity.relayFailure.has_value());
}

TEST_F(DeviceAdminTest, AReadTheHostHoldsForTheOwnersProofIsSentOnceMoreOnlyWithAPrompt) {
    // The script decides by the request body alone: without "owner_confirmation" it refuses, with
    // it it answers. The same script therefore serves both the call without a prompt and the call
    // with one.
    host_.on("device.list", [](const FakeHost::Request& r) {
        if (!r.body.contains("owner_confirmation"))
            return refusal(r, "OwnerProofRequired");
        return FakeHost::ok(r, inventoryFields());
    });
    EXPECT_EQ(outcome([&] { run([&] { return local_client::devices::deviceList(*client_); }); }),
              "refused:OwnerProofRequired");
    // Without a prompt the refusal goes straight to the caller, and the one request shows that
    // nothing was sent again.
    EXPECT_EQ(host_.requestCount("device.list"), 1u);

    // The prompt returns at once, so the second request does not wait for a person. Having a
    // prompt installed is what allows the repeat.
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    const auto inventory = run([&] { return local_client::devices::deviceList(*client_); });
    // The count includes the earlier call: one request without a prompt, then a refused one and
    // its repeat with the confirmation, 1 + 2 = 3.
    EXPECT_EQ(host_.requestCount("device.list"), 3u);
    EXPECT_TRUE(lastBody("device.list").contains("owner_confirmation"));
    ASSERT_EQ(inventory.devices.size(), 1u);
    EXPECT_EQ(inventory.devices[0].status.publicKey, deviceKey());
    EXPECT_EQ(inventory.thisDevice, deviceKey());
    EXPECT_EQ(inventory.usingNow, CoreDeviceUsingNow::host());

    // A missing "invites" is not read as an empty list but fails the whole reply. This answer no
    // longer asks for the owner's proof, so the error can only come from reading the fields.
    auto withoutInvites = inventoryFields();
    withoutInvites.erase("invites");
    answer("device.list", withoutInvites);
    EXPECT_EQ(outcome([&] { run([&] { return local_client::devices::deviceList(*client_); }); }),
              "wrongResponse");
}

// The lifetime is checked against 1 to 600 before anything is reserved. 0 and 601 lie just outside
// the range, 1 and 600 are its ends, and 65535 is the largest value the type holds.
TEST_F(DeviceAdminTest, AnInvitationLivesOneToSixHundredSecondsAndIsCheckedAfterItsReceipt) {
    answerCommand("device.invite", {{"invitation", invitationJSON(invitation())}});
    for (std::uint16_t lifetime : {0, 601, 65535}) {
        EXPECT_EQ(outcome([&] {
                      invite([&] {
                          return local_client::devices::inviteDevice(*client_, P::control, lifetime,
                                                                     std::nullopt, std::nullopt,
                                                                     Uuid::random());
                      });
                  }),
                  "invalidInvitation")
            << lifetime;
    }
    // Both counts must be zero: a refused lifetime may neither reach the host nor leave a command
    // in the store, where it would look like one that was begun.
    EXPECT_EQ(host_.requestCount("device.invite"), 0u);
    EXPECT_EQ(storedCount(), 0u);

    for (std::uint16_t lifetime : {1, 600}) {
        const auto invitation = invite([&] {
            return local_client::devices::inviteDevice(*client_, P::control, lifetime,
                                                       CoreRelayEndpoint::Version::selfCertifying,
                                                       std::string("Office Mac"), Uuid::random());
        });
        EXPECT_EQ(invitation.hostID(), hostID());
        const auto body = lastBody("device.invite");
        EXPECT_EQ(body.at("expires_in"), lifetime);
        EXPECT_EQ(body.at("permission"), "control");
        EXPECT_EQ(body.at("name"), "Office Mac");
        // Version::selfCertifying goes out as the number 2.
        EXPECT_EQ(body.at("relay_version"), 2);
    }
    // Empty options must leave their keys out of the body. lastBody returns the newest request, so
    // the checks below see this call and not the ones with a name and a relay version.
    invite([&] {
        return local_client::devices::inviteDevice(*client_, P::control, 600, std::nullopt,
                                                   std::nullopt, Uuid::random());
    });
    EXPECT_FALSE(lastBody("device.invite").contains("name"));
    EXPECT_FALSE(lastBody("device.invite").contains("relay_version"));
}

// The invitation is compared with the request only after the command has settled. The host has
// acted by then, so a mismatch fails the call but must not lose the receipt.
TEST_F(DeviceAdminTest, AnInvitationForAnotherHostOrPermissionFailsAndKeepsItsReceipt) {
    using Version = CoreRelayEndpoint::Version;
    // `asked` is the relay version the caller requests; empty means that no relay is asked for.
    struct Row {
        const char* name;
        test_support::InvitationBuilder invitation;
        std::optional<Version> asked;
        std::string expected;
    };
    auto otherHost = invitation();
    otherHost.host = test_support::InvitationBuilder::quoted(std::string(32, 'b'));
    auto view = invitation();
    view.permission = test_support::InvitationBuilder::quoted("view");
    auto noRelay = invitation();
    noRelay.hasRelay = false;
    // A relay nobody asked for is accepted, as the last call of the previous test shows. The rows
    // for another host and for "view" ask for none, so their failure comes from the host or the
    // permission and not from the relay.
    const std::vector<Row> rows = {
        {"as asked", invitation(), Version::selfCertifying, "ok"},
        {"another host", otherHost, std::nullopt, "wrongResponse"},
        {"view when control was asked", view, std::nullopt, "wrongResponse"},
        {"no relay when one was asked", noRelay, Version::selfCertifying, "wrongResponse"},
        {"no relay when none was asked", noRelay, std::nullopt, "ok"},
        {"another relay version", invitation(), Version::legacy, "wrongResponse"},
    };
    for (const auto& row : rows) {
        answerCommand("device.invite", {{"invitation", invitationJSON(row.invitation)}});
        // A new id for each row makes sure that the lookup below finds this row's command and not
        // an earlier one.
        const Uuid id = Uuid::random();
        EXPECT_EQ(outcome([&] {
                      invite([&] {
                          return local_client::devices::inviteDevice(*client_, P::control, 600,
                                                                     row.asked, std::nullopt, id);
                      });
                  }),
                  row.expected)
            << row.name;
        // Checked for the failing rows too: the stored command must say "dispatched" even though
        // the caller got "wrongResponse".
        const auto command = stored(id);
        ASSERT_TRUE(command.has_value()) << row.name;
        EXPECT_EQ(command->operation, "device.invite") << row.name;
        EXPECT_EQ(command->lifecycle.state, CoreCommand::State::dispatched) << row.name;
    }
    // Here the invitation has the wrong JSON type, a string instead of an object, and this too
    // must come out as a bad reply.
    answerCommand("device.invite", {{"invitation", "not an invitation"}});
    EXPECT_EQ(outcome([&] {
                  invite([&] {
                      return local_client::devices::inviteDevice(
                          *client_, P::control, 600, std::nullopt, std::nullopt, Uuid::random());
                  });
              }),
              "wrongResponse");
}

TEST_F(DeviceAdminTest, ApprovalAndRevocationSendTheKeyInLowerCaseAndCheckTheAnsweredDevice) {
    // One byte below and one above the 32 bytes of a key, and an empty key.
    for (std::size_t size : {31u, 33u, 0u}) {
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::devices::approveDevice(*client_, Bytes(size, 0xab),
                                                                      P::view, Uuid::random());
                      });
                  }),
                  "invalidProfile")
            << size;
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::devices::revokeDevice(*client_, Bytes(size, 0xab),
                                                                     Uuid::random());
                      });
                  }),
                  "invalidProfile")
            << size;
    }
    EXPECT_EQ(host_.requestCount("device.approve") + host_.requestCount("device.revoke"), 0u);
    EXPECT_EQ(storedCount(), 0u);

    // An empty `record` leaves "device_status" out of the reply, so the host sends a bare receipt.
    struct Row {
        const char* name;
        std::optional<boost::json::object> record;
        std::string expected;
    };
    // The state is taken as the host reports it, so an approval answered with "pending" still
    // succeeds. What has to match is the device, and the permission has to be present.
    const std::vector<Row> rows = {
        {"the asked device, still pending", deviceRecord(deviceKey(), "pending", "view"), "ok"},
        {"another device", deviceRecord(deviceKey(0xcd)), "wrongResponse"},
        {"pending without permission", deviceRecord(deviceKey(), "pending", ""), "wrongResponse"},
        {"no device status", std::nullopt, "wrongResponse"},
    };
    for (const auto& row : rows) {
        boost::json::object fields;
        if (row.record)
            fields["device_status"] = *row.record;
        answerCommand("device.approve", fields);
        const Uuid id = Uuid::random();
        // Assigned only when the call returns, so it stays empty in the failing rows and the state
        // is checked only where there is one.
        std::optional<CoreDeviceStatus> status;
        EXPECT_EQ(outcome([&] {
                      status = run([&] {
                          return local_client::devices::approveDevice(*client_, deviceKey(),
                                                                      P::view, id);
                      });
                  }),
                  row.expected)
            << row.name;
        EXPECT_EQ(lastBody("device.approve").at("device"), boost::json::value(keyText()))
            << row.name;
        EXPECT_EQ(lastBody("device.approve").at("permission"), "view") << row.name;
        ASSERT_TRUE(stored(id).has_value()) << row.name;
        EXPECT_EQ(stored(id)->lifecycle.state, CoreCommand::State::dispatched) << row.name;
        if (status) {
            EXPECT_EQ(status->state, CoreDeviceStatus::State::pending);
            EXPECT_EQ(status->hostID, hostID());
        }
    }

    // Revoking sends the key in the same form as approving but carries no permission, although the
    // host's record in the reply still has one.
    answerCommand("device.revoke", {{"device_status", deviceRecord(deviceKey(), "revoked")}});
    const auto revoked = run(
        [&] { return local_client::devices::revokeDevice(*client_, deviceKey(), Uuid::random()); });
    EXPECT_EQ(revoked.state, CoreDeviceStatus::State::revoked);
    EXPECT_EQ(lastBody("device.revoke").at("device"), boost::json::value(keyText()));
    EXPECT_FALSE(lastBody("device.revoke").contains("permission"));
}

// An id must be 32 hexadecimal digits in either case and is sent in lower case. 30 and 34 digits
// miss that by one byte on each side, "g" fails on the alphabet alone, and the empty id is refused
// as well.
TEST_F(DeviceAdminTest, AnInvitationIsWithdrawnByItsIdInLowerCase) {
    answerCommand("device.invite.revoke");
    for (const std::string& id :
         {std::string(30, 'A'), std::string(34, 'A'), std::string(32, 'g'), std::string()}) {
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::devices::revokeInvitation(*client_, id,
                                                                         Uuid::random());
                      });
                  }),
                  "invalidInvitation")
            << id;
    }
    EXPECT_EQ(host_.requestCount("device.invite.revoke"), 0u);

    const Uuid id = Uuid::random();
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    const auto receipt =
        run([&] { return local_client::devices::revokeInvitation(*client_, upper, id); });
    EXPECT_EQ(lastBody("device.invite.revoke").at("invite_id"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(receipt.id, id);
    EXPECT_EQ(receipt.operation, "device.invite.revoke");
    EXPECT_EQ(receipt.lifecycle.state, CoreCommand::State::dispatched);
    // The receipt handed to the caller must equal the stored one, so a later lookup by id gives
    // the same answer.
    EXPECT_EQ(stored(id), receipt);
}

} // namespace
} // namespace pelko
