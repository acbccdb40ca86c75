/*
 * Tests how device and invite records are decoded and turned into checked values. JSON goes
 * through the wire type first, where key and type errors arise; a wire is then measured against a
 * host identity to give a status or a listed entry, or nothing when it does not fit. Shared
 * constants and two wire builders supply a fitting record, and a row changes what it is about
 * through a callback, so a refusal can be traced to that change.
 */
#include "core-client/devices/device_entry.h"
#include "core-client/devices/device_status.h"
#include "core-client/devices/device_wire.h"
#include "core-client/devices/invite_entry.h"
#include "core-client/devices/owner_trust_selector.h"
#include "core-client/devices/trust_status.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/testing/error_case.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/sync_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/json/testing/json_round_trip.h"
#include "core/trust/testing/trust_status_json.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using json::JsonErrorCase;
using test_support::errorCaseOf;
using test_support::expectJsonRefusal;
using test_support::jsonRoundTrip;
using State = CoreDeviceStatus::State;

const std::string kHost = "00112233445566778899aabbccddeeff";
// 64 digits, so 32 bytes: 31 times 0xaa and a final 0x0b. The different last byte lets a
// comparison notice a key that was cut short or reversed.
const std::string kKey = std::string(62, 'a') + "0b";
// Upper-case with hyphens, the form the status tests accept. The same length of digits without
// hyphens is refused there.
const std::string kCommand = "0E5D1E7A-9C3B-4F2D-8A61-5B7C9D0E1F23";

CoreIdentity host() {
    return CoreIdentity::fromHex(kHost);
}
Bytes key() {
    return *coreDataFromHex(kKey);
}

// Host and device fit by default, so state and permission decide unless `change` says otherwise.
// `change` runs last and can therefore overwrite any field set here.
CoreDeviceWire wire(State state, std::optional<CoreDevicePermission> permission,
                    const std::function<void(CoreDeviceWire&)>& change = {}) {
    CoreDeviceWire w;
    w.host = kHost;
    w.device = kKey;
    w.state = state;
    w.permission = permission;
    if (change)
        change(w);
    return w;
}

// A wire that reads well but does not fit gives an empty optional, not an exception. The
// permission rule depends on the state: `notFound` must come without one, while `pending` and
// `revoked` are refused when it is missing. Hosts are matched by value, so upper-case digits still
// name the same host.
TEST(DeviceStatusTest, AWireGivesAStatusOnlyWhenHostKeyPermissionAndCommandFit) {
    using P = CoreDevicePermission;
    struct Row {
        const char* name;
        CoreDeviceWire wire;
        // Left empty, any well-formed device key is accepted; when set, the wire's key must equal
        // it. The refused `Bytes(32, 0x0b)` has the right length and the same last byte as
        // `key()`, so neither of those alone is enough for a match.
        std::optional<Bytes> expectedDevice;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"not found without a permission", wire(State::notFound, std::nullopt), {}, true},
        {"not found with a permission", wire(State::notFound, P::view), {}, false},
        {"pending without a permission", wire(State::pending, std::nullopt), {}, false},
        {"pending with a permission", wire(State::pending, P::view), {}, true},
        {"revoked without a permission", wire(State::revoked, std::nullopt), {}, false},
        {"upper-case host",
         wire(State::approved, P::control,
              [](auto& w) { w.host = "00112233445566778899AABBCCDDEEFF"; }),
         {},
         true},
        {"another host",
         wire(State::approved, P::control, [](auto& w) { w.host = std::string(32, 'f'); }),
         {},
         false},
        {"62-digit device",
         wire(State::approved, P::control, [](auto& w) { w.device = std::string(62, 'a'); }),
         {},
         false},
        {"66-digit device",
         wire(State::approved, P::control, [](auto& w) { w.device = std::string(66, 'a'); }),
         {},
         false},
        {"device not hexadecimal",
         wire(State::approved, P::control, [](auto& w) { w.device = std::string(64, 'g'); }),
         {},
         false},
        {"expected device", wire(State::approved, P::control), key(), true},
        {"another device than expected", wire(State::approved, P::control), Bytes(32, 0x0b), false},
        {"canonical command id",
         wire(State::pending, P::view, [](auto& w) { w.enrollmentCommandID = kCommand; }),
         {},
         true},
        {"command id without hyphens",
         wire(State::pending, P::view,
              [](auto& w) { w.enrollmentCommandID = std::string(32, 'a'); }),
         {},
         false},
    };
    for (const auto& row : rows) {
        const auto status = CoreDeviceStatus::fromWire(row.wire, host(), row.expectedDevice);
        EXPECT_EQ(status.has_value(), row.accepted) << row.name;
        // Refused rows have no status to look into. Accepted ones, the upper-case host included,
        // must all yield the same parsed host and key.
        if (status) {
            EXPECT_EQ(status->hostID, host()) << row.name;
            EXPECT_EQ(status->publicKey, key()) << row.name;
            EXPECT_EQ(status->permission, row.wire.permission) << row.name;
        }
    }
}

// Covers the two fields that are passed through rather than judged by state, then the one kind of
// bad wire that throws. A well-formed host that is merely different gives no status, as the table
// above shows; text that cannot be an identity raises `invalidTarget`.
TEST(DeviceStatusTest, CommandIdAndTrustCarryOverAndAHostThatIsNoIdentityIsAnInvalidTarget) {
    const auto trust = CoreTrustStatus::fromJSON(test_support::trustStatusJSON({}));
    const auto status = CoreDeviceStatus::fromWire(wire(State::pending, CoreDevicePermission::view,
                                                        [&](auto& w) {
                                                            w.enrollmentCommandID = kCommand;
                                                            w.trust = trust;
                                                        }),
                                                   host());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->enrollmentCommandID, Uuid::parse(kCommand));
    EXPECT_EQ(status->trust, trust);
    EXPECT_FALSE(CoreDeviceStatus::fromWire(wire(State::notFound, std::nullopt), host())
                     ->enrollmentCommandID.has_value());

    // An identity takes 32 digits, so 30 and 34 lie one byte below and one byte above the right
    // length, and "h" is no hexadecimal digit at all.
    for (const std::string& text : {std::string(30, 'a'), std::string(34, 'a'), std::string("h")}) {
        EXPECT_EQ(errorCaseOf<CoreSyncError>([&] {
                      CoreDeviceStatus::fromWire(
                          wire(State::notFound, std::nullopt, [&](auto& w) { w.host = text; }),
                          host());
                  }),
                  CoreSyncErrorCase::invalidTarget)
            << text;
    }
}

// Decoding at this level does not check content: "h", "d" and "c" pass as host, device and command
// id, and a negative creation time is kept. The unknown kind "television" must survive as text,
// because it is only mapped to `other` later.
TEST(DeviceWireTest, WritesWhatItReadsInKeyOrder) {
    const std::string full =
        R"({"host":"h","device":"d","state":"approved","permission":"control","name":"Phone",)"
        R"("ceiling":"control","enrollment_command_id":"c","created_at":-5,)"
        R"("trust":)" +
        json::write(test_support::trustStatusJSON({})) +
        R"(,"kind":"television","last_seen":1700000000})";
    test_support::expectJsonRoundTrips({
        {"every key", jsonRoundTrip<CoreDeviceWire>, full},
        {"required keys", jsonRoundTrip<CoreDeviceWire>,
         R"({"host":"h","device":"d","state":"not_found"})"},
    });
    // A null permission counts as absent and its key is left out on writing. The text therefore
    // changes on the way through, which is why this case stands outside the round-trip table.
    EXPECT_EQ(jsonRoundTrip<CoreDeviceWire>(
                  R"({"host":"h","device":"d","state":"revoked","permission":null})"),
              R"({"host":"h","device":"d","state":"revoked"})");
}

// Each refusal must name both the error and the key at fault. An unknown state or permission is
// `invalidValue`, an array in place of the trust object is `wrongType`, and the fraction 1.5 for a
// whole number of seconds is `outOfRange`.
TEST(DeviceWireTest, RefusesMissingRequiredKeysAndUnknownStatesOrPermissions) {
    struct Row {
        const char* text;
        JsonErrorCase error;
        const char* path;
    };
    const std::vector<Row> rows = {
        {R"({"device":"d","state":"pending"})", JsonErrorCase::missingKey, "host"},
        {R"({"host":"h","state":"pending"})", JsonErrorCase::missingKey, "device"},
        {R"({"host":"h","device":"d"})", JsonErrorCase::missingKey, "state"},
        {R"({"host":"h","device":"d","state":"lost"})", JsonErrorCase::invalidValue, "state"},
        {R"({"host":"h","device":"d","state":"pending","permission":"admin"})",
         JsonErrorCase::invalidValue, "permission"},
        {R"({"host":"h","device":"d","state":"pending","ceiling":"all"})",
         JsonErrorCase::invalidValue, "ceiling"},
        {R"({"host":"h","device":"d","state":"pending","trust":[]})", JsonErrorCase::wrongType,
         "trust"},
        {R"({"host":"h","device":"d","state":"pending","created_at":1.5})",
         JsonErrorCase::outOfRange, "created_at"},
    };
    for (const auto& row : rows)
        expectJsonRefusal<CoreDeviceWire>(row.text, row.error, row.path);

    // A trust status that breaks one of its rules fails the whole entry.
    auto trust = test_support::trustStatusJSON({}, "Retired");
    const auto entry =
        R"({"host":"h","device":"d","state":"pending","trust":)" + json::write(trust) + "}";
    // The capital letter in "Retired" is the only fault. It surfaces as a `LocalCoreError` and not
    // as a JSON error, since the text has the right type and only its value breaks a rule.
    EXPECT_EQ(errorCaseOf<LocalCoreError>([&] { CoreDeviceWire::fromJSON(json::parse(entry)); }),
              LocalCoreError::Case::wrongResponse);
}

// Matching is exact, so "iPhone" is not "iphone". Absent and unknown texts share `other`, which
// means adding a kind changes the result for a text that used to fall there.
TEST(DeviceKindTest, KnownTextsAreTheirKindAndAnythingElseIsOther) {
    using K = CoreDeviceKind;
    const std::vector<std::pair<std::optional<std::string>, K>> rows = {
        {"iphone", K::iphone},    {"ipad", K::ipad},    {"watch", K::watch},
        {"mac", K::mac},          {"linux", K::linux},  {"other", K::other},
        {"television", K::other}, {"iPhone", K::other}, {std::nullopt, K::other},
    };
    for (const auto& [raw, kind] : rows) {
        EXPECT_EQ(deviceKind(raw), kind) << raw.value_or("absent");
        // Only the specific kinds map back to one text. `other` stands for several inputs,
        // "television" among them, so the raw text cannot be recovered from it.
        if (raw && kind != K::other) {
            EXPECT_EQ(rawValue(kind), *raw);
        }
    }
}

// The caller passes `now`, which keeps the result independent of the clock. `expires` is `now`
// plus `expires_in_ms` in seconds: 90000 gives 90.0. The host's own `expires_at` of -1 is kept as
// read and plays no part in that sum, so a host clock that disagrees does not move the expiry.
TEST(InviteEntryTest, ExpiryCountsFromTheMomentOfDecoding) {
    const json::Date now{800'000'000.0};
    const auto entry = CoreInviteEntry::fromJSON(
        json::parse(R"({"invite_id":"AB12","permission":"view","expires_at":-1,)"
                    R"("expires_in_ms":90000,"consumed":false,"revoked":true})"),
        "", now);
    EXPECT_EQ(entry.id, "AB12");
    EXPECT_EQ(entry.permission, CoreDevicePermission::view);
    EXPECT_EQ(entry.expiresAt, -1);
    EXPECT_EQ(entry.expires.secondsSinceReference, now.secondsSinceReference + 90.0);
    EXPECT_FALSE(entry.consumed);
    EXPECT_TRUE(entry.revoked);
    // 1500 ms must become 1.5 seconds; a whole-number division would give 1. Both sums are exact
    // in a double, so plain equality is enough.
    EXPECT_EQ(CoreInviteEntry::fromJSON(
                  json::parse(R"({"invite_id":"x","permission":"control","expires_at":0,)"
                              R"("expires_in_ms":1500,"consumed":true,"revoked":false})"),
                  "", now)
                  .expires.secondsSinceReference,
              now.secondsSinceReference + 1.5);
}

// The object is rebuilt complete for each key and loses just that one, so the reported path can
// only come from the missing key. A new required key needs a place in both lists.
TEST(InviteEntryTest, EveryKeyIsRequired) {
    const std::string keys[] = {"invite_id",     "permission", "expires_at",
                                "expires_in_ms", "consumed",   "revoked"};
    for (const auto& missing : keys) {
        boost::json::object o = {{"invite_id", "x"},   {"permission", "view"}, {"expires_at", 1},
                                 {"expires_in_ms", 1}, {"consumed", false},    {"revoked", false}};
        o.erase(missing);
        expectJsonRefusal<CoreInviteEntry>(json::write(o), JsonErrorCase::missingKey, missing);
    }
    expectJsonRefusal<CoreInviteEntry>(
        R"({"invite_id":"x","permission":"owner","expires_at":1,"expires_in_ms":1,)"
        R"("consumed":false,"revoked":false})",
        JsonErrorCase::invalidValue, "permission");
}

// An approved device with the fields a list entry needs; kind, last-seen time and trust stay
// unset. As in `wire`, the callback runs after the defaults, so it can also reset them.
CoreDeviceWire listed(const std::function<void(CoreDeviceWire&)>& change = {}) {
    CoreDeviceWire w;
    w.host = kHost;
    w.device = kKey;
    w.state = State::approved;
    w.permission = CoreDevicePermission::view;
    w.name = "Phone";
    w.ceiling = CoreDevicePermission::control;
    w.createdAt = 1'700'000'000;
    if (change)
        change(w);
    return w;
}

// Name, ceiling and creation time are optional in the wire but required for a list entry. The last
// row keeps all three and drops the permission, showing that an entry is also refused when its
// status does not fit.
TEST(DeviceEntryTest, AListedDeviceNeedsNameCeilingAndCreationTime) {
    struct Row {
        const char* name;
        CoreDeviceWire wire;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"complete", listed(), true},
        {"without name", listed([](auto& w) { w.name.reset(); }), false},
        {"without ceiling", listed([](auto& w) { w.ceiling.reset(); }), false},
        {"without creation time", listed([](auto& w) { w.createdAt.reset(); }), false},
        {"status that does not fit", listed([](auto& w) { w.permission.reset(); }), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreDeviceEntry::fromWire(row.wire, host()).has_value(), row.accepted)
            << row.name;
}

// The comparison goes through `unixSeconds()` because a date stores seconds from a reference of
// its own; comparing the stored number with the wire's would mix two starting points. `id()` gives
// back the key as the wire's hexadecimal text.
TEST(DeviceEntryTest, TimesAreUnixSecondsAndAnUnknownKindIsOther) {
    const auto entry = *CoreDeviceEntry::fromWire(listed([](auto& w) {
                                                      w.kind = "television";
                                                      w.lastSeen = 1'700'000'100;
                                                  }),
                                                  host());
    EXPECT_EQ(entry.createdAt.unixSeconds(), 1'700'000'000.0);
    EXPECT_EQ(entry.lastSeen->unixSeconds(), 1'700'000'100.0);
    EXPECT_EQ(entry.kind, CoreDeviceKind::other);
    EXPECT_EQ(entry.permissionCeiling, CoreDevicePermission::control);
    EXPECT_EQ(entry.id(), kKey);
    EXPECT_EQ(CoreDeviceEntry::fromWire(listed([](auto& w) { w.kind = "watch"; }), host())->kind,
              CoreDeviceKind::watch);
    // A device without `last_seen` is still a complete entry; its time stays empty rather than
    // becoming zero.
    EXPECT_FALSE(CoreDeviceEntry::fromWire(listed(), host())->lastSeen.has_value());
}

// The serial is the largest 32-bit unsigned value, which would come out as -1 if it passed through
// a signed 32-bit integer.
TEST(OwnerTrustSelectorTest, WritesIdThenSerial) {
    EXPECT_EQ(json::write(CoreOwnerTrustSelector{kHost, 4'294'967'295u}.toJSON()),
              R"({"id":")" + kHost + R"(","serial":4294967295})");
}

} // namespace
} // namespace pelko
