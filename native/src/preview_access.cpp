/*
 * Decides whether a preview access may be used now, and whether a JSON description proves the host
 * key behind it. The access check compares the grant with the caller's browser key, target, flags
 * and clock. The verification parses the description into caller scratch memory, maps it to a
 * fixed shape, decodes the trust record inside and ties that record to the JSON claims, the access
 * and the host key. Both entry points apply the same validity rules to the grant before relying on
 * its fields.
 */
#include "base64_internal.h"
#include "caller_ranges.h"
#include "common.h"
#include "json_input_internal.h"
#include "trust_review_internal.h"

#include <cstring>
#include <pelko/preview.h>

namespace pelko::native {
namespace {

constexpr std::size_t kContextLength = 214; // 160 bytes in unpadded base64url
// Keeps each number of the description within 32 bits, although Generation stores them in 64.
constexpr std::uint64_t kNumberMax = 4294967295u;

// Identifiers and the browser key must not be all zero. The expiry is compared with the issue time
// before the subtraction, which could otherwise wrap and pass as a long lifetime.
bool accessValid(const pelko_preview_access& a) {
    return !allZero(a.host, 16) && !allZero(a.session, 16) && !allZero(a.incarnation, 16) &&
           !allZero(a.id, 16) && !allZero(a.browser_key, 32) && a.issued_at != 0 &&
           a.expires_at > a.issued_at && a.expires_at - a.issued_at >= PELKO_PREVIEW_LIFETIME_MIN &&
           a.expires_at - a.issued_at <= PELKO_PREVIEW_LIFETIME_MAX && a.port != 0 && a.ipv6 <= 1 &&
           a.reserved <= 1;
}

// The description as read; its strings point into the scratch.
struct Generation {
    std::uint64_t trust_version;
    const pelko_json_value* context;
    const pelko_json_value* digest;
    const pelko_json_value* device;
    std::uint64_t kind;
    const pelko_json_value* id;
    std::uint64_t serial;
};

// One key of an object's shape: a string, a number or a nested object, read once.
enum class Shape : std::uint8_t { string, number, object };

struct Key {
    const char* name;
    Shape shape;
};

// Every member of `object` must be one of `keys`, each present exactly once, of its shape;
// found members go to `values` in the order of `keys`.
template <std::size_t N>
bool readShape(const pelko_json_value* object, const Key (&keys)[N],
               const pelko_json_value* (&values)[N]) {
    // An exact member count, together with the refusal of unknown and repeated names below, proves
    // that each key is present without a further pass.
    if (object == nullptr || object->kind != PELKO_JSON_OBJECT || object->count != N)
        return false;
    for (auto& v : values)
        v = nullptr;
    for (const pelko_json_value* m = object->child; m != nullptr; m = m->next) {
        std::size_t k = 0;
        while (k < N && !text_equals(m->name, m->name_length, keys[k].name))
            ++k;
        // A filled slot means that the name came twice. Refusing it leaves no question of which of
        // the two values counts.
        if (k == N || values[k] != nullptr)
            return false;
        switch (keys[k].shape) {
        case Shape::string:
            if (m->kind != PELKO_JSON_STRING || m->length > PELKO_PREVIEW_GENERATION_MAX)
                return false;
            break;
        case Shape::number:
            // The text is tested for a minus sign as well as the value, because -0 has the integer
            // value 0 and would otherwise pass.
            if (m->kind != PELKO_JSON_INTEGER || m->text[0] == '-' || m->integer < 0 ||
                static_cast<std::uint64_t>(m->integer) > kNumberMax) {
                return false;
            }
            break;
        case Shape::object:
            if (m->kind != PELKO_JSON_OBJECT)
                return false;
            break;
        }
        values[k] = m;
    }
    return true;
}

// Reads the four nested objects from the outside in. The indices used for the result follow the
// order of the key tables, so reordering a table without the matching index would swap fields.
bool generationParse(const pelko_json_value* root, Generation* out) {
    static constexpr Key kTop[] = {{"trust", Shape::object}, {"creator", Shape::object}};
    static constexpr Key kTrust[] = {
        {"version", Shape::number}, {"context", Shape::string}, {"digest", Shape::string}};
    static constexpr Key kCreator[] = {{"device", Shape::string}, {"generation", Shape::object}};
    static constexpr Key kSelector[] = {
        {"kind", Shape::number}, {"id", Shape::string}, {"serial", Shape::number}};
    const pelko_json_value* top[2];
    const pelko_json_value* trust[3];
    const pelko_json_value* creator[2];
    const pelko_json_value* selector[3];
    // The order matters: each call fills the array from which a later one takes its object, and
    // the short circuit stops before an unset pointer is read.
    if (!readShape(root, kTop, top) || !readShape(top[0], kTrust, trust) ||
        !readShape(top[1], kCreator, creator) || !readShape(creator[1], kSelector, selector)) {
        return false;
    }
    *out = Generation{static_cast<std::uint64_t>(trust[0]->integer),
                      trust[1],
                      trust[2],
                      creator[0],
                      static_cast<std::uint64_t>(selector[0]->integer),
                      selector[1],
                      static_cast<std::uint64_t>(selector[2]->integer)};
    return true;
}

// Checks the claims around the record against the record itself, then the record against the
// access and the host key. `review` may already be filled when this fails, so its content counts
// only after a true result.
bool generationCheck(const Generation& g, const pelko_preview_access& access,
                     const std::uint8_t* host_key, pelko_trust_review* review) {
    // The context length must be settled before decoding, which is told to read exactly 214
    // characters.
    if (!accessValid(access) || g.trust_version != 1 || g.context->length != kContextLength)
        return false;
    std::uint8_t record[kTrustRecordLength];
    std::uint8_t again[kContextLength];
    if (base64urlDecode(g.context->text, kContextLength, record) != 0)
        return false;
    // The 214 characters carry 1284 bits for 1280 bits of data, so four bits are spare and
    // different texts could stand for one record. Encoding again and comparing admits a single
    // spelling.
    base64urlEncode(record, kTrustRecordLength, again);
    if (std::memcmp(again, g.context->text, kContextLength) != 0)
        return false;
    if (pelko_trust_review_decode(record, kTrustRecordLength, review) != 0)
        return false;
    std::uint8_t digest[32], claimed[32];
    // The digest is computed from the decoded review, not from the text. The length test comes
    // before the hex reader, which needs 64 characters for 32 bytes.
    if (pelko_trust_review_digest(*review, digest) != 0 || g.digest->length != 64 ||
        !readLowerHex(g.digest->text, 32, claimed) || std::memcmp(digest, claimed, 32) != 0) {
        return false;
    }
    if (g.kind != kTrustKindGeneration || g.serial != review->candidate.serial)
        return false;
    std::uint8_t id[16];
    // Kind, serial and identifier are stated in the JSON as well as in the record, and each pair
    // has to agree.
    if (g.id->length != 32 || !readLowerHex(g.id->text, 16, id) ||
        std::memcmp(id, review->candidate.id, 16) != 0) {
        return false;
    }
    std::uint8_t device[32];
    // The creator is either the word "local" or a device value of 64 lowercase hex digits that is
    // not all zero. It is checked for form and compared with nothing else.
    if (!text_equals(g.device->text, g.device->length, "local") &&
        (g.device->length != 64 || !readLowerHex(g.device->text, 32, device) ||
         allZero(device, 32))) {
        return false;
    }
    // Without this last comparison, a consistent record about another host or another key would be
    // accepted for this access.
    return std::memcmp(review->host, access.host, 16) == 0 &&
           std::memcmp(review->candidate.public_key, host_key, 32) == 0;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// The order of the tests decides which status a caller sees. A grant that is both expired and
// meant for another session answers PELKO_WRONG_TARGET, because the target is compared before the
// clock.
extern "C" pelko_status pelko_preview_access_check(const pelko_preview_access* access,
                                                   const uint8_t* browser_key, uint64_t now,
                                                   const pelko_target* target, uint32_t first_flag,
                                                   uint32_t second_flag) {
    if (access == nullptr || target == nullptr || browser_key == nullptr || first_flag > 1 ||
        second_flag > 1 || !accessValid(*access)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (std::memcmp(access->browser_key, browser_key, 32) != 0)
        return PELKO_UNAVAILABLE;
    if (std::memcmp(access->host, target->host, 16) != 0 ||
        std::memcmp(access->session, target->session, 16) != 0 ||
        std::memcmp(access->incarnation, target->incarnation, 16) != 0) {
        return PELKO_WRONG_TARGET;
    }
    if (access->reserved != 0 || first_flag != 1 || second_flag != 1)
        return PELKO_UNAVAILABLE;
    // The issue time itself is inside the lifetime and the expiry time is already outside.
    if (now < access->issued_at || now >= access->expires_at)
        return PELKO_EXPIRED;
    return PELKO_OK;
}

// Returns the generation's id and serial once the description has passed each check. Both outputs
// are written at the very end, so they keep their old content on failure.
extern "C" pelko_status pelko_preview_generation_verify(const uint8_t* json, ptrdiff_t json_length,
                                                        void* scratch, size_t scratch_length,
                                                        const pelko_preview_access* access,
                                                        const uint8_t* host_key,
                                                        uint8_t* generation_id,
                                                        uint32_t* generation_serial) {
    if (!range_ok(json, json_length) || !range_ok(scratch, scratch_length) || access == nullptr ||
        host_key == nullptr || generation_id == nullptr || generation_serial == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    if (usize(json_length) > PELKO_PREVIEW_GENERATION_MAX ||
        scratch_length > PELKO_PREVIEW_GENERATION_SCRATCH_MAX) {
        return PELKO_OVER_LIMIT;
    }
    const CallerRange ranges[] = {
        {json, usize(json_length)}, {scratch, scratch_length},
        {access, sizeof *access},   {host_key, 32},
        {generation_id, 16},        {generation_serial, sizeof *generation_serial},
    };
    // The scratch is written while the inputs are still needed, so an overlap could change the
    // access or the key in the middle of the check.
    if (!rangesApart(ranges, sizeof ranges / sizeof ranges[0]))
        return PELKO_BAD_ARGUMENT;
    // Nesting depth is tested before the parser builds its tree from the input.
    if (pelko_json_depth_ok(json, usize(json_length)) != 0)
        return PELKO_BAD_ARGUMENT;
    // The tree lives in the caller's scratch, and `generation` points into it. The scratch must
    // therefore stay unchanged until generationCheck has returned.
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    const pelko_json_value* root = nullptr;
    Generation generation{};
    if (json_parse_value(arena, json, usize(json_length), PELKO_PREVIEW_GENERATION_MAX, &root) !=
            0 ||
        !generationParse(root, &generation)) {
        return PELKO_BAD_ARGUMENT;
    }
    pelko_trust_review review{};
    if (!generationCheck(generation, *access, host_key, &review))
        return PELKO_BAD_ARGUMENT;
    // The values come from the decoded record, which has already been matched with the JSON
    // fields.
    std::memcpy(generation_id, review.candidate.id, 16);
    *generation_serial = review.candidate.serial;
    return PELKO_OK;
}
