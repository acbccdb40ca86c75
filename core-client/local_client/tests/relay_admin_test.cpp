#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core-client/local_client/local_core_relay.h"
#include "core-client/local_client/tests/device_admin_fixture.h"
#include "core/json/json_writer.h"

#include <vector>

namespace pelko {
namespace {

using test_support::DeviceAdminFixture;
using test_support::FakeHost;
using test_support::legacyRelay;
using test_support::upgradedRelay;

class RelayAdminTest : public DeviceAdminFixture {
  protected:
    static boost::json::value route(const CoreRelayEndpoint& endpoint, bool ready) {
        auto o = CoreRelayEndpointWire::of(endpoint).toJSON().as_object();
        o["ready"] = ready;
        o["failure"] = "none";
        return o;
    }
    static boost::json::object statusFields() {
        return {{"host", hostHex()},
                {"host_public_key", coreHexString(hostKey())},
                {"relay_status",
                 {{"configured", true},
                  {"legacy", route(legacyRelay(), true)},
                  {"upgraded", route(upgradedRelay(), true)},
                  {"upgrade_command", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}}}};
    }
    static CoreRelayRetirementReview review(CoreIdentity host = hostID()) {
        return CoreRelayRetirementReview{host, hostKey(), legacyRelay(), upgradedRelay(),
                                         test_support::reference()};
    }
    std::string statusOutcome(const std::shared_ptr<LocalCoreClient>& client) {
        return outcome([&] { run([&] { return local_client::relay::relayStatus(*client); }); });
    }
};

TEST_F(RelayAdminTest, TheStatusIsTheConnectedHostsWithAKeyOfThirtyTwoBytes) {
    using Change = std::function<void(boost::json::object&)>;
    struct Row {
        const char* name;
        Change change;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"complete", [](auto&) {}, "ok"},
        {"upper-case host", [](auto& o) { o["host"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"; },
         "wrongResponse"},
        {"without host", [](auto& o) { o.erase("host"); }, "wrongResponse"},
        {"without status", [](auto& o) { o.erase("relay_status"); }, "wrongResponse"},
        {"without key", [](auto& o) { o.erase("host_public_key"); }, "wrongResponse"},
        {"key of 33 bytes", [](auto& o) { o["host_public_key"] = std::string(66, '6'); },
         "wrongResponse"},
        {"configured without legacy route",
         [](auto& o) { o["relay_status"].as_object().erase("legacy"); }, "wrongResponse"},
        {"any other well-formed key over the local socket",
         [](auto& o) { o["host_public_key"] = std::string(64, '7'); }, "ok"},
    };
    for (const auto& row : rows) {
        auto fields = statusFields();
        row.change(fields);
        answer("relay.status", fields);
        EXPECT_EQ(statusOutcome(client_), row.expected) << row.name;
    }
    answer("relay.status", statusFields());
    const auto status = run([&] { return local_client::relay::relayStatus(*client_); });
    EXPECT_EQ(status.host, hostID());
    EXPECT_EQ(status.hostPublicKey, hostKey());
    ASSERT_TRUE(status.upgraded.has_value());
    EXPECT_TRUE(status.upgraded->ready);
    EXPECT_EQ(status.upgradeCommand, test_support::reference());
}

TEST_F(RelayAdminTest, ARemoteProfileTakesOnlyTheKeyItPinned) {
    answer("relay.status", statusFields());
    for (bool relay : {false, true}) {
        EXPECT_EQ(statusOutcome(remoteClient(relay)), "ok") << relay;
        EXPECT_EQ(statusOutcome(remoteClient(relay, Bytes(32, 0x67))), "hostIdentityChanged")
            << relay;
    }
    host_.on("relay.status",
             [](const FakeHost::Request& r) { return refusal(r, "OwnerProofRequired"); });
    EXPECT_EQ(statusOutcome(client_), "refused:OwnerProofRequired");
}

TEST_F(RelayAdminTest, RouteChangesGoOnlyOverTheLocalSocketAndReserveNothingOtherwise) {
    answerCommand("relay.enable_v2");
    answerCommand("relay.retire_legacy");
    for (bool relay : {false, true}) {
        auto remote = remoteClient(relay);
        run([&] { return remote->connect(); });
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::relay::enableUpgradedRelay(*remote, Uuid::random());
                      });
                  }),
                  "refused:LocalAdminRequired")
            << relay;
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::relay::retireLegacyRelay(*remote, review(),
                                                                        Uuid::random());
                      });
                  }),
                  "refused:LocalAdminRequired")
            << relay;
        run([&] { return remote->disconnect(); });
    }
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_EQ(host_.requestCount("relay.enable_v2") + host_.requestCount("relay.retire_legacy"),
              0u);

    const Uuid id = Uuid::random();
    const auto settled =
        run([&] { return local_client::relay::enableUpgradedRelay(*client_, id); });
    EXPECT_EQ(settled.id, id);
    EXPECT_EQ(settled.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(stored(id), settled);
    auto body = lastBody("relay.enable_v2");
    EXPECT_EQ(body.size(), 3u) << json::write(body) << ": op, id and the command id only";

    host_.on("relay.enable_v2",
             [](const FakeHost::Request& r) { return refusal(r, "RelayUnavailable"); });
    const Uuid refused = Uuid::random();
    EXPECT_EQ(outcome([&] {
                  run([&] { return local_client::relay::enableUpgradedRelay(*client_, refused); });
              }),
              "refused:RelayUnavailable");
    EXPECT_EQ(stored(refused)->lifecycle.state, CoreCommand::State::failed);
}

TEST_F(RelayAdminTest, ARetirementGoesOutOnlyForTheConnectedHostWithItsWire) {
    answerCommand("relay.retire_legacy");
    EXPECT_EQ(outcome([&] {
                  run([&] {
                      return local_client::relay::retireLegacyRelay(*client_, review(),
                                                                    Uuid::random());
                  });
              }),
              "hostIdentityChanged")
        << "the host is not known before the first connection";
    run([&] { return client_->connect(); });

    auto withoutWire = review();
    withoutWire.replacement = legacyRelay();
    struct Row {
        const char* name;
        CoreRelayRetirementReview review;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"another host", review(CoreIdentity::fromHex(std::string(32, 'b'))),
         "hostIdentityChanged"},
        {"no wire form", withoutWire, "wrongResponse"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(outcome([&] {
                      run([&] {
                          return local_client::relay::retireLegacyRelay(*client_, row.review,
                                                                        Uuid::random());
                      });
                  }),
                  row.expected)
            << row.name;
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_EQ(host_.requestCount("relay.retire_legacy"), 0u);

    const Uuid id = Uuid::random();
    const auto settled =
        run([&] { return local_client::relay::retireLegacyRelay(*client_, review(), id); });
    EXPECT_EQ(settled.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(stored(id), settled);
    EXPECT_EQ(lastBody("relay.retire_legacy").at("relay_retirement"), review().wire()->toJSON());
}

} // namespace
} // namespace pelko
