/*
 * Tests how device replies from a host become a device's status, the device in use and the full
 * device inventory. The builders produce valid JSON objects that a test row alters in one place;
 * body encodes the object and decodes it as a LocalCoreResponse, so the functions get input in its
 * real form. They receive the expected host, and where it matters the device key, and refuse a
 * reply about another. Expected results are compared as short words produced by outcome.
 */
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/error.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_writer.h"
#include "core/trust/testing/trust_status_json.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using State = CoreDeviceStatus::State;

const std::string kDeviceRepliesHost = "00112233445566778899aabbccddeeff";
// The key has 64 digits, that is 32 bytes: 31 of 0xaa and a last one of 0x0b. The uneven ending
// sets it apart from the keys of one repeated byte used below.
const std::string kKey = std::string(62, 'a') + "0b";

CoreIdentity host() {
    return CoreIdentity::fromHex(kDeviceRepliesHost);
}
Bytes key() {
    return *coreDataFromHex(kKey);
}

// Two trust objects with different grant revisions are unequal, which is how a test gets a
// conflicting pair.
boost::json::object trust(std::uint64_t grantRevision = 1) {
    return test_support::trustStatusJSON(test_support::TrustRecordBuilder{}, "published",
                                         test_support::Authenticated::candidate, grantRevision);
}

boost::json::object deviceRecord(boost::json::object more = {}) {
    boost::json::object o = {{"host", kDeviceRepliesHost},
                             {"device", kKey},
                             {"state", "approved"},
                             {"permission", "view"}};
    // Assignment replaces a key that is already there, so a caller can override the host, device
    // or state as well as add new keys.
    for (auto& [k, v] : more)
        o[k] = v;
    return o;
}
boost::json::object listedDevice(boost::json::object more = {}) {
    // Here emplace leaves an existing key alone, so a value given by the caller wins over these
    // defaults. The result then passes through deviceRecord, where the same values replace the
    // basic ones.
    more.emplace("name", "Phone");
    more.emplace("ceiling", "control");
    more.emplace("created_at", 1'700'000'000);
    return deviceRecord(std::move(more));
}

// The raw bytes are kept next to the decoded reply because deviceInventoryOfReply takes both.
struct Body {
    Bytes bytes;
    LocalCoreResponse reply;
};
Body body(boost::json::object fields) {
    fields["ok"] = true;
    Body b{toBytes(json::write(fields)), {}};
    b.reply = LocalCoreResponse::decode(b.bytes);
    return b;
}

// "ok", a LocalCoreError's case name, or the error's domain.
std::string outcome(const std::function<void()>& step) {
    // The LocalCoreError handler comes first so that such an error is reported by its case name
    // even if it would also match the broader Error handler. Other exception types are not caught
    // and fail the test.
    try {
        step();
    } catch (const LocalCoreError& e) {
        return std::string(rawValue(e.kind()));
    } catch (const Error& e) {
        return std::string(e.domain());
    }
    return "ok";
}

// Trust may stand in the device record, in the reply around it, or in both. One copy is enough,
// two equal copies count as one, and two that differ make the reply a wrongResponse, since neither
// can be preferred.
TEST(DeviceReplyTest, ADeviceRecordIsJoinedWithTheReplysTrust) {
    struct Row {
        const char* name;
        std::optional<boost::json::object> recordTrust;
        std::optional<boost::json::object> replyTrust;
        std::string expected;
        std::optional<boost::json::object> kept;
    };
    const std::vector<Row> rows = {
        {"neither", {}, {}, "ok", {}},
        {"only the record's", trust(), {}, "ok", trust()},
        {"only the reply's", {}, trust(), "ok", trust()},
        {"both equal", trust(), trust(), "ok", trust()},
        {"both differing", trust(1), trust(2), "wrongResponse", {}},
    };
    for (const auto& row : rows) {
        boost::json::object record = deviceRecord();
        if (row.recordTrust)
            record["trust"] = *row.recordTrust;
        boost::json::object fields = {{"device_status", record}};
        if (row.replyTrust)
            fields["trust"] = *row.replyTrust;
        const Body b = body(fields);
        std::optional<CoreDeviceStatus> status;
        // The assignment happens inside the step, so after an exception status stays empty and the
        // checks below are skipped for that row.
        EXPECT_EQ(outcome([&] { status = deviceStatusOfReply(b.reply, host(), key()); }),
                  row.expected)
            << row.name;
        if (status) {
            EXPECT_EQ(status->state, State::approved) << row.name;
            EXPECT_EQ(status->trust.has_value(), row.kept.has_value()) << row.name;
            if (row.kept) {
                // The expected trust is sent through a reply of its own, so that two decoded
                // values are compared and not a decoded one with JSON.
                EXPECT_EQ(*status->trust, body({{"trust", *row.kept}}).reply.trust) << row.name;
            }
        }
    }
    // A reply without a device_status is refused even when the caller names no device key.
    EXPECT_EQ(outcome([&] { deviceStatusOfReply(body({}).reply, host()); }), "wrongResponse");
    // The record is valid but belongs to kKey, while the caller asked about a key of 32 bytes of
    // 0x0c.
    EXPECT_EQ(outcome([&] {
                  deviceStatusOfReply(body({{"device_status", deviceRecord()}}).reply, host(),
                                      Bytes(32, 0x0c));
              }),
              "wrongResponse");
}

// The same status is read here from keys at the top level of the reply. The host, device and state
// are needed in each case; a permission is needed for "pending" but not for "not_found", where
// there is no device to hold one. A host text that is no identity gives a CoreSyncError, not a
// wrongResponse.
TEST(DeviceReplyTest, TopLevelFieldsNeedHostDeviceAndAKnownState) {
    const std::string command = "0E5D1E7A-9C3B-4F2D-8A61-5B7C9D0E1F23";
    struct Row {
        const char* name;
        boost::json::object fields;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"complete",
         {{"host", kDeviceRepliesHost},
          {"device", kKey},
          {"state", "pending"},
          {"permission", "control"},
          {"enrollment_command_id", command},
          {"trust", trust()}},
         "ok"},
        {"not found",
         {{"host", kDeviceRepliesHost}, {"device", kKey}, {"state", "not_found"}},
         "ok"},
        {"without host", {{"device", kKey}, {"state", "not_found"}}, "wrongResponse"},
        {"without device", {{"host", kDeviceRepliesHost}, {"state", "not_found"}}, "wrongResponse"},
        {"without state", {{"host", kDeviceRepliesHost}, {"device", kKey}}, "wrongResponse"},
        {"unknown state",
         {{"host", kDeviceRepliesHost}, {"device", kKey}, {"state", "lost"}},
         "wrongResponse"},
        {"pending without permission",
         {{"host", kDeviceRepliesHost}, {"device", kKey}, {"state", "pending"}},
         "wrongResponse"},
        {"host that is no identity",
         {{"host", "h"}, {"device", kKey}, {"state", "not_found"}},
         "CoreSyncError"},
    };
    for (const auto& row : rows) {
        const Body b = body(row.fields);
        std::optional<CoreDeviceStatus> status;
        EXPECT_EQ(outcome([&] { status = deviceStatusOfFields(b.reply, host(), key()); }),
                  row.expected)
            << row.name;
        // Only the "complete" row has a trust key, so the permission and command id are compared
        // for that row alone.
        if (status && row.fields.contains("trust")) {
            EXPECT_EQ(status->permission, CoreDevicePermission::control);
            EXPECT_EQ(status->enrollmentCommandID, Uuid::parse(command));
            EXPECT_EQ(status->trust, b.reply.trust);
        }
    }
}

// The value is either the exact word "host" or a key of 64 hexadecimal digits. Digits may be in
// capitals, but "HOST" is refused because it is neither. The row with 62 digits is valid
// hexadecimal for 31 bytes, which shows that the length is checked as well as the digits.
TEST(DeviceReplyTest, UsingNowIsTheHostOrOneDeviceKey) {
    struct Row {
        const char* name;
        boost::json::value value; // null: absent
        std::string expected;
        std::optional<CoreDeviceUsingNow> usingNow;
    };
    const std::vector<Row> rows = {
        {"absent", nullptr, "ok", std::nullopt},
        {"host", "host", "ok", CoreDeviceUsingNow::host()},
        {"a device", boost::json::value(kKey), "ok", CoreDeviceUsingNow::device(key())},
        {"upper-case device", boost::json::value(std::string(64, 'A')), "ok",
         CoreDeviceUsingNow::device(Bytes(32, 0xaa))},
        {"host in capitals", "HOST", "wrongResponse", {}},
        {"empty", "", "wrongResponse", {}},
        {"63 digits", boost::json::value(std::string(63, 'a')), "wrongResponse", {}},
        {"62 digits", boost::json::value(std::string(62, 'a')), "wrongResponse", {}},
        {"a number", 7, "pelko.json", {}},
    };
    for (const auto& row : rows) {
        boost::json::object fields = {{"ok", true}};
        // A null in the row means the key is left out. A null that is really sent is tested
        // separately after the loop.
        if (!row.value.is_null())
            fields["using_now"] = row.value;
        std::optional<CoreDeviceUsingNow> usingNow;
        EXPECT_EQ(outcome([&] { usingNow = decodeUsingNow(toBytes(json::write(fields))); }),
                  row.expected)
            << row.name;
        // In the failing rows usingNow was never assigned, so there is nothing to compare.
        if (row.expected == "ok") {
            EXPECT_EQ(usingNow, row.usingNow) << row.name;
        }
    }
    // A null value reads as absent, and the body needs no "ok" key for this decoder.
    EXPECT_FALSE(decodeUsingNow(toBytes(R"({"using_now":null})")).has_value());
    // The body must be an object; an array is valid JSON but fails with the JSON layer's error.
    EXPECT_EQ(outcome([] { decodeUsingNow(toBytes("[]")); }), "pelko.json");
    EXPECT_NE(CoreDeviceUsingNow::host(), CoreDeviceUsingNow::device(key()));
    EXPECT_NE(CoreDeviceUsingNow::device(key()), CoreDeviceUsingNow::device(Bytes(32, 0xaa)));
}

boost::json::object invite() {
    return {{"invite_id", "ab12"},   {"permission", "view"}, {"expires_at", 5},
            {"expires_in_ms", 1000}, {"consumed", false},    {"revoked", false}};
}

TEST(DeviceInventoryTest, AListKeepsTheHostsOrderAndEmptyListsAreAnEmptyInventory) {
    // Both lists are present but empty, which is a complete reply. Leaving one out is an error, as
    // the next test shows.
    const Body empty = body({{"devices", boost::json::array{}}, {"invites", boost::json::array{}}});
    const auto none = deviceInventoryOfReply(empty.reply, empty.bytes, host());
    EXPECT_TRUE(none.devices.empty());
    EXPECT_TRUE(none.invitations.empty());
    EXPECT_FALSE(none.thisDevice.has_value());
    EXPECT_FALSE(none.usingNow.has_value());

    const std::string second = std::string(64, 'c');
    // The devices differ in key and kind. The unknown kind "television" becomes "other" and does
    // not fail the inventory, so a newer kind of device can still be listed.
    const Body full = body(
        {{"devices", boost::json::array{listedDevice({{"kind", "television"}}),
                                        listedDevice({{"device", second}, {"kind", "watch"}})}},
         {"invites", boost::json::array{invite()}},
         {"using_now", "host"}});
    const auto inventory = deviceInventoryOfReply(full.reply, full.bytes, host());
    // Stops the test when the size is wrong, before the entries are read by index.
    ASSERT_EQ(inventory.devices.size(), 2u);
    EXPECT_EQ(inventory.devices[0].id(), kKey);
    EXPECT_EQ(inventory.devices[0].kind, CoreDeviceKind::other);
    EXPECT_EQ(inventory.devices[1].id(), second);
    EXPECT_EQ(inventory.devices[1].kind, CoreDeviceKind::watch);
    ASSERT_EQ(inventory.invitations.size(), 1u);
    EXPECT_EQ(inventory.invitations[0].id, "ab12");
    EXPECT_EQ(inventory.usingNow, CoreDeviceUsingNow::host());
}

// An inventory is given whole or not at all: one bad device fails it even beside good ones. The
// kind of error still depends on the fault: a missing part or another host's device gives
// wrongResponse, a malformed identity CoreSyncError, and a value of the wrong JSON type the JSON
// layer's error.
TEST(DeviceInventoryTest, AnyMissingPartOrBadDeviceFailsTheWholeInventory) {
    struct Row {
        const char* name;
        boost::json::object fields;
        bool hostKnown;
        std::string expected;
    };
    const boost::json::array devices{listedDevice()};
    const boost::json::array invites{invite()};
    const std::vector<Row> rows = {
        {"complete", {{"devices", devices}, {"invites", invites}}, true, "ok"},
        {"host unknown", {{"devices", devices}, {"invites", invites}}, false, "wrongResponse"},
        {"without invites", {{"devices", devices}}, true, "wrongResponse"},
        {"without devices", {{"invites", invites}}, true, "wrongResponse"},
        {"a device without name",
         {{"devices", boost::json::array{listedDevice(),
                                         deviceRecord({{"ceiling", "view"}, {"created_at", 1}})}},
          {"invites", invites}},
         true,
         "wrongResponse"},
        {"a device of another host",
         {{"devices", boost::json::array{listedDevice({{"host", std::string(32, 'f')}})}},
          {"invites", invites}},
         true,
         "wrongResponse"},
        {"a host that is no identity",
         {{"devices", boost::json::array{listedDevice({{"host", "h"}})}}, {"invites", invites}},
         true,
         "CoreSyncError"},
        {"a viewer that is no text",
         {{"devices", devices}, {"invites", invites}, {"viewer", 3}},
         true,
         "pelko.json"},
        {"a bad using_now",
         {{"devices", devices}, {"invites", invites}, {"using_now", ""}},
         true,
         "wrongResponse"},
    };
    for (const auto& row : rows) {
        const Body b = body(row.fields);
        // The expected host is optional, and an unknown one is refused even though the reply is
        // complete, because there is nothing to compare the devices' host with.
        const std::optional<CoreIdentity> expected =
            row.hostKnown ? std::optional(host()) : std::nullopt;
        EXPECT_EQ(outcome([&] { deviceInventoryOfReply(b.reply, b.bytes, expected); }),
                  row.expected)
            << row.name;
    }
}

// The viewer is read more loosely than using_now: hexadecimal text of whole bytes is accepted at
// any length tested, and bad text gives no device instead of an error.
TEST(DeviceInventoryTest, TheViewerIsAnyHexadecimalTextAndIgnoredWhenAsked) {
    struct Row {
        const char* name;
        std::string viewer;
        std::optional<Bytes> thisDevice;
    };
    // Empty text decodes to an empty byte string, which is a value and not the same as nullopt.
    // Three digits do not make whole bytes, so "abc" gives nullopt.
    const std::vector<Row> rows = {
        {"a device key", kKey, key()},
        {"two bytes", "0aff", Bytes{0x0a, 0xff}},
        {"empty", "", Bytes{}},
        {"odd length", "abc", std::nullopt},
        {"not hexadecimal", "zz", std::nullopt},
    };
    for (const auto& row : rows) {
        const Body b = body({{"devices", boost::json::array{}},
                             {"invites", boost::json::array{}},
                             {"viewer", row.viewer}});
        EXPECT_EQ(deviceInventoryOfReply(b.reply, b.bytes, host()).thisDevice, row.thisDevice)
            << row.name;
        // With reading set to ignored, even a valid viewer key leaves thisDevice unset.
        EXPECT_FALSE(deviceInventoryOfReply(b.reply, b.bytes, host(), CoreViewerReading::ignored)
                         .thisDevice.has_value())
            << row.name;
    }
    const Body b = body({{"devices", boost::json::array{}},
                         {"invites", boost::json::array{}},
                         {"viewer", kKey},
                         {"using_now", kKey}});
    // The same reply is passed without its raw body. The using_now value is then absent although
    // the reply was built with one, so it is read from the bytes and not from the decoded reply.
    const auto bodiless =
        deviceInventoryOfReply(b.reply, std::nullopt, host(), CoreViewerReading::ignored);
    EXPECT_FALSE(bodiless.thisDevice.has_value());
    EXPECT_FALSE(bodiless.usingNow.has_value());
    // With the body supplied the value is found again, and ignoring the viewer has no effect on
    // it.
    EXPECT_EQ(deviceInventoryOfReply(b.reply, b.bytes, host(), CoreViewerReading::ignored).usingNow,
              CoreDeviceUsingNow::device(key()));
}

} // namespace
} // namespace pelko
