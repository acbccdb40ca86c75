/*
 * Tests how a CoreRelayRetirementReview is built from a status, compared, written as a wire or as
 * stored JSON, and read back. The tests start from status(), whose unchanged result yields a
 * review, and alter it through a callback so that a failing row points at one rule. fromStatus()
 * judges the status, while wire() judges the review itself, because a review can also be edited or
 * read from JSON without passing through fromStatus(). The stored form and the wire are two
 * different JSON shapes, and only the wire enforces the rules on keys, routes and URLs.
 */
#include "core-client/addressing/relay_records.h"
#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using namespace test_support;
using Generation = CoreRelayStatus::Generation;

// Configured, both routes on one URL, upgraded route ready, not yet retired.
CoreRelayStatus status(const std::function<void(CoreRelayStatus&)>& change = {}) {
    // These values go by position, so they must follow the field order of CoreRelayStatus. Both
    // routes start empty, reference() becomes the upgrade command, and the last nullopt leaves the
    // retirement command unset.
    CoreRelayStatus s{hostID(),     hostKey(),   true,        std::nullopt,
                      std::nullopt, reference(), std::nullopt};
    // The two flags are ready and copyDetected, in that order, so here the legacy route is not
    // ready and the upgraded one below is.
    s.legacy = Generation{legacyRelay(), false, false, CoreRelayFailure::none};
    s.upgraded = Generation{upgradedRelay(), true, false, CoreRelayFailure::none};
    // An empty std::function tests false, and calling it would throw, so status() without an
    // argument returns the base status.
    if (change)
        change(s);
    return s;
}

// The legacy route's readiness does not matter here, but the upgraded one's does. In the last row
// both slots hold the same endpoint, so their URLs agree and the refusal has to come from the kind
// of route in the legacy slot.
TEST(RelayRetirementTest, AReviewNeedsAReadyUpgradedRouteOnTheSameRelay) {
    struct Row {
        const char* name;
        CoreRelayStatus status;
        bool built;
    };
    const std::vector<Row> rows = {
        {"ready upgraded route", status(), true},
        {"legacy route still ready", status([](auto& s) { s.legacy->ready = true; }), true},
        {"upgraded route not ready", status([](auto& s) { s.upgraded->ready = false; }), false},
        {"already retired", status([](auto& s) { s.retirementCommand = Uuid::random(); }), false},
        {"not configured", status([](auto& s) { s.configured = false; }), false},
        {"no legacy route", status([](auto& s) { s.legacy.reset(); }), false},
        {"no upgraded route", status([](auto& s) { s.upgraded.reset(); }), false},
        {"no upgrade command", status([](auto& s) { s.upgradeCommand.reset(); }), false},
        {"routes on different relays",
         status([](auto& s) { s.legacy->endpoint = legacyRelay("https://other.example/base"); }),
         false},
        {"legacy slot holding an upgraded route",
         status([](auto& s) { s.legacy->endpoint = upgradedRelay(); }), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreRelayRetirementReview::fromStatus(row.status).has_value(), row.built)
            << row.name;
}

TEST(RelayRetirementTest, ReviewsCompareRoutesNotTheirFlags) {
    // Dereferenced without a check because the unchanged status() is the accepted first row of the
    // test above.
    const auto review = *CoreRelayRetirementReview::fromStatus(status());
    EXPECT_EQ(review, *CoreRelayRetirementReview::fromStatus(status([](auto& s) {
                  s.legacy->ready = true;
                  s.upgraded->copyDetected = true;
              })));
    // The same key goes into the derived route and into the endpoint, so the two agree. URL and
    // key match those of upgradedRelay(), which leaves the epoch, 6 instead of 5, and the route
    // derived from it as the difference.
    auto key = hostKey();
    const CoreRelayEndpoint otherEpoch("https://relay.example/base",
                                       CoreRelayEgress::routeV2(key, 6), 6, key);
    EXPECT_NE(review, *CoreRelayRetirementReview::fromStatus(
                          status([&](auto& s) { s.upgraded->endpoint = otherEpoch; })));
}

TEST(RelayRetirementTest, WireIsWrittenInItsKeyOrderWithLowerCaseBytes) {
    const auto wire = CoreRelayRetirementReview::fromStatus(status())->wire();
    // Stops the test here when there is no wire, since the comparison below dereferences it.
    ASSERT_TRUE(wire.has_value());
    // A key of 32 bytes of 0x66 is 64 hexadecimal digits, all of them 6.
    const std::string key = std::string(64, '6');
    const std::string route = coreHexString(upgradedRelay().route());
    // Compares the written text, not parsed values, because key order is part of what is tested
    // and parsed objects would hide a change in it. The text also fixes the escaped slashes and
    // the upper-case command ID.
    EXPECT_EQ(json::write(wire->toJSON()),
              R"({"host":"11111111111111111111111111111111","url":"https:\/\/relay.example\/base",)"
              R"("host_public_key":")" +
                  key +
                  R"(","legacy_route":"00000000000000000000000000000000",)"
                  R"("replacement_route":")" +
                  route + R"(","replacement_epoch":5,"replacement_auth_public_key":")" + key +
                  R"(","upgrade_command":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
}

// The fields are set directly on a finished review, so fromStatus() never sees the change and
// wire() has to find it. The lengths 31 and 33 stand on either side of the 32 bytes a key needs.
TEST(RelayRetirementTest, AReviewBreakingAWireRuleHasNoWire) {
    const auto review = *CoreRelayRetirementReview::fromStatus(status());
    struct Row {
        const char* name;
        std::function<void(CoreRelayRetirementReview&)> change;
    };
    const std::vector<Row> rows = {
        {"31-byte key", [](auto& r) { r.hostPublicKey = Bytes(31, 0x66); }},
        {"33-byte key", [](auto& r) { r.hostPublicKey = Bytes(33, 0x66); }},
        {"replacement without epoch", [](auto& r) { r.replacement = legacyRelay(); }},
        {"legacy of version 2", [](auto& r) { r.legacy = upgradedRelay(); }},
        {"different URLs", [](auto& r) { r.legacy = legacyRelay("https://other.example/base"); }},
    };
    for (const auto& row : rows) {
        // A fresh copy for each row keeps one row's change from reaching the next.
        auto changed = review;
        row.change(changed);
        EXPECT_FALSE(changed.wire().has_value()) << row.name;
    }
}

TEST(RelayRetirementTest, TheStoredReviewReadsBackEqualAndIsCheckedOnlyByItsWire) {
    const auto review = *CoreRelayRetirementReview::fromStatus(status());
    const auto stored = review.toJSON();
    const auto& o = stored.as_object();
    // The stored form writes the key as Base64 under a camel-case name, where the wire uses
    // hexadecimal under "host_public_key".
    EXPECT_EQ(o.at("hostPublicKey"), boost::json::value(json::base64Encode(hostKey())));
    EXPECT_EQ(o.at("host"), hostID().toJSON());
    EXPECT_EQ(o.at("upgradeCommand"), boost::json::value(reference().string()));
    EXPECT_EQ(o.at("replacement"), upgradedRelay().toJSON());
    // Goes through text and back instead of handing over the value, so writing and parsing are
    // covered too.
    const auto back = CoreRelayRetirementReview::fromJSON(json::parse(json::write(stored)));
    EXPECT_EQ(back, review);
    EXPECT_EQ(back.wire(), review.wire());

    // A replacement that is no self-certifying route reads back and fails only as a wire.
    auto legacyReplacement = stored;
    legacyReplacement.as_object()["replacement"] = legacyRelay().toJSON();
    EXPECT_FALSE(CoreRelayRetirementReview::fromJSON(legacyReplacement).wire().has_value());

    // None of the five keys has a default: removing any one must be reported as a missing key, not
    // read as an empty value.
    for (const char* key : {"host", "hostPublicKey", "legacy", "replacement", "upgradeCommand"}) {
        auto missing = stored;
        missing.as_object().erase(key);
        try {
            CoreRelayRetirementReview::fromJSON(missing);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << key;
        } catch (const json::JsonError& e) {
            EXPECT_EQ(e.errorCase(), json::JsonErrorCase::missingKey) << key;
        }
    }
}

} // namespace
} // namespace pelko
