/*
 * Checks two C calls: one decides whether a preview access record admits a browser key, target,
 * pair of flags and time, and the other verifies a JSON generation description against such a
 * record and a host key. Both groups start from the same valid record and change one thing at a
 * time, so a status can be traced to its cause. Access checks go through a helper that derives the
 * matching target from the record, which keeps the two in step unless a test overrides the session
 * or key. Generation tests build their JSON from a trust record, encode it, and run it through a
 * helper that fills the outputs with marker bytes first. The fill bytes tie the pieces together:
 * the host in the access record has to equal the one in the trust record.
 */
#include "native/testing/trust_record_builder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/preview.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::TrustRecordBuilder;

// Gives each identifier its own fill byte, so a check that compared two wrong fields would fail.
// The zero initialiser leaves the ipv6 and reserved fields at 0, and the 300 second lifetime lies
// well inside the accepted 60 to 900.
pelko_preview_access validAccess() {
    pelko_preview_access a{};
    std::memset(a.host, 0x11, 16); // the trust record builder's host
    std::memset(a.session, 0x12, 16);
    std::memset(a.incarnation, 0x13, 16);
    std::memset(a.id, 0x14, 16);
    std::memset(a.browser_key, 0x15, 32);
    a.issued_at = 1'700'000'000;
    a.expires_at = a.issued_at + 300;
    a.port = 3000;
    return a;
}

// Copies the three identifiers from the record under test, so a record whose host or incarnation
// was changed still agrees with its target.
pelko_target targetOf(const pelko_preview_access& a) {
    pelko_target t{};
    std::memcpy(t.host, a.host, 16);
    std::memcpy(t.session, a.session, 16);
    std::memcpy(t.incarnation, a.incarnation, 16);
    return t;
}

// The default arguments describe a call that succeeds: 0x15 and 0x12 are the fill bytes of the
// browser key and session in validAccess, and both flags are 1. Overriding one argument introduces
// exactly one fault.
pelko_status check(const pelko_preview_access& a, uint64_t now, uint8_t key_byte = 0x15,
                   uint8_t session_byte = 0x12, uint32_t first = 1, uint32_t second = 1) {
    uint8_t key[32];
    std::memset(key, key_byte, 32);
    pelko_target target = targetOf(a);
    // Has to come after targetOf, which would otherwise overwrite the chosen session with the
    // record's own.
    std::memset(target.session, session_byte, 16);
    return pelko_preview_access_check(&a, key, now, &target, first, second);
}

// Fixes both edges of two ranges. A lifetime may be 60 to 900 seconds inclusive, and anything
// outside makes the record itself invalid. The time is accepted from the issue second up to, but
// not including, the expiry second: with a lifetime of 300, offset 299 passes and offset 300 is
// expired.
TEST(PreviewAccess, ValidityWindowAndLifetime) {
    struct Row {
        const char* name;
        uint64_t lifetime;
        uint64_t now_after_issue;
        pelko_status status;
    };
    const Row rows[] = {
        {"59 s", 59, 0, PELKO_BAD_ARGUMENT},
        {"60 s", 60, 0, PELKO_OK},
        {"900 s", 900, 0, PELKO_OK},
        {"901 s", 901, 0, PELKO_BAD_ARGUMENT},
        {"last second", 300, 299, PELKO_OK},
        {"at expiry", 300, 300, PELKO_EXPIRED},
        {"long after", 300, 10'000, PELKO_EXPIRED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pelko_preview_access a = validAccess();
        a.expires_at = a.issued_at + row.lifetime;
        EXPECT_EQ(check(a, a.issued_at + row.now_after_issue), row.status);
    }
    const pelko_preview_access a = validAccess();
    // A time before issue gives the same status as a time after expiry, so callers can't tell the
    // two apart.
    EXPECT_EQ(check(a, a.issued_at - 1), PELKO_EXPIRED);
}

// Combines faults to pin down which one is reported. A wrong key hides a wrong target, a wrong
// target hides a cleared flag, and a cleared flag hides an expired time. Reordering the checks in
// the implementation would change the statuses seen here.
TEST(PreviewAccess, KeyBeforeTargetBeforeFlagsBeforeTime) {
    const pelko_preview_access a = validAccess();
    const uint64_t late = a.expires_at + 5;
    EXPECT_EQ(check(a, a.issued_at, 0x16), PELKO_UNAVAILABLE);
    // Key, session and time are all wrong here, yet the answer is the one for the key alone.
    EXPECT_EQ(check(a, late, 0x16, 0x77), PELKO_UNAVAILABLE);
    EXPECT_EQ(check(a, a.issued_at, 0x15, 0x77), PELKO_WRONG_TARGET);
    EXPECT_EQ(check(a, late, 0x15, 0x77, 0, 1), PELKO_WRONG_TARGET);
    // The record has expired too, but the cleared second flag is reported instead of
    // PELKO_EXPIRED.
    EXPECT_EQ(check(a, late, 0x15, 0x12, 1, 0), PELKO_UNAVAILABLE);
    EXPECT_EQ(check(a, a.issued_at, 0x15, 0x12, 0, 1), PELKO_UNAVAILABLE);
    // The flags take 0 or 1. A 2 is a bad argument, not another form of unavailable.
    EXPECT_EQ(check(a, a.issued_at, 0x15, 0x12, 2, 1), PELKO_BAD_ARGUMENT);
    // The reserved field follows the same pattern as a flag: 1 is a valid value that makes the
    // preview unavailable, while 2 makes the record invalid.
    pelko_preview_access reserved = a;
    reserved.reserved = 1;
    EXPECT_EQ(check(reserved, a.issued_at), PELKO_UNAVAILABLE);
    reserved.reserved = 2;
    EXPECT_EQ(check(reserved, a.issued_at), PELKO_BAD_ARGUMENT);
}

// Each change breaks one rule of the record. The rows with a zero session or zero key also
// disagree with the target or key that check passes, so their status shows that the record is
// validated before it is compared.
TEST(PreviewAccess, InvalidRecords) {
    using Change = void (*)(pelko_preview_access&);
    const Change changes[] = {
        [](pelko_preview_access& a) { std::memset(a.host, 0, 16); },
        [](pelko_preview_access& a) { std::memset(a.session, 0, 16); },
        [](pelko_preview_access& a) { std::memset(a.incarnation, 0, 16); },
        [](pelko_preview_access& a) { std::memset(a.id, 0, 16); },
        [](pelko_preview_access& a) { std::memset(a.browser_key, 0, 32); },
        [](pelko_preview_access& a) { a.issued_at = 0, a.expires_at = 300; },
        [](pelko_preview_access& a) { a.expires_at = a.issued_at; },
        [](pelko_preview_access& a) { a.port = 0; },
        [](pelko_preview_access& a) { a.ipv6 = 2; },
    };
    for (const Change change : changes) {
        pelko_preview_access a = validAccess();
        change(a);
        // Checking at the issue time keeps expiry out of the picture. In the row issued at 0, for
        // example, the time is 0 and the lifetime 300, so the zero issue time is the one thing
        // wrong.
        EXPECT_EQ(check(a, a.issued_at), PELKO_BAD_ARGUMENT);
    }
    pelko_preview_access a = validAccess();
    a.ipv6 = 1;
    EXPECT_EQ(check(a, a.issued_at), PELKO_OK);
    uint8_t key[32];
    const pelko_target target = targetOf(a);
    // One pointer is null in each of these calls. The time of 1 lies long before issue, so
    // PELKO_BAD_ARGUMENT rather than PELKO_EXPIRED shows that pointers are checked first.
    EXPECT_EQ(pelko_preview_access_check(nullptr, key, 1, &target, 1, 1), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_preview_access_check(&a, nullptr, 1, &target, 1, 1), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_preview_access_check(&a, key, 1, nullptr, 1, 1), PELKO_BAD_ARGUMENT);
}

// Encodes without padding, so the length modulo 4 is 0, 2 or 3. Empty input gives an empty string.
std::string base64url(const std::vector<uint8_t>& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    // Adding 2 to the index, rather than subtracting 2 from the size, avoids unsigned wraparound
    // when there are fewer than three bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Joins three bytes into 24 bits and cuts them into four groups of six, highest first.
        // Bytes 1, 2, 3 give 0x010203, then indexes 0, 16, 8, 3 and the text AQID.
        const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += alphabet[v >> s & 63];
    }
    // One byte left over fills two characters, with the last four bits zero. 0xff gives indexes 63
    // and 48, which is "_w".
    if (bytes.size() - i == 1) {
        out += alphabet[bytes[i] >> 2];
        out += alphabet[(bytes[i] & 3) << 4];
    } else if (bytes.size() - i == 2) {
        // Two bytes left over fill three characters, with the last two bits zero. 0xff 0xff gives
        // indexes 63, 63 and 60, which is "__8".
        const uint32_t v = bytes[i] << 8 | bytes[i + 1];
        out += alphabet[v >> 10];
        out += alphabet[v >> 4 & 63];
        out += alphabet[(v & 15) << 2];
    }
    return out;
}

// Writes lower case, high half first, so 0x4f becomes "4f". The verifier refuses upper-case
// digests and identifiers, so the digit table matters.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A generation description's parts, each replaceable by a test.
struct Description {
    // Has to stay the first member. Members are initialised in declaration order, and context,
    // digest and id are computed from the record.
    TrustRecordBuilder record;
    std::string version = "1";
    // Computed once, at construction. A test that changes the record afterwards must rebuild this
    // and the digest itself, or they still describe the old record.
    std::string context = base64url(record.build());
    std::string digest = hex(record.digest());
    // Raw JSON with its own quotes, like id, so that a test can put in another type. The context
    // and digest hold bare text and get their quotes in json().
    std::string device = "\"local\"";
    std::string kind = "2";
    std::string id = "\"" + hex(std::vector<uint8_t>(16, record.candidateId)) + "\"";
    std::string serial = "1";
    // Extra members need their own leading comma, because json() appends them directly after the
    // last member of the trust object or the top object.
    std::string extra_trust;
    std::string extra_top;

    // Joins the parts without escaping or checking them, which is what lets a row produce a float
    // version, a repeated key or a quoted serial.
    std::string json() const {
        return R"({"trust":{"version":)" + version + R"(,"context":")" + context +
               R"(","digest":")" + digest + "\"" + extra_trust + R"(},"creator":{"device":)" +
               device + R"(,"generation":{"kind":)" + kind + R"(,"id":)" + id + R"(,"serial":)" +
               serial + "}}" + extra_top + "}";
    }
};

struct Verified {
    pelko_status status;
    uint8_t id[16];
    uint32_t serial;
};

// The defaults form an accepted call: 0x66 is the host key byte that goes with the builder's
// record, and 16384 is the largest scratch size allowed.
Verified verify(const std::string& json, uint8_t host_key_byte = 0x66,
                const pelko_preview_access& access = validAccess(), size_t scratch_size = 16384) {
    std::vector<uint8_t> scratch(scratch_size);
    uint8_t host_key[32];
    std::memset(host_key, host_key_byte, 32);
    Verified v{};
    // Markers in both outputs reveal a refused call that wrote to them. A zero would be less
    // telling, since it could be mistaken for a cleared output.
    std::memset(v.id, 0xee, 16);
    v.serial = 0xeeeeeeee;
    v.status = pelko_preview_generation_verify(reinterpret_cast<const uint8_t*>(json.data()),
                                               static_cast<ptrdiff_t>(json.size()), scratch.data(),
                                               scratch.size(), &access, host_key, v.id, &v.serial);
    return v;
}

TEST(PreviewGeneration, VerifiesTheReviewedGeneration) {
    const Description d;
    const Verified v = verify(d.json());
    ASSERT_EQ(v.status, PELKO_OK);
    EXPECT_EQ(v.serial, 1u);
    EXPECT_EQ(std::vector<uint8_t>(v.id, v.id + 16), std::vector<uint8_t>(16, 0x44));
    // A device may be 64 lower-case hex digits instead of "local". One nonzero digit is enough;
    // the table of refusals has the same length with all zeros.
    Description device = d;
    device.device = "\"" + std::string(63, '0') + "1\"";
    EXPECT_EQ(verify(device.json()).status, PELKO_OK);
}

// Starts from a description that verifies and damages one part per row. The status is the same
// throughout, so the caller doesn't learn which part was refused.
TEST(PreviewGeneration, RefusesEveryFaultAndLeavesTheOutputs) {
    using Change = void (*)(Description&);
    struct Row {
        const char* name;
        Change change;
    };
    const Row rows[] = {
        {"stray padding bits",
         [](Description& d) { d.context.back() = d.context.back() == 'A' ? 'B' : 'A'; }},
        {"context one character short", [](Description& d) { d.context.pop_back(); }},
        {"context padded", [](Description& d) { d.context.back() = '='; }},
        {"record of another host",
         [](Description& d) {
             // Context and digest are both rebuilt, so they agree with each other. What remains
             // wrong is that host 0x99 differs from the 0x11 in the access record.
             d.record.host = 0x99;
             d.context = base64url(d.record.build());
             d.digest = hex(d.record.digest());
         }},
        {"record that does not decode",
         [](Description& d) {
             d.record.formatVersion = 2;
             d.context = base64url(d.record.build());
         }},
        {"upper-case digest",
         [](Description& d) {
             // The digest keeps its value and changes only in case, so this row fails if digests
             // are compared without regard to case.
             for (char& c : d.digest)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }},
        {"another digest", [](Description& d) { d.digest[0] = d.digest[0] == '0' ? '1' : '0'; }},
        {"version 2", [](Description& d) { d.version = "2"; }},
        {"kind 1", [](Description& d) { d.kind = "1"; }},
        {"another serial", [](Description& d) { d.serial = "2"; }},
        {"serial as text", [](Description& d) { d.serial = "\"1\""; }},
        {"serial with a sign", [](Description& d) { d.serial = "-1"; }},
        {"serial past 32 bits", [](Description& d) { d.serial = "4294967297"; }},
        {"another id", [](Description& d) { d.id = "\"" + std::string(32, '5') + "\""; }},
        {"upper-case id", [](Description& d) { d.id = "\"" + std::string(32, 'A') + "\""; }},
        {"device of zeros", [](Description& d) { d.device = "\"" + std::string(64, '0') + "\""; }},
        {"device in upper case",
         [](Description& d) { d.device = "\"" + std::string(64, 'A') + "\""; }},
        {"device Local", [](Description& d) { d.device = "\"Local\""; }},
        {"extra key in trust", [](Description& d) { d.extra_trust = R"(,"x":1)"; }},
        {"repeated key in trust", [](Description& d) { d.extra_trust = R"(,"version":1)"; }},
        {"extra key at the top", [](Description& d) { d.extra_top = R"(,"grant":{})"; }},
        {"version as a float", [](Description& d) { d.version = "1.0"; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new description for each row keeps one change from leaking into the next.
        Description d;
        row.change(d);
        const Verified v = verify(d.json());
        EXPECT_EQ(v.status, PELKO_BAD_ARGUMENT);
        EXPECT_EQ(v.serial, 0xeeeeeeeeu);
        EXPECT_EQ(std::vector<uint8_t>(v.id, v.id + 16), std::vector<uint8_t>(16, 0xee));
    }
    const Description d;
    EXPECT_EQ(verify(d.json(), 0x67).status, PELKO_BAD_ARGUMENT); // another host key
    // The access record is validated here as well: a lifetime of 30 seconds is below the minimum
    // of 60.
    pelko_preview_access invalid = validAccess();
    invalid.expires_at = invalid.issued_at + 30;
    EXPECT_EQ(verify(d.json(), 0x66, invalid).status, PELKO_BAD_ARGUMENT);
    // A scratch too small to hold the work is reported as a bad argument, whereas one above the
    // maximum is over the limit.
    EXPECT_EQ(verify(d.json(), 0x66, validAccess(), 64).status, PELKO_BAD_ARGUMENT);
}

TEST(PreviewGeneration, LimitsComeBeforeParsing) {
    // 2,049 bytes of anything give 6, 2,048 bytes of broken JSON give 1.
    EXPECT_EQ(verify(std::string(2049, '{')).status, PELKO_OVER_LIMIT);
    EXPECT_EQ(verify(std::string(2048, '{')).status, PELKO_BAD_ARGUMENT);
    const Description d;
    std::string padded = d.json();
    // Spaces go in after the opening brace, where JSON allows them, and bring the text to exactly
    // 2,048 bytes. The description has to be shorter than that, or the unsigned subtraction would
    // wrap.
    padded.insert(1, std::string(2048 - padded.size(), ' '));
    EXPECT_EQ(verify(padded).status, PELKO_OK);
    padded.insert(1, " ");
    EXPECT_EQ(verify(padded).status, PELKO_OVER_LIMIT);
    EXPECT_EQ(verify(d.json(), 0x66, validAccess(), 16385).status, PELKO_OVER_LIMIT);

    const std::string json = d.json();
    // The remaining cases need null or overlapping pointers, which verify() can't pass, so they
    // call the interface directly.
    std::vector<uint8_t> buffer(16384);
    const pelko_preview_access access = validAccess();
    uint8_t key[32], id[16];
    std::memset(key, 0x66, 32);
    uint32_t serial = 0;
    const auto* text = reinterpret_cast<const uint8_t*>(json.data());
    const auto length = static_cast<ptrdiff_t>(json.size());
    EXPECT_EQ(pelko_preview_generation_verify(text, length, buffer.data(), buffer.size(), &access,
                                              key, nullptr, &serial),
              PELKO_BAD_ARGUMENT);
    // The id output lies inside the scratch, where working data and result would overwrite each
    // other.
    EXPECT_EQ(pelko_preview_generation_verify(text, length, buffer.data(), buffer.size(), &access,
                                              key, buffer.data() + 100, &serial),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_preview_generation_verify(nullptr, 1, buffer.data(), buffer.size(), &access,
                                              key, id, &serial),
              PELKO_BAD_ARGUMENT);
}

} // namespace
