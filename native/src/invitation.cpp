// The invitation reader trusts nothing in the text: every field is checked, the order of the
// checks decides which status a text with several faults gets, and nothing is written to the
// caller's record until the whole invitation has passed.
#include "base64_internal.h"
#include "common.h"
#include "identifier_internal.h"
#include "json_input_internal.h"
#include "json_member.h"
#include "trust_review_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <pelko/client_policy.h>
#include <pelko/egress.h>
#include <pelko/invitation.h>

namespace pelko::native {
namespace {

// The layout callers rely on, with natural alignment on a 64-bit machine.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(pelko_invitation, version) == 0);
// Each offset is pinned by itself, so a member that is moved or resized stops the build at its own
// line instead of shifting what callers read.
static_assert(offsetof(pelko_invitation, permission) == 4);
static_assert(offsetof(pelko_invitation, host) == 8);
static_assert(offsetof(pelko_invitation, host_public_key) == 24);
static_assert(offsetof(pelko_invitation, invite_id) == 56);
static_assert(offsetof(pelko_invitation, psk) == 72);
static_assert(offsetof(pelko_invitation, expires_at) == 104);
static_assert(offsetof(pelko_invitation, has_direct) == 112);
static_assert(offsetof(pelko_invitation, direct_port) == 116);
static_assert(offsetof(pelko_invitation, direct_address) == 120);
static_assert(offsetof(pelko_invitation, has_relay) == 136);
static_assert(offsetof(pelko_invitation, relay_version) == 140);
static_assert(offsetof(pelko_invitation, relay_epoch) == 144);
static_assert(offsetof(pelko_invitation, has_name) == 148);
static_assert(offsetof(pelko_invitation, relay_route) == 152);
static_assert(offsetof(pelko_invitation, relay_auth_public_key) == 168);
static_assert(offsetof(pelko_invitation, relay_url) == 200);
static_assert(offsetof(pelko_invitation, name) == 216);
static_assert(offsetof(pelko_invitation, has_trust) == 232);
static_assert(offsetof(pelko_invitation, reserved) == 236);
static_assert(offsetof(pelko_invitation, trust_digest) == 240);
static_assert(offsetof(pelko_invitation, trust_context) == 272);
// The last member starts at 272 and takes 16 bytes, a pointer and a length, so the record ends at
// 288 without tail padding.
static_assert(sizeof(pelko_invitation) == 288);
#endif

// Both link forms share one prefix length, so readInvitation can cut the same number of bytes
// whichever matched. The assertions subtract the terminating null.
constexpr std::size_t kPrefixLength = 18;
constexpr char kLinkPrefixV1[] = "pelko://enroll/v1#";
constexpr char kLinkPrefixV3[] = "pelko://enroll/v3#";
static_assert(sizeof(kLinkPrefixV1) - 1 == kPrefixLength);
static_assert(sizeof(kLinkPrefixV3) - 1 == kPrefixLength);

constexpr std::size_t kAddressLimit = 253;
constexpr std::size_t kUrlLimit = 1800;
// Text without padding turns 214 characters into 53 * 3 + 1 = 160 bytes, the longest record that
// readTrust takes. The same number sizes its buffer for encoding again.
constexpr std::size_t kContextTextLimit = 214;

// A failure that ends the read: an error kind, or a status decided on the spot.
struct Failure {
    std::uint32_t kind = 0;
    // A status other than PELKO_OK overrides `kind` in statusOf. With both fields at their
    // defaults the read succeeded, which is what an empty `{}` returns.
    pelko_status status = PELKO_OK;
};

// A view, not a copy: the memory must outlive the record that holds it. Empty text is given as a
// null pointer with length zero.
pelko_native_bytes bytesOf(const std::uint8_t* data, std::size_t length) {
    return {length == 0 ? nullptr : data, static_cast<ptrdiff_t>(length)};
}

// A required string member of exactly 2 * `count` hexadecimal digits of either case.
std::uint32_t hexMember(const pelko_json_value* object, const char* name, std::uint8_t* out,
                        std::size_t count) {
    const std::uint8_t* text = nullptr;
    std::size_t length = 0;
    if (const std::uint32_t error = jsonStringMember(object, name, &text, &length); error != 0)
        return error;
    return hexDecodeFixed(text, length, out, count) ? 0 : PELKO_ERROR_INVALID_VALUE;
}

// A required string member of `min` to `max` bytes.
std::uint32_t textMember(const pelko_json_value* object, const char* name, std::size_t min,
                         std::size_t max, pelko_native_bytes* out) {
    const std::uint8_t* text = nullptr;
    std::size_t length = 0;
    if (const std::uint32_t error = jsonStringMember(object, name, &text, &length); error != 0)
        return error;
    // Both bounds are inclusive and count bytes, not characters.
    if (length < min || length > max)
        return PELKO_ERROR_INVALID_VALUE;
    *out = bytesOf(text, length);
    return 0;
}

// A required integer member from `min` to `max`.
std::uint32_t rangeMember(const pelko_json_value* object, const char* name, std::int64_t min,
                          std::int64_t max, std::int64_t* out) {
    std::int64_t value = 0;
    if (const std::uint32_t error = jsonIntegerMember(object, name, &value); error != 0)
        return error;
    // `out` is written only for a value within the bounds, both of which are allowed.
    if (value < min || value > max)
        return PELKO_ERROR_INVALID_VALUE;
    *out = value;
    return 0;
}

// The first 16 bytes of SHA-256 over the label, the version byte 2, the epoch big-endian and
// the authentication key: a version-2 route names exactly one key at one epoch.

std::uint32_t readDirect(const pelko_json_value* direct, pelko_invitation& out) {
    // The caller passes only a member that exists, so `direct` is not null here. Fields of `out`
    // may be set before a later check fails, so a failed read must be discarded whole.
    if (direct->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    std::int64_t version = 0;
    std::int64_t port = 0;
    // The version must be present and equal to 1, but it is not kept in the record.
    if (const std::uint32_t error = rangeMember(direct, "version", 1, 1, &version); error != 0)
        return error;
    if (const std::uint32_t error = rangeMember(direct, "port", 1, 65535, &port); error != 0)
        return error;
    if (const std::uint32_t error =
            textMember(direct, "address", 1, kAddressLimit, &out.direct_address);
        error != 0) {
        return error;
    }
    out.has_direct = 1;
    // The range check above limits the port to 65535, so the narrowing loses nothing.
    out.direct_port = static_cast<std::uint32_t>(port);
    return 0;
}

std::uint32_t readRelay(const pelko_json_value* relay, pelko_invitation& out) {
    if (relay->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    std::int64_t version = 0;
    // The version is read first but judged only after the URL and route. A relay of version 7 with
    // a bad route is therefore an invalid value, and only one with a good URL and route is an
    // unsupported version.
    if (const std::uint32_t error = jsonIntegerMember(relay, "version", &version); error != 0)
        return error;
    if (const std::uint32_t error = textMember(relay, "url", 1, kUrlLimit, &out.relay_url);
        error != 0) {
        return error;
    }
    if (const std::uint32_t error = hexMember(relay, "route", out.relay_route, 16); error != 0)
        return error;
    if (version == 2) {
        std::int64_t epoch = 0;
        // The upper bound is the largest 32-bit value, so the cast of the epoch below is exact.
        if (const std::uint32_t error = rangeMember(relay, "epoch", 0, 0xFFFFFFFF, &epoch);
            error != 0) {
            return error;
        }
        if (const std::uint32_t error =
                hexMember(relay, "auth_public_key", out.relay_auth_public_key, 32);
            error != 0) {
            return error;
        }
        out.relay_epoch = static_cast<std::uint32_t>(epoch);
        std::uint8_t route[16];
        // The route is computed again from the key and epoch just read. If any of the three was
        // changed alone, they no longer agree and the relay is refused.
        if (pelko_relay_route_v2(out.relay_auth_public_key, out.relay_epoch, route) != PELKO_OK ||
            std::memcmp(route, out.relay_route, 16) != 0)
            return PELKO_ERROR_INVALID_VALUE;
    } else if (version == 1) {
        // A version-1 relay has no key or epoch to bind, so their presence is an error rather than
        // something to ignore.
        if (jsonField(relay, "epoch") != nullptr || jsonField(relay, "auth_public_key") != nullptr)
            return PELKO_ERROR_INVALID_VALUE;
    } else {
        return PELKO_ERROR_UNSUPPORTED_VERSION;
    }
    // Set only after every relay check, since readTrust relies on this flag and the version
    // together.
    out.has_relay = 1;
    out.relay_version = static_cast<std::uint32_t>(version);
    return 0;
}

} // namespace

// The version-1 keys, from the root of a version-1 invitation or the "enrollment" of a
// version-3 one.
std::uint32_t pelko_invitation_payload_read(const pelko_json_value* object, pelko_invitation& out) {
    // Required members come first and optional ones after, and the first failure is returned.
    // `out` may be partly filled by then, so the caller must drop it on any error.
    const std::uint8_t* permission = nullptr;
    std::size_t permission_length = 0;
    if (const std::uint32_t error =
            jsonStringMember(object, "permission", &permission, &permission_length);
        error != 0) {
        return error;
    }
    // Only these two exact words are accepted; anything else fails instead of falling back to the
    // lesser permission.
    if (text_equals(permission, permission_length, "view")) {
        out.permission = PELKO_INVITATION_VIEW;
    } else if (text_equals(permission, permission_length, "control")) {
        out.permission = PELKO_INVITATION_CONTROL;
    } else {
        return PELKO_ERROR_INVALID_VALUE;
    }
    if (const std::uint32_t error = hexMember(object, "host", out.host, 16); error != 0)
        return error;
    if (const std::uint32_t error = hexMember(object, "host_public_key", out.host_public_key, 32);
        error != 0) {
        return error;
    }
    if (const std::uint32_t error = hexMember(object, "invite_id", out.invite_id, 16); error != 0)
        return error;
    if (const std::uint32_t error = hexMember(object, "psk", out.psk, 32); error != 0)
        return error;
    // Any integer is accepted here. The comparison with the current time waits until the whole
    // invitation has been read.
    if (const std::uint32_t error = jsonIntegerMember(object, "expires_at", &out.expires_at);
        error != 0) {
        return error;
    }
    // This comes after all the required members, so a missing "psk" or "expires_at" is reported
    // before an identifier of zeros.
    if (allZero(out.invite_id, 16))
        return PELKO_ERROR_INVALID_IDENTIFIER;
    // An absent "direct" leaves its flag at the zero the record started with, but one that is
    // present and faulty fails the whole invitation. "relay" and "name" follow the same rule.
    if (const pelko_json_value* direct = jsonField(object, "direct"); direct != nullptr) {
        if (const std::uint32_t error = readDirect(direct, out); error != 0)
            return error;
    }
    if (const pelko_json_value* relay = jsonField(object, "relay"); relay != nullptr) {
        if (const std::uint32_t error = readRelay(relay, out); error != 0)
            return error;
    }
    if (const pelko_json_value* name = jsonField(object, "name"); name != nullptr) {
        if (name->kind != PELKO_JSON_STRING)
            return PELKO_JSON_WRONG_TYPE;
        // Starts at zero, and both the call's status and its answer must be good before the name
        // is taken.
        std::uint32_t valid = 0;
        if (pelko_display_name_valid(name->text, static_cast<ptrdiff_t>(name->length), &valid) !=
                PELKO_OK ||
            valid != 1) {
            return PELKO_ERROR_INVALID_VALUE;
        }
        out.has_name = 1;
        out.name = bytesOf(name->text, name->length);
    }
    return 0;
}

namespace {

// The proof of the host key's generation in a version-3 invitation.
Failure readTrust(Arena& arena, const pelko_json_value* trust, pelko_invitation& out) {
    // Must run after pelko_invitation_payload_read, because the checks below compare the proof
    // with the host, key and relay already in `out`. An absent "trust" arrives as null and is
    // refused here.
    if (trust == nullptr || trust->kind != PELKO_JSON_OBJECT)
        return {PELKO_JSON_NOT_OBJECT};
    std::int64_t version = 0;
    if (const std::uint32_t error = rangeMember(trust, "version", 1, 1, &version); error != 0)
        return {error};
    const std::uint8_t* text = nullptr;
    std::size_t length = 0;
    if (const std::uint32_t error = jsonStringMember(trust, "context", &text, &length); error != 0)
        return {error};
    // Checked before decoding, because this limit also keeps the encoding below within its
    // 214-byte buffer.
    if (length > kContextTextLimit)
        return {PELKO_ERROR_INVALID_VALUE};
    const std::uint8_t* record = nullptr;
    std::size_t record_length = 0;
    if (const std::uint32_t error =
            base64urlDecodeAlloc(arena, text, length, &record, &record_length);
        error != 0) {
        // Only exhausted scratch sets a status on the spot; other decoding errors go through
        // statusOf and end as malformed.
        return {error, error == PELKO_JSON_SCRATCH_FULL ? PELKO_OUTPUT_TOO_SMALL : PELKO_OK};
    }
    // The decoder is strict already; encoding again pins the one canonical text regardless.
    std::uint8_t again[kContextTextLimit];
    // The text just decoded had at most 214 characters, so the record has at most 160 bytes and
    // its encoding fits `again`. The lengths are compared before the bytes.
    base64urlEncode(record, record_length, again);
    if (base64urlEncodedLength(record_length) != length ||
        (length != 0 && std::memcmp(again, text, length) != 0)) {
        return {PELKO_ERROR_INVALID_VALUE};
    }
    pelko_trust_review review{};
    if (const std::uint32_t error = pelko_trust_review_decode(record, record_length, &review);
        error != 0) {
        return {error};
    }
    // The digest is computed from the decoded review and then compared with the one the invitation
    // states, so the two members must describe the same review.
    std::uint8_t digest[32];
    if (const std::uint32_t error = pelko_trust_review_digest(review, digest); error != 0)
        return {error};
    std::uint8_t given[32];
    if (const std::uint32_t error = hexMember(trust, "digest", given, 32); error != 0)
        return {error};
    if (std::memcmp(given, digest, 32) != 0)
        return {PELKO_ERROR_INVALID_VALUE};
    // The review must be of this host, rotating to the key the invitation names.
    if (std::memcmp(review.host, out.host, 16) != 0 ||
        std::memcmp(review.candidate.public_key, out.host_public_key, 32) != 0) {
        return {PELKO_ERROR_INVALID_VALUE};
    }
    // With a proof, a relay must be version 2, the form whose route is bound to a key and epoch.
    // An invitation without a relay passes.
    if (out.has_relay != 0 && out.relay_version != 2)
        return {PELKO_ERROR_INVALID_VALUE};
    // The trust fields are set only after every check. `trust_context` points at the decoded
    // record in the arena, not at the base64 text, so the scratch must outlive it.
    out.has_trust = 1;
    std::memcpy(out.trust_digest, digest, 32);
    out.trust_context = bytesOf(record, record_length);
    return {};
}

Failure readInvitation(Arena& arena, const std::uint8_t* input, std::size_t length,
                       pelko_invitation& out) {
    // The limit applies to the whole input, link prefix included, before any decoding.
    if (length > PELKO_INVITATION_MAX_INPUT)
        return {0, PELKO_MALFORMED};
    const std::uint8_t* text = input;
    std::size_t text_length = length;
    std::int64_t link_version = 0;
    // The length is tested first so that memcmp does not read past a short input. Text with
    // neither prefix keeps link version 0 and is taken as plain JSON.
    if (length >= kPrefixLength && std::memcmp(input, kLinkPrefixV1, kPrefixLength) == 0) {
        link_version = 1;
    } else if (length >= kPrefixLength && std::memcmp(input, kLinkPrefixV3, kPrefixLength) == 0) {
        link_version = 3;
    }
    if (link_version != 0) {
        // For a link, `text` is moved to the decoded bytes in the arena; for plain JSON it still
        // points at the caller's input. Both then take the same path.
        if (const std::uint32_t error = base64urlDecodeAlloc(
                arena, input + kPrefixLength, length - kPrefixLength, &text, &text_length);
            error != 0) {
            return {error, error == PELKO_JSON_SCRATCH_FULL ? PELKO_OUTPUT_TOO_SMALL : PELKO_OK};
        }
    }
    const pelko_json_value* root = nullptr;
    if (const std::uint32_t error =
            json_parse_value(arena, text, text_length, PELKO_JSON_MAX_INPUT, &root);
        error != 0) {
        // Running out of scratch here is a malformed invitation like any failed parse.
        return {error, PELKO_MALFORMED};
    }
    if (root->kind != PELKO_JSON_OBJECT)
        return {PELKO_JSON_NOT_OBJECT};
    std::int64_t version = 0;
    if (const std::uint32_t error = jsonIntegerMember(root, "version", &version); error != 0)
        return {error};
    // A link states its version twice, and the two must agree: a v1 link around a version-3 object
    // is refused. Plain JSON has only the inner version.
    if (link_version != 0 && version != link_version)
        return {PELKO_ERROR_INVALID_VALUE};
    // Stored before the value is known to be 1 or 3. Any other value fails below, so a narrowed
    // number does not reach the caller.
    out.version = static_cast<std::uint32_t>(version);
    if (version == 1) {
        if (const std::uint32_t error = pelko_invitation_payload_read(root, out); error != 0)
            return {error};
    } else if (version == 3) {
        // In version 3 these members belong inside "enrollment". A second copy at the root is
        // refused, so there cannot be two hosts or keys that disagree.
        for (const char* name : {"host", "host_public_key", "invite_id", "psk"}) {
            if (jsonField(root, name) != nullptr)
                return {PELKO_ERROR_INVALID_VALUE};
        }
        const pelko_json_value* enrollment = jsonField(root, "enrollment");
        if (enrollment == nullptr || enrollment->kind != PELKO_JSON_OBJECT)
            return {PELKO_JSON_NOT_OBJECT};
        if (const std::uint32_t error = pelko_invitation_payload_read(enrollment, out);
            error != 0) {
            return {error};
        }
        // Either field can carry the failure, so both are tested, and the failure is passed on
        // whole to keep its status.
        if (const Failure failure = readTrust(arena, jsonField(root, "trust"), out);
            failure.kind != 0 || failure.status != PELKO_OK) {
            return failure;
        }
    } else {
        return {PELKO_ERROR_INVALID_VALUE};
    }
    return {};
}

pelko_status statusOf(const Failure& failure) {
    // The status decided on the spot goes first, since exhausted scratch also sets a kind and
    // would otherwise end as malformed.
    if (failure.status != PELKO_OK)
        return failure.status;
    if (failure.kind == 0)
        return PELKO_OK;
    // Only an unknown relay version yields this kind in the reader. An invitation whose own
    // version is 7 is an invalid value, and so malformed.
    return failure.kind == PELKO_ERROR_UNSUPPORTED_VERSION ? PELKO_UNSUPPORTED_VERSION
                                                           : PELKO_MALFORMED;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_invitation_parse(pelko_native_bytes input, int64_t now, void* scratch,
                                               size_t scratch_length, pelko_invitation* out) {
    // The three ranges must be apart because the arena is written while the input is read. On
    // success the record may point into the input and the scratch, so the caller must keep both
    // unchanged for as long as it uses the record.
    if (out == nullptr || !range_ok(input.data, input.length) ||
        !range_ok(scratch, scratch_length) || !range_ok(out, sizeof *out) ||
        overlaps(input.data, usize(input.length), scratch, scratch_length) ||
        overlaps(input.data, usize(input.length), out, sizeof *out) ||
        overlaps(scratch, scratch_length, out, sizeof *out)) {
        return PELKO_BAD_ARGUMENT;
    }
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    // Starts from zeros, so that the flags of absent optional parts read as 0.
    pelko_invitation read{};
    if (const pelko_status status =
            statusOf(readInvitation(arena, input.data, usize(input.length), read));
        status != PELKO_OK) {
        return status;
    }
    // The expiry time itself is already too late: with `expires_at` 100, a `now` of 99 passes and
    // 100 is expired. This comes last, so a faulty invitation that is also old is reported by its
    // fault.
    if (read.expires_at <= now)
        return PELKO_EXPIRED;
    *out = read;
    return PELKO_OK;
}
