/*
 * Tests the two steps that turn a host's relay status into a CoreRelayStatus. JSON is first
 * decoded into a CoreRelayStatusWire, which checks keys and types, and fromWire() then applies the
 * rules that tie routes, flags and commands together. A broken rule gives nullopt, whereas a route
 * that is no endpoint at all throws, so callers of fromWire() meet two kinds of failure. The rule
 * tests start from relayStatusOf(), a wire that is accepted unchanged, and edit it.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/relay_records.h"
#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core/base/testing/error_case.h"
#include "core/json/json_reader.h"
#include "core/json/testing/json_round_trip.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using namespace test_support;
using json::JsonErrorCase;
using test_support::errorCaseOf;
using test_support::expectJsonRefusal;

// One ID is written in lower case and the other in upper case, so the accepted base wire covers
// both spellings of the hyphenated form. They must differ, because a retirement command equal to
// the upgrade command is refused.
const std::string kUpgrade = "0e5d1e7a-9c3b-4f2d-8a61-5b7c9d0e1f23";
const std::string kRetire = "7A4E3C21-5B6D-4E8F-9A0B-1C2D3E4F5A6B";

// Sets ready and failure explicitly, since fromWire() refuses a route that lacks either.
CoreRelayEndpointWire route(const CoreRelayEndpoint& endpoint, bool ready = true) {
    auto wire = CoreRelayEndpointWire::of(endpoint);
    wire.ready = ready;
    wire.failure = CoreRelayFailure::none;
    return wire;
}

// A host with both routes, the legacy one no longer ready: every rule holds.
CoreRelayStatusWire relayStatusOf(const std::function<void(CoreRelayStatusWire&)>& change = {}) {
    CoreRelayStatusWire wire;
    wire.configured = true;
    // Not ready, because the base wire has a retirement command and that is refused while the
    // legacy route is still ready.
    wire.legacy = route(legacyRelay(), false);
    wire.upgraded = route(upgradedRelay());
    wire.upgradeCommand = kUpgrade;
    wire.retirementCommand = kRetire;
    if (change)
        change(wire);
    return wire;
}

TEST(RelayStatusTest, StatusRulesAcceptOrRefuseTheWire) {
    struct Row {
        const char* name;
        CoreRelayStatusWire wire;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"not configured, nothing else", CoreRelayStatusWire{}, true},
        {"every rule holding", relayStatusOf(), true},
        {"configured without legacy", relayStatusOf([](auto& w) {
             // Clears everything the base wire had, so that the absent legacy route is the one
             // rule broken.
             w = {};
             w.configured = true;
         }),
         false},
        {"not configured with legacy", relayStatusOf([](auto& w) { w.configured = false; }), false},
        {"legacy of version 2",
         relayStatusOf([](auto& w) { w.legacy = route(upgradedRelay(), false); }), false},
        {"upgraded of version 1", relayStatusOf([](auto& w) { w.upgraded = route(legacyRelay()); }),
         false},
        {"route without ready", relayStatusOf([](auto& w) { w.upgraded->ready.reset(); }), false},
        {"route without failure", relayStatusOf([](auto& w) { w.legacy->failure.reset(); }), false},
        {"upgraded without its command", relayStatusOf([](auto& w) {
             // The retirement command goes too, so the row turns on the upgraded route lacking its
             // upgrade command and not on a retirement without an upgrade.
             w.upgradeCommand.reset();
             w.retirementCommand.reset();
         }),
         false},
        {"upgrade command without upgraded", relayStatusOf([](auto& w) {
             // Here the upgrade command stays behind without its route. The retirement command is
             // removed so that it cannot be the cause of the refusal.
             w.upgraded.reset();
             w.retirementCommand.reset();
         }),
         false},
        {"upgrade command in 32 lower-case digits",
         relayStatusOf([](auto& w) { w.upgradeCommand = "0e5d1e7a9c3b4f2d8a615b7c9d0e1f23"; }),
         true},
        {"upgrade command in 32 upper-case digits",
         relayStatusOf([](auto& w) { w.upgradeCommand = "0E5D1E7A9C3B4F2D8A615B7C9D0E1F23"; }),
         false},
        {"retirement equal to the upgrade",
         relayStatusOf([](auto& w) { w.retirementCommand = kUpgrade; }), false},
        {"retirement while legacy is ready", relayStatusOf([](auto& w) { w.legacy->ready = true; }),
         false},
        {"retirement without upgraded", relayStatusOf([](auto& w) {
             // Route and upgrade command are removed together, which is valid by itself, so the
             // remaining retirement command causes the refusal.
             w.upgraded.reset();
             w.upgradeCommand.reset();
         }),
         false},
        {"invalid retirement and no upgrade", relayStatusOf([](auto& w) {
             w.upgraded.reset();
             w.upgradeCommand.reset();
             // A text that is no command ID still counts as a retirement command here, so without
             // an upgrade the status is refused. With the upgrade in place the same text is merely
             // dropped, as the test of accepted statuses shows.
             w.retirementCommand = "soon";
         }),
         false},
        {"legacy route alone, ready", relayStatusOf([](auto& w) {
             // A host that has not been upgraded: with no retirement command, the legacy route may
             // be ready and needs no upgraded route beside it.
             w.upgraded.reset();
             w.upgradeCommand.reset();
             w.retirementCommand.reset();
             w.legacy->ready = true;
         }),
         true},
    };
    for (const auto& row : rows) {
        // Host ID and key are the same valid ones for every row, so the outcome depends on the
        // wire alone.
        EXPECT_EQ(CoreRelayStatus::fromWire(row.wire, hostID(), hostKey()).has_value(),
                  row.accepted)
            << row.name;
    }
}

TEST(RelayStatusTest, AcceptedStatusCarriesRoutesAndCommandIds) {
    const auto full = CoreRelayStatus::fromWire(relayStatusOf(), hostID(), hostKey());
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->host, hostID());
    EXPECT_EQ(full->hostPublicKey, hostKey());
    EXPECT_TRUE(full->configured);
    EXPECT_FALSE(full->legacy->ready);
    EXPECT_FALSE(full->legacy->copyDetected);
    EXPECT_EQ(full->upgraded->endpoint.version(), CoreRelayEndpoint::Version::selfCertifying);
    EXPECT_EQ(full->upgradeCommand, Uuid::parse(kUpgrade));
    EXPECT_EQ(full->retirementCommand, Uuid::parse(kRetire));

    // A retirement command that does not parse does not sink the status: it is accepted, with the
    // command left unset.
    const auto dropped = CoreRelayStatus::fromWire(
        relayStatusOf([](auto& w) { w.retirementCommand = "soon"; }), hostID(), hostKey());
    ASSERT_TRUE(dropped.has_value());
    EXPECT_FALSE(dropped->retirementCommand.has_value());

    const auto copied = CoreRelayStatus::fromWire(
        relayStatusOf([](auto& w) { w.upgraded->copyDetected = true; }), hostID(), hostKey());
    EXPECT_TRUE(copied->upgraded->copyDetected);

    // A default wire means not configured. It is a valid status with no routes or commands, not a
    // refusal.
    const auto bare = CoreRelayStatus::fromWire({}, hostID(), hostKey());
    EXPECT_FALSE(bare->configured);
    EXPECT_FALSE(bare->legacy || bare->upgraded || bare->upgradeCommand || bare->retirementCommand);

    // The wire is valid here, so the refusal comes from the key, one byte shorter or longer than
    // the 32 it must have.
    for (std::size_t size : {31u, 33u})
        EXPECT_FALSE(CoreRelayStatus::fromWire(relayStatusOf(), hostID(), Bytes(size, 0x66)))
            << size;
}

TEST(RelayStatusTest, ARouteThatIsNoEndpointThrowsTheEndpointError) {
    // "zz" is not hexadecimal, so no endpoint can be made from the route. This throws instead of
    // giving nullopt like the broken rules above.
    auto wire = relayStatusOf([](auto& w) { w.legacy->route = "zz"; });
    EXPECT_EQ(errorCaseOf<CoreConnectionError>(
                  [&] { CoreRelayStatus::fromWire(wire, hostID(), hostKey()); }),
              CoreConnectionErrorCase::invalidProfile);
}

// Hyphenated IDs are taken in either case, but 32 digits without hyphens only in lower case. The
// last two digit strings have 30 and 34 digits, so neither a short nor a long text is padded or
// cut to fit.
TEST(RelayStatusTest, CommandIdTexts) {
    const auto id = *Uuid::parse(kUpgrade);
    const std::vector<std::pair<std::string, std::optional<Uuid>>> rows = {
        {kUpgrade, id},
        {"0E5D1E7A-9C3B-4F2D-8A61-5B7C9D0E1F23", id},
        {"0e5d1e7a9c3b4f2d8a615b7c9d0e1f23", id},
        {"0E5D1E7A9C3B4F2D8A615B7C9D0E1F23", std::nullopt},
        {"0e5d1e7a9c3b4f2d8a615b7c9d0e1f", std::nullopt},
        {"0e5d1e7a9c3b4f2d8a615b7c9d0e1f2300", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(CoreRelayStatus::parseCommandID(text), expected) << text;
}

TEST(RelayStatusWireTest, ReadsTheHostsKeys) {
    // Decoding checks shape only: the route "00" and the command "u" pass at this step although
    // "u" is no command ID. A null "retirement_command" reads as absent.
    const auto wire = test_support::jsonDecode<CoreRelayStatusWire>(
        R"({"configured":true,"legacy":{"version":1,"url":"https://r.example","route":"00",)"
        R"("ready":true,"failure":"tls"},"upgrade_command":"u","retirement_command":null})");
    EXPECT_TRUE(wire.configured);
    EXPECT_EQ(wire.legacy->failure, CoreRelayFailure::tls);
    EXPECT_FALSE(wire.upgraded.has_value());
    EXPECT_EQ(wire.upgradeCommand, "u");
    EXPECT_FALSE(wire.retirementCommand.has_value());

    // The refusal names the full path of the key, as in "legacy.url" for a key inside a route. The
    // number 7 is refused as a command, not turned into text.
    expectJsonRefusal<CoreRelayStatusWire>(R"({})", JsonErrorCase::missingKey, "configured");
    expectJsonRefusal<CoreRelayStatusWire>(R"({"configured":true,"legacy":{"version":1}})",
                                           JsonErrorCase::missingKey, "legacy.url");
    expectJsonRefusal<CoreRelayStatusWire>(R"({"configured":false,"upgrade_command":7})",
                                           JsonErrorCase::wrongType, "upgrade_command");
}

} // namespace
} // namespace pelko
