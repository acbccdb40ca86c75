/*
 * Builds invitations as JSON or as links, changes one or a few members, and checks the status and
 * record that pelko_invitation_parse gives back. Most tests are tables of rows: runRows copies a
 * base builder, applies the row's change and sends the text through readInvitation, which supplies
 * a fixed time and scratch memory. Version 1 carries its members at the top level, while version 3
 * adds a trust record and its digest, which have to agree with the rest. The later tests cover
 * which fault wins, how much scratch is needed, and that a refused call leaves the output alone.
 */
#include "native/testing/invitation_builder.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/invitation.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::InvitationBuilder;
using Bytes = pelko::test_support::TrustRecordBuilder::Bytes;

// Lies before the builder's default expiry of 2000000000, so an unchanged invitation is still
// valid. The expiry rows are written relative to this value.
constexpr int64_t kNow = 1900000000;

// The texts in out point into scratch memory that readInvitation reuses, so they hold only until
// its next call.
struct InvitationRead {
    pelko_status status;
    pelko_invitation out;
};

// Reads with the scratch the invitation record gives: 4 x the input + 64 KiB.
InvitationRead readInvitation(const std::string& input, int64_t now = kNow,
                              std::size_t scratch_size = SIZE_MAX) {
    // SIZE_MAX stands for the default size, because 0 is a real size that the scratch test passes.
    // An input of 1,000 bytes gets 69,536 bytes.
    if (scratch_size == SIZE_MAX)
        scratch_size = 4 * input.size() + 65536;
    // Copies of exactly the given sizes, so a read or write past either end is caught.
    static std::vector<std::uint8_t> text;
    // Static, because the texts in the returned record point in here and must outlive the call.
    // The next call overwrites them.
    static std::vector<std::uint8_t> scratch;
    text.assign(input.begin(), input.end());
    scratch.assign(scratch_size, 0);
    InvitationRead read{};
    read.status = pelko_invitation_parse({text.data(), static_cast<ptrdiff_t>(text.size())}, now,
                                         scratch.data(), scratch.size(), &read.out);
    return read;
}

// Makes a copy, so the result no longer depends on the scratch. The length is needed, as the text
// is not taken to end in a zero.
std::string textOf(const pelko_native_bytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data),
                       static_cast<std::size_t>(bytes.length));
}

TEST(Invitation, ReadsEveryFieldOfBothVersions) {
    const InvitationBuilder v1;
    // The JSON and the link carry the same invitation, so one set of expectations has to hold for
    // both.
    for (const std::string& input : {v1.json(), v1.link()}) {
        const InvitationRead read = readInvitation(input);
        ASSERT_EQ(read.status, PELKO_OK) << input;
        const pelko_invitation& out = read.out;
        EXPECT_EQ(out.version, 1u);
        EXPECT_EQ(out.permission, PELKO_INVITATION_CONTROL);
        EXPECT_EQ(out.host[15], 0x11);
        EXPECT_EQ(out.host_public_key[0], 0x66);
        EXPECT_EQ(out.invite_id[0], 0x77);
        EXPECT_EQ(out.psk[31], 0x88);
        EXPECT_EQ(out.expires_at, 2000000000);
        EXPECT_EQ(out.has_direct, 1u);
        EXPECT_EQ(out.direct_port, 7443u);
        EXPECT_EQ(textOf(out.direct_address), "office.local");
        EXPECT_EQ(out.has_relay, 1u);
        EXPECT_EQ(out.relay_version, 2u);
        EXPECT_EQ(out.relay_epoch, 5u);
        // The route is compared as 16 raw bytes, the same form in which the builder's route()
        // returns it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.relay_route), 16), v1.route());
        EXPECT_EQ(out.relay_auth_public_key[0], 0x99);
        EXPECT_EQ(textOf(out.relay_url), "wss://relay.example/v2");
        EXPECT_EQ(out.has_name, 1u);
        EXPECT_EQ(textOf(out.name), "Office");
        EXPECT_EQ(out.has_trust, 0u);
        EXPECT_EQ(out.trust_context.length, 0);
    }
    const InvitationBuilder v3 = InvitationBuilder::version3();
    for (const std::string& input : {v3.json(), v3.link()}) {
        const InvitationRead read = readInvitation(input);
        ASSERT_EQ(read.status, PELKO_OK) << input;
        EXPECT_EQ(read.out.version, 3u);
        EXPECT_EQ(read.out.has_trust, 1u);
        // Built again from the same fields, so the decoded context can be compared byte for byte
        // with the record the invitation was made from.
        const Bytes record = v3.record.build();
        ASSERT_EQ(read.out.trust_context.length, 160);
        EXPECT_EQ(Bytes(read.out.trust_context.data, read.out.trust_context.data + 160), record);
        EXPECT_EQ(Bytes(read.out.trust_digest, read.out.trust_digest + 32), v3.record.digest());
    }
}

TEST(Invitation, AbsentPartsAreZero) {
    InvitationBuilder b;
    // Absence takes two forms here: direct is present as null, while the name is left out. Both
    // have to give a zero flag and zero fields, so a caller that skips the flag sees empty texts
    // and port 0.
    b.direct = "null";
    b.hasRelay = false;
    b.name.reset();
    const InvitationRead read = readInvitation(b.json());
    ASSERT_EQ(read.status, PELKO_OK);
    EXPECT_EQ(read.out.has_direct, 0u);
    EXPECT_EQ(read.out.direct_port, 0u);
    EXPECT_EQ(read.out.direct_address.length, 0);
    EXPECT_EQ(read.out.has_relay, 0u);
    EXPECT_EQ(read.out.relay_version, 0u);
    EXPECT_EQ(read.out.relay_url.length, 0);
    EXPECT_EQ(read.out.has_name, 0u);
    EXPECT_EQ(read.out.name.length, 0);
    for (std::uint8_t byte : read.out.relay_route)
        EXPECT_EQ(byte, 0);
}

using Change = std::function<void(InvitationBuilder&)>;

// The builder's fields hold raw JSON text, so a change writes a string with its own quotes and
// absence as null, while resetting an optional field drops the key.
struct Row {
    const char* name;
    Change change;
    pelko_status status;
    bool link = false; // read the link rather than the JSON
};

// Each row starts from its own copy of base, so changes do not add up and rows can be moved or
// removed freely.
void runRows(const InvitationBuilder& base, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InvitationBuilder b = base;
        row.change(b);
        const InvitationRead read = readInvitation(row.link ? b.link() : b.json());
        EXPECT_EQ(read.status, row.status) << b.json();
    }
}

// Expiry is exclusive: an invitation that expires at kNow is already expired, and one second later
// is valid. A negative time is a valid number and counts as expired, whereas a fraction is
// malformed. The row on unknown keys works because the name is pasted in as raw text, which lets a
// second key follow it.
TEST(Invitation, VersionOneFields) {
    const std::string upper_host = "\"" + std::string(32, 'A') + "\"";
    runRows(
        InvitationBuilder{},
        {
            {"valid", [](InvitationBuilder&) {}, PELKO_OK},
            {"view", [](InvitationBuilder& b) { b.permission = "\"view\""; }, PELKO_OK},
            {"View", [](InvitationBuilder& b) { b.permission = "\"View\""; }, PELKO_MALFORMED},
            {"permission missing", [](InvitationBuilder& b) { b.permission.reset(); },
             PELKO_MALFORMED},
            {"upper-case hexadecimal",
             [](InvitationBuilder& b) {
                 // Hexadecimal members of an invitation may be in upper case, unlike the text that
                 // pelko_identifier_parse takes.
                 b.host = "\"" + std::string(32, 'A') + "\"";
                 b.hostPublicKey = "\"" + std::string(64, 'F') + "\"";
                 b.inviteId = "\"" + std::string(32, 'E') + "\"";
                 b.psk = "\"" + std::string(64, 'D') + "\"";
                 b.relayAuthPublicKey = "\"" + std::string(64, 'C') + "\"";
             },
             PELKO_OK},
            {"host 30 digits",
             [](InvitationBuilder& b) { b.host = "\"" + std::string(30, 'a') + "\""; },
             PELKO_MALFORMED},
            {"psk a number", [](InvitationBuilder& b) { b.psk = "5"; }, PELKO_MALFORMED},
            {"all-zero invite id",
             [](InvitationBuilder& b) { b.inviteId = "\"" + std::string(32, '0') + "\""; },
             PELKO_MALFORMED},
            {"expires_at a fraction", [](InvitationBuilder& b) { b.expiresAt = "2000000000.5"; },
             PELKO_MALFORMED},
            {"expires_at equal to now",
             [](InvitationBuilder& b) { b.expiresAt = std::to_string(kNow); }, PELKO_EXPIRED},
            {"expires_at one second later",
             [](InvitationBuilder& b) { b.expiresAt = std::to_string(kNow + 1); }, PELKO_OK},
            {"expires_at negative", [](InvitationBuilder& b) { b.expiresAt = "-5"; },
             PELKO_EXPIRED},
            {"version missing", [](InvitationBuilder& b) { b.version.reset(); }, PELKO_MALFORMED},
            {"version a string", [](InvitationBuilder& b) { b.version = "\"1\""; },
             PELKO_MALFORMED},
            {"version 2", [](InvitationBuilder& b) { b.version = "2"; }, PELKO_MALFORMED},
            {"direct null", [](InvitationBuilder& b) { b.direct = "null"; }, PELKO_OK},
            {"direct port 0",
             [](InvitationBuilder& b) {
                 // Port 0 fits the 16 bits of a port but is refused, so the accepted range does
                 // not start at zero.
                 b.direct = R"({"version":1,"port":0,"address":"office.local"})";
             },
             PELKO_MALFORMED},
            {"direct port 65535",
             [](InvitationBuilder& b) {
                 // The greatest value 16 bits can hold is accepted; the next row goes one beyond
                 // it, where a narrowing cast would turn 65536 into 0.
                 b.direct = R"({"version":1,"port":65535,"address":"office.local"})";
             },
             PELKO_OK},
            {"direct port 65536",
             [](InvitationBuilder& b) {
                 b.direct = R"({"version":1,"port":65536,"address":"office.local"})";
             },
             PELKO_MALFORMED},
            {"direct address of 253 bytes",
             [](InvitationBuilder& b) {
                 // 253 bytes is the longest address accepted, and the row after it adds one more.
                 b.direct = R"({"version":1,"port":1,"address":")" + std::string(253, 'a') + "\"}";
             },
             PELKO_OK},
            {"direct address of 254 bytes",
             [](InvitationBuilder& b) {
                 b.direct = R"({"version":1,"port":1,"address":")" + std::string(254, 'a') + "\"}";
             },
             PELKO_MALFORMED},
            {"direct empty address",
             [](InvitationBuilder& b) { b.direct = R"({"version":1,"port":1,"address":""})"; },
             PELKO_MALFORMED},
            {"direct version 2",
             [](InvitationBuilder& b) { b.direct = R"({"version":2,"port":1,"address":"a"})"; },
             PELKO_MALFORMED},
            {"direct an array", [](InvitationBuilder& b) { b.direct = "[]"; }, PELKO_MALFORMED},
            {"name empty", [](InvitationBuilder& b) { b.name = "\"\""; }, PELKO_MALFORMED},
            {"name null", [](InvitationBuilder& b) { b.name = "null"; }, PELKO_OK},
            {"name with a zero-width space",
             [](InvitationBuilder& b) { b.name = "\"Office\\u200b\""; }, PELKO_MALFORMED},
            {"name a number", [](InvitationBuilder& b) { b.name = "5"; }, PELKO_MALFORMED},
            {"unknown keys ignored",
             [](InvitationBuilder& b) { b.name = R"("Office","colour":"blue")"; }, PELKO_OK},
        });
}

// A version 2 route has to match the relay's epoch and key, and the builder works it out from them
// unless relayRoute is set. A version 1 relay has no such tie and must not carry an epoch. Version
// 3 is answered with PELKO_UNSUPPORTED_VERSION, but only when the url is there.
TEST(Invitation, RelayEndpoints) {
    runRows(InvitationBuilder{},
            {
                {"version 2", [](InvitationBuilder&) {}, PELKO_OK},
                {"version 2 route not matching",
                 [](InvitationBuilder& b) { b.relayRoute = "\"" + std::string(32, 'a') + "\""; },
                 PELKO_MALFORMED},
                {"version 2 route of another epoch",
                 [](InvitationBuilder& b) {
                     // The route has to be taken before the epoch changes. It then belongs to the
                     // old epoch, 5, while the invitation says 6; in the other order the two would
                     // match.
                     b.relayRoute = "\"" + InvitationBuilder::hex(b.route()) + "\"";
                     b.relayEpoch = "6";
                 },
                 PELKO_MALFORMED},
                {"version 2 epoch 4294967295",
                 [](InvitationBuilder& b) { b.relayEpoch = "4294967295"; }, PELKO_OK},
                {"version 2 epoch 4294967296",
                 [](InvitationBuilder& b) { b.relayEpoch = "4294967296"; }, PELKO_MALFORMED},
                {"version 2 without a key",
                 [](InvitationBuilder& b) {
                     // Written out while the key is still set, so that the missing key is the only
                     // fault in this row.
                     b.relayRoute = "\"" + InvitationBuilder::hex(b.route()) + "\"";
                     b.relayAuthPublicKey.reset();
                 },
                 PELKO_MALFORMED},
                {"version 1",
                 [](InvitationBuilder& b) {
                     b.relayVersion = "1";
                     b.relayEpoch.reset();
                     b.relayAuthPublicKey.reset();
                 },
                 PELKO_OK},
                {"version 1 with epoch null",
                 [](InvitationBuilder& b) {
                     // Null counts as absent, so a version 1 relay may name epoch and key this
                     // way. The arbitrary route passes, as there is no key to check it against.
                     b.relayVersion = "1";
                     b.relayEpoch = "null";
                     b.relayAuthPublicKey = "null";
                     b.relayRoute = "\"" + std::string(32, 'b') + "\"";
                 },
                 PELKO_OK},
                {"version 1 with epoch 5",
                 [](InvitationBuilder& b) {
                     // The key goes but the builder's default epoch of 5 stays, and that alone
                     // makes a version 1 relay malformed.
                     b.relayVersion = "1";
                     b.relayAuthPublicKey.reset();
                 },
                 PELKO_MALFORMED},
                {"version 3", [](InvitationBuilder& b) { b.relayVersion = "3"; },
                 PELKO_UNSUPPORTED_VERSION},
                {"version 3 of an expired invitation",
                 [](InvitationBuilder& b) {
                     // Both faults are present, and the unsupported relay version is reported
                     // ahead of the expiry.
                     b.relayVersion = "3";
                     b.expiresAt = "1";
                 },
                 PELKO_UNSUPPORTED_VERSION},
                {"version 3 without a url",
                 [](InvitationBuilder& b) {
                     // The missing url is reported ahead of the unsupported version, so a relay
                     // must be complete before its version is judged.
                     b.relayVersion = "3";
                     b.relayUrl.reset();
                 },
                 PELKO_MALFORMED},
                {"url of 1800 bytes",
                 [](InvitationBuilder& b) { b.relayUrl = "\"" + std::string(1800, 'u') + "\""; },
                 PELKO_OK},
                {"url of 1801 bytes",
                 [](InvitationBuilder& b) { b.relayUrl = "\"" + std::string(1801, 'u') + "\""; },
                 PELKO_MALFORMED},
                {"relay null", [](InvitationBuilder& b) { b.relay = "null"; }, PELKO_OK},
            });
}

// Version 3 keeps the secret out of the top level, and its relay, if there is one, must not be
// version 1. The trust record has to be 160 bytes, match its digest, and name the same host and
// key as the invitation.
TEST(Invitation, VersionThree) {
    runRows(
        InvitationBuilder::version3(),
        {
            {"valid", [](InvitationBuilder&) {}, PELKO_OK},
            {"valid link", [](InvitationBuilder&) {}, PELKO_OK, true},
            {"top-level psk",
             [](InvitationBuilder& b) {
                 // A top-level psk is refused in version 3 even when it is well formed; the next
                 // row shows that null is accepted there.
                 b.topLevelExtra = R"("psk":")" + std::string(64, 'a') + "\"";
             },
             PELKO_MALFORMED},
            {"top-level psk null", [](InvitationBuilder& b) { b.topLevelExtra = R"("psk":null)"; },
             PELKO_OK},
            {"top-level host null and invite id null",
             [](InvitationBuilder& b) {
                 b.topLevelExtra = R"("host":null,"invite_id":null,"host_public_key":null)";
             },
             PELKO_OK},
            {"version-1 relay",
             [](InvitationBuilder& b) {
                 b.relayVersion = "1";
                 b.relayEpoch.reset();
                 b.relayAuthPublicKey.reset();
             },
             PELKO_MALFORMED},
            {"no relay", [](InvitationBuilder& b) { b.hasRelay = false; }, PELKO_OK},
            {"relay version 3", [](InvitationBuilder& b) { b.relayVersion = "3"; },
             PELKO_UNSUPPORTED_VERSION},
            {"trust missing", [](InvitationBuilder& b) { b.trust = "null"; }, PELKO_MALFORMED},
            {"trust version 2", [](InvitationBuilder& b) { b.trustVersion = "2"; },
             PELKO_MALFORMED},
            {"context with a trailing =",
             [](InvitationBuilder& b) {
                 // The text is correct up to the added sign, so the row shows that padding is
                 // refused and not skipped.
                 const Bytes r = b.record.build();
                 b.trustContext =
                     "\"" + InvitationBuilder::base64url(std::string(r.begin(), r.end())) + "=\"";
             },
             PELKO_MALFORMED},
            {"context with a non-canonical last character",
             [](InvitationBuilder& b) {
                 // 160 bytes are 53 groups of three and one byte over, so the last character
                 // carries two bits of data and four that must be zero. Adding one, for instance A
                 // to B, sets a spare bit: the bytes decoded would be the same, but the spelling
                 // is refused.
                 const Bytes r = b.record.build();
                 std::string text = InvitationBuilder::base64url(std::string(r.begin(), r.end()));
                 text.back() = static_cast<char>(text.back() + 1);
                 b.trustContext = "\"" + text + "\"";
             },
             PELKO_MALFORMED},
            {"context of a record that is not a successor",
             [](InvitationBuilder& b) { b.record.candidateSerial = 2; }, PELKO_MALFORMED},
            {"context of 159 bytes", [](InvitationBuilder& b) { b.record.length = 159; },
             PELKO_MALFORMED},
            {"digest in upper case",
             [](InvitationBuilder& b) {
                 const Bytes bytes = b.record.digest();
                 std::string digest =
                     InvitationBuilder::hex(std::string(bytes.begin(), bytes.end()));
                 // The cast to unsigned char is needed because toupper is undefined for a negative
                 // char. The digest is compared as bytes, so its letter case does not matter.
                 for (char& c : digest)
                     c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 b.trustDigest = "\"" + digest + "\"";
             },
             PELKO_OK},
            {"another digest",
             [](InvitationBuilder& b) { b.trustDigest = "\"" + std::string(64, '0') + "\""; },
             PELKO_MALFORMED},
            {"review of another host", [](InvitationBuilder& b) { b.record.host = 0x12; },
             PELKO_MALFORMED},
            {"review of another key", [](InvitationBuilder& b) { b.record.candidateKey = 0x67; },
             PELKO_MALFORMED},
            {"enrollment missing",
             [](InvitationBuilder& b) {
                 // Keeps the version 1 layout and changes only the number, so the version 3 reader
                 // looks for an enrollment member that is not there.
                 b.layout = 1;
                 b.version = "3";
             },
             PELKO_MALFORMED},
        });
}

TEST(Invitation, LinksAndSizes) {
    const InvitationBuilder v1;
    // Sent below both as a version 1 link and as raw text. The raw text passes, so the link fails
    // only because its version disagrees with the JSON.
    InvitationBuilder says3 = InvitationBuilder::version3();
    std::string padded = v1.json();
    // The spaces go in just before the closing brace, where JSON ignores them. A text of 700 bytes
    // would get 7,492 of them, which brings it to exactly 8,192, the longest size accepted.
    padded.insert(padded.size() - 1, 8192 - padded.size(), ' ');
    ASSERT_EQ(padded.size(), 8192u);
    const struct {
        const char* name;
        std::string input;
        pelko_status status;
    } rows[] = {
        {"a version-1 link whose JSON says 3", says3.link(1), PELKO_MALFORMED},
        {"the same JSON as raw text", says3.json(), PELKO_OK},
        {"a version-3 link whose JSON says 1", v1.link(3), PELKO_MALFORMED},
        {"a link ending in =", v1.link() + "=", PELKO_MALFORMED},
        {"a link with nothing after #", "pelko://enroll/v1#", PELKO_MALFORMED},
        {"a link of another version",
         "pelko://enroll/v2#" + InvitationBuilder::base64url(v1.json()), PELKO_MALFORMED},
        {"a link in the standard alphabet", "pelko://enroll/v1#+/+/", PELKO_MALFORMED},
        {"8,192 bytes", padded, PELKO_OK},
        {"8,193 bytes", padded.substr(0, 8191) + "  }", PELKO_MALFORMED},
        {"empty input", "", PELKO_MALFORMED},
        {"not JSON", "hello", PELKO_MALFORMED},
        {"a JSON array", "[1]", PELKO_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readInvitation(row.input).status, row.status);
    }
}

// Which status a text with several faults gets follows the order of the checks.
TEST(Invitation, StatusPrecedence) {
    // Together the rows fix an order: permission and direct come before the relay version, the
    // relay version before the name, and expiry after the checks of the members. Moving a check in
    // the parser changes the status a caller sees.
    runRows(InvitationBuilder{},
            {
                {"bad permission and relay version 3",
                 [](InvitationBuilder& b) {
                     b.permission = "\"owner\"";
                     b.relayVersion = "3";
                 },
                 PELKO_MALFORMED},
                {"expired with a bad psk",
                 [](InvitationBuilder& b) {
                     // The malformed psk wins, so PELKO_EXPIRED tells the caller that the rest of
                     // the invitation could be read.
                     b.expiresAt = "1";
                     b.psk = "\"xyz\"";
                 },
                 PELKO_MALFORMED},
                {"expired and otherwise valid", [](InvitationBuilder& b) { b.expiresAt = "1"; },
                 PELKO_EXPIRED},
                {"relay version 3 then a bad name",
                 [](InvitationBuilder& b) {
                     b.relayVersion = "3";
                     b.name = "\"\"";
                 },
                 PELKO_UNSUPPORTED_VERSION},
                {"bad direct port then relay version 3",
                 [](InvitationBuilder& b) {
                     // Each fault has its own status, so the result shows that direct is judged
                     // before the relay.
                     b.direct = R"({"version":1,"port":0,"address":"a"})";
                     b.relayVersion = "3";
                 },
                 PELKO_MALFORMED},
            });
    InvitationBuilder v3 = InvitationBuilder::version3();
    v3.relayVersion = "3";
    // This digest would be malformed on its own, so the expected status shows that the relay
    // version was judged first.
    v3.trustDigest = "\"nope\"";
    EXPECT_EQ(readInvitation(v3.json()).status, PELKO_UNSUPPORTED_VERSION)
        << "the payload is read before the trust proof";
}

TEST(Invitation, Scratch) {
    const InvitationBuilder v1;
    // A link has to be decoded into the scratch before it can be parsed, and lack of room for that
    // is reported as such. Plain JSON skips this step, and the same shortage then shows up as
    // PELKO_MALFORMED.
    EXPECT_EQ(readInvitation(v1.link(), kNow, 8).status, PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(readInvitation(v1.json(), kNow, 8).status, PELKO_MALFORMED);
    EXPECT_EQ(readInvitation(v1.json(), kNow, 0).status, PELKO_MALFORMED);

    // The decoded trust record is the last thing taken: one byte short of what a version-3
    // invitation needs is a scratch too small, not a malformed invitation.
    const std::string v3 = InvitationBuilder::version3().json();
    // Finds the smallest sufficient size in two passes: steps of 16 until a read succeeds, then
    // single bytes downward while one byte less still works. The second pass needs few reads,
    // because 16 bytes less has already failed.
    std::size_t needed = 0;
    for (std::size_t size = 0; size < 4 * v3.size() + 65536; size += 16) {
        if (readInvitation(v3, kNow, size).status == PELKO_OK) {
            needed = size;
            break;
        }
    }
    // Must stop the test here: with needed at 0, needed - 1 would wrap to SIZE_MAX, which
    // readInvitation takes as its default size, and the loop below would start from a false
    // success.
    ASSERT_NE(needed, 0u);
    while (readInvitation(v3, kNow, needed - 1).status == PELKO_OK)
        --needed;
    EXPECT_EQ(readInvitation(v3, kNow, needed - 1).status, PELKO_OUTPUT_TOO_SMALL);
}

TEST(Invitation, ArgumentsOverlapsAndUntouchedOutput) {
    const std::string json = InvitationBuilder{}.json();
    // One allocation holds the input, then 70,000 bytes of scratch, then room for a record. This
    // lets the overlap calls below use pointers into the same buffer.
    std::vector<std::uint8_t> buffer(json.size() + 70000 + sizeof(pelko_invitation) + 16);
    std::memcpy(buffer.data(), json.data(), json.size());
    const pelko_native_bytes input{buffer.data(), static_cast<ptrdiff_t>(json.size())};
    std::uint8_t* scratch = buffer.data() + json.size();
    const std::size_t scratch_size = 70000;
    pelko_invitation out;
    // A pattern other than zero, so that clearing the record on failure would be noticed as well
    // as filling it.
    std::memset(&out, 0xab, sizeof out);
    const pelko_invitation untouched = out;

    EXPECT_EQ(pelko_invitation_parse(input, kNow, scratch, scratch_size, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_invitation_parse({nullptr, 5}, kNow, scratch, scratch_size, &out),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_invitation_parse(input, kNow, nullptr, 5, &out), PELKO_BAD_ARGUMENT);
    // One byte back puts the start of the scratch on the last byte of the input, the smallest
    // overlap there is.
    EXPECT_EQ(pelko_invitation_parse(input, kNow, scratch - 1, scratch_size, &out),
              PELKO_BAD_ARGUMENT)
        << "scratch over the input";
    // Starts 64 bytes before the end of the scratch, so the record begins inside it.
    auto* inside_scratch = reinterpret_cast<pelko_invitation*>(scratch + scratch_size - 64);
    EXPECT_EQ(pelko_invitation_parse(input, kNow, scratch, scratch_size, inside_scratch),
              PELKO_BAD_ARGUMENT)
        << "output over the scratch";
    auto* over_input = reinterpret_cast<pelko_invitation*>(buffer.data());
    EXPECT_EQ(pelko_invitation_parse(input, kNow, scratch, scratch_size, over_input),
              PELKO_BAD_ARGUMENT)
        << "output over the input";
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    // The input is unchanged too, so the overlapping calls were refused before anything was
    // written to the shared buffer.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + json.size()), json);

    // A refused invitation leaves the record as it was.
    InvitationBuilder expired;
    expired.expiresAt = "1";
    const std::string text = expired.json();
    // A scratch apart from buffer, so this call leaves alone the input that is parsed again below.
    std::vector<std::uint8_t> own(70000);
    EXPECT_EQ(pelko_invitation_parse({reinterpret_cast<const std::uint8_t*>(text.data()),
                                      static_cast<ptrdiff_t>(text.size())},
                                     kNow, own.data(), own.size(), &out),
              PELKO_EXPIRED);
    // The text was read far enough to find the expiry, yet out still holds the pattern: the record
    // is filled on success only.
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);

    // Texts point into the scratch.
    ASSERT_EQ(pelko_invitation_parse(input, kNow, scratch, scratch_size, &out), PELKO_OK);
    // Both ends of the name are checked, so the whole text lies in the scratch. A caller has to
    // keep the scratch for as long as it uses the record's texts.
    EXPECT_GE(out.name.data, scratch);
    EXPECT_LT(out.name.data + out.name.length, scratch + scratch_size);
}

} // namespace
