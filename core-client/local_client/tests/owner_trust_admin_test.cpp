#include "core-client/local_client/local_core_owner_trust.h"
#include "core-client/local_client/tests/device_admin_fixture.h"
#include "core/trust/testing/trust_status_json.h"

#include <vector>

namespace pelko {
namespace {

using test_support::Authenticated;
using test_support::DeviceAdminFixture;
using test_support::FakeHost;
using test_support::trustStatusJSON;
using P = CoreDevicePermission;

// A rotation of the fake host's key from a legacy key (0x55) to generation 1 (0x66, id 0x44).
test_support::TrustRecordBuilder rotation() {
    test_support::TrustRecordBuilder record;
    record.host = 0xaa;
    return record;
}

class OwnerTrustAdminTest : public DeviceAdminFixture {
  protected:
    static CoreTrustContext context(const test_support::TrustRecordBuilder& record = rotation()) {
        return CoreTrustContext::fromCanonical(record.build());
    }
    static test_support::InvitationBuilder trustedInvitation() {
        auto b = test_support::InvitationBuilder::version3();
        b.host = test_support::InvitationBuilder::quoted(hostHex());
        b.relayUrl = test_support::InvitationBuilder::quoted("https://relay.example/v2");
        b.record = rotation();
        return b;
    }

    // What each of the six sends, and a reply that fits it apart from its "trust".
    struct Operation {
        const char* op;
        std::function<void(OwnerTrustAdminTest&, const CoreTrustContext&, const Uuid&)> call;
        boost::json::object fields;
        bool command;
    };
    static std::vector<Operation> operations(Bytes key = deviceKey()) {
        auto listed = deviceRecord();
        listed["name"] = "Phone";
        listed["ceiling"] = "control";
        listed["created_at"] = 1;
        return {
            {"host.identity",
             [](auto& t, const auto& trust, const auto&) {
                 t.run([&] { return local_client::owner_trust::hostIdentity(*t.client_, trust); });
             },
             {{"host", hostHex()}, {"host_public_key", coreHexString(hostKey())}},
             false},
            {"device.list",
             [](auto& t, const auto& trust, const auto&) {
                 t.run([&] { return local_client::owner_trust::deviceList(*t.client_, trust); });
             },
             {{"devices", boost::json::array{listed}},
              {"invites", boost::json::array{}},
              {"viewer", coreHexString(deviceKey())}},
             false},
            {"device.invite",
             [](auto& t, const auto& trust, const auto& id) {
                 t.invite([&] {
                     return local_client::owner_trust::inviteDevice(*t.client_, trust, P::control,
                                                                    600, std::nullopt, id);
                 });
             },
             {{"invitation", invitationJSON(trustedInvitation())}},
             true},
            {"device.approve",
             [key](auto& t, const auto& trust, const auto& id) {
                 t.run([&] {
                     return local_client::owner_trust::approveDevice(*t.client_, trust, key,
                                                                     P::view, id);
                 });
             },
             {{"device_status", deviceRecord()}},
             true},
            {"device.revoke",
             [key](auto& t, const auto& trust, const auto& id) {
                 t.run([&] {
                     return local_client::owner_trust::revokeDevice(*t.client_, trust, key, id);
                 });
             },
             {{"device_status", deviceRecord(deviceKey(), "revoked")}},
             true},
            {"device.invite.revoke",
             [](auto& t, const auto& trust, const auto& id) {
                 t.run([&] {
                     return local_client::owner_trust::revokeInvitation(*t.client_, trust,
                                                                        std::string(32, 'C'), id);
                 });
             },
             {},
             true},
        };
    }

    // Answers `operation` with its fitting reply and `trust`, as a command when it is one.
    void answerWith(const Operation& operation, std::optional<boost::json::object> trust) {
        auto fields = operation.fields;
        if (trust)
            fields["trust"] = *trust;
        if (operation.command)
            answerCommand(operation.op, fields);
        else
            answer(operation.op, fields);
    }
    std::string outcomeOf(const Operation& operation, const CoreTrustContext& trust,
                          const Uuid& id = Uuid::random()) {
        return outcome([&] { operation.call(*this, trust, id); });
    }
    std::size_t sentCount() const {
        std::size_t count = 0;
        for (const auto& operation : operations())
            count += host_.requestCount(operation.op);
        return count;
    }
};

TEST_F(OwnerTrustAdminTest, ARemoteClientFailsAllSixAsLocalAdministrationAndSendsNothing) {
    for (bool relay : {false, true}) {
        client_ = remoteClient(relay);
        for (const auto& operation : operations(Bytes(31, 0xab)))
            EXPECT_EQ(outcomeOf(operation, context()), "refused:LocalAdminRequired")
                << operation.op << (relay ? " over the relay" : " direct");
    }
    EXPECT_EQ(host_.connectionCount(), 0u);
    EXPECT_EQ(storedCount(), 0u);
}

TEST_F(OwnerTrustAdminTest, AContextOfAnotherHostFailsAllSixBeforeSending) {
    auto other = rotation();
    other.host = 0xbb;
    for (const auto& operation : operations())
        EXPECT_EQ(outcomeOf(operation, context(other)), "hostIdentityChanged") << operation.op;
    EXPECT_EQ(sentCount(), 0u);
    EXPECT_EQ(storedCount(), 0u);
}

TEST_F(OwnerTrustAdminTest, EveryReplyMustProveTheRotationAndAFailedCommandKeepsItsReceipt) {
    auto otherOperation = rotation();
    otherOperation.operation = 0x23;
    struct Row {
        const char* name;
        std::optional<boost::json::object> trust;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"published", trustStatusJSON(rotation(), "published"), "ok"},
        {"retiring", trustStatusJSON(rotation(), "retiring"), "ok"},
        {"retired", trustStatusJSON(rotation(), "retired"), "ok"},
        {"without trust", std::nullopt, "hostIdentityChanged"},
        {"another rotation", trustStatusJSON(otherOperation), "hostIdentityChanged"},
        {"previous generation", trustStatusJSON(rotation(), "published", Authenticated::previous),
         "NoiseError"},
    };
    for (const auto& operation : operations()) {
        for (const auto& row : rows) {
            answerWith(operation, row.trust);
            const Uuid id = Uuid::random();
            EXPECT_EQ(outcomeOf(operation, context(), id), row.expected)
                << operation.op << ", " << row.name;
            const auto selector = lastBody(operation.op).at("trust_generation");
            EXPECT_EQ(selector,
                      boost::json::parse(R"({"id":")" + std::string(32, '4') + R"(","serial":1})"))
                << operation.op;
            if (operation.command) {
                ASSERT_TRUE(stored(id).has_value()) << operation.op << ", " << row.name;
                EXPECT_EQ(stored(id)->lifecycle.state, CoreCommand::State::dispatched)
                    << operation.op << ", " << row.name;
            }
        }
    }
}

TEST_F(OwnerTrustAdminTest, TheHostIdentityIsTheContextsHostWithTheCandidateKey) {
    const auto trust = trustStatusJSON(rotation());
    using Change = std::function<void(boost::json::object&)>;
    struct Row {
        const char* name;
        Change change;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"as the context says", [](auto&) {}, "ok"},
        {"upper-case host", [](auto& o) { o["host"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"; },
         "hostIdentityChanged"},
        {"the previous key", [](auto& o) { o["host_public_key"] = std::string(64, '5'); },
         "hostIdentityChanged"},
        {"without key", [](auto& o) { o.erase("host_public_key"); }, "hostIdentityChanged"},
        {"direct of version 2",
         [](auto& o) {
             o["direct"] = {{"version", 2}, {"address", "office.local"}, {"port", 7443}};
         },
         "invalidProfile"},
    };
    for (const auto& row : rows) {
        boost::json::object fields = {
            {"host", hostHex()}, {"host_public_key", coreHexString(hostKey())}, {"trust", trust}};
        row.change(fields);
        answer("host.identity", fields);
        EXPECT_EQ(
            outcome([&] {
                run([&] { return local_client::owner_trust::hostIdentity(*client_, context()); });
            }),
            row.expected)
            << row.name;
    }
    answer("host.identity", {{"host", hostHex()},
                             {"host_public_key", coreHexString(hostKey())},
                             {"direct", {{"version", 1}, {"address", "office.local"}, {"port", 1}}},
                             {"trust", trust}});
    const auto identity =
        run([&] { return local_client::owner_trust::hostIdentity(*client_, context()); });
    EXPECT_EQ(identity.hostID, hostID());
    EXPECT_EQ(identity.publicKey, hostKey());
    EXPECT_EQ(identity.endpoint, CoreNetworkEndpoint::validate("office.local", 1));
    EXPECT_FALSE(identity.relayReady);
}

TEST_F(OwnerTrustAdminTest, TheInventoryNeverNamesThisDevice) {
    const auto list = operations()[1];
    auto fields = list.fields;
    fields["trust"] = trustStatusJSON(rotation());
    fields["using_now"] = coreHexString(deviceKey());
    answer("device.list", fields);
    const auto inventory =
        run([&] { return local_client::owner_trust::deviceList(*client_, context()); });
    EXPECT_FALSE(inventory.thisDevice.has_value());
    EXPECT_EQ(inventory.usingNow, CoreDeviceUsingNow::device(deviceKey()));
    ASSERT_EQ(inventory.devices.size(), 1u);
    EXPECT_EQ(inventory.devices[0].status.hostID, hostID());

    fields.erase("invites");
    answer("device.list", fields);
    EXPECT_EQ(outcome([&] {
                  run([&] { return local_client::owner_trust::deviceList(*client_, context()); });
              }),
              "wrongResponse");
}

TEST_F(OwnerTrustAdminTest, InvitationsLastUpToSixHundredSecondsAndCarryTheRotation) {
    for (std::uint16_t lifetime : {0, 601}) {
        EXPECT_EQ(outcome([&] {
                      invite([&] {
                          return local_client::owner_trust::inviteDevice(
                              *client_, context(), P::control, lifetime, std::nullopt,
                              Uuid::random());
                      });
                  }),
                  "invalidInvitation")
            << lifetime;
    }
    EXPECT_EQ(host_.connectionCount(), 0u);

    auto withoutTrust = trustedInvitation();
    withoutTrust.layout = 1;
    withoutTrust.version = "1";
    auto legacyRelay = trustedInvitation();
    legacyRelay.relayVersion = "1";
    legacyRelay.relayEpoch.reset();
    legacyRelay.relayAuthPublicKey.reset();
    legacyRelay.relayRoute = test_support::InvitationBuilder::quoted(std::string(32, 'a'));
    auto withoutRelay = trustedInvitation();
    withoutRelay.hasRelay = false;
    auto view = trustedInvitation();
    view.permission = test_support::InvitationBuilder::quoted("view");
    struct Row {
        const char* name;
        test_support::InvitationBuilder invitation;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"with the rotation", trustedInvitation(), "ok"},
        {"without relay", withoutRelay, "ok"},
        {"without trust", withoutTrust, "wrongResponse"},
        // The reader already refuses a legacy route beside a trust proof; its error passes on.
        {"over the legacy relay", legacyRelay, "invalidInvitation"},
        {"another permission", view, "wrongResponse"},
    };
    for (const auto& row : rows) {
        answerCommand("device.invite", {{"invitation", invitationJSON(row.invitation)},
                                        {"trust", trustStatusJSON(rotation())}});
        EXPECT_EQ(outcome([&] {
                      invite([&] {
                          return local_client::owner_trust::inviteDevice(
                              *client_, context(), P::control, 600, std::string("Office"),
                              Uuid::random());
                      });
                  }),
                  row.expected)
            << row.name;
        const auto body = lastBody("device.invite");
        EXPECT_EQ(body.at("relay_version"), 2);
        EXPECT_EQ(body.at("expires_in"), 600);
        EXPECT_EQ(body.at("name"), "Office");
    }
}

TEST_F(OwnerTrustAdminTest, DeviceKeysAndInvitationIdsAreCheckedInTheirOrder) {
    for (const std::string& id : {std::string(30, 'A'), std::string(34, 'A')}) {
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::owner_trust::revokeInvitation(*client_, context(),
                                                                             id, Uuid::random());
                      });
                  }),
                  "invalidInvitation")
            << id;
    }
    EXPECT_EQ(host_.connectionCount(), 0u);

    for (std::size_t size : {31u, 33u}) {
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::owner_trust::approveDevice(
                              *client_, context(), Bytes(size, 0xab), P::view, Uuid::random());
                      });
                  }),
                  "invalidProfile")
            << size;
    }
    EXPECT_EQ(sentCount(), 0u);

    answerCommand("device.invite.revoke", {{"trust", trustStatusJSON(rotation())}});
    const Uuid id = Uuid::random();
    const auto receipt = run([&] {
        return local_client::owner_trust::revokeInvitation(*client_, context(),
                                                           "0123456789ABCDEF0123456789ABCDEF", id);
    });
    EXPECT_EQ(receipt.id, id);
    EXPECT_EQ(lastBody("device.invite.revoke").at("invite_id"), "0123456789abcdef0123456789abcdef");

    answerCommand("device.approve", {{"device_status", deviceRecord(deviceKey(0xcd))},
                                     {"trust", trustStatusJSON(rotation())}});
    EXPECT_EQ(outcome([&] {
                  run([&] {
                      return local_client::owner_trust::approveDevice(
                          *client_, context(), deviceKey(), P::view, Uuid::random());
                  });
              }),
              "wrongResponse")
        << "a status for another device";
    EXPECT_EQ(lastBody("device.approve").at("device"),
              boost::json::value(coreHexString(deviceKey())));
}

} // namespace
} // namespace pelko
