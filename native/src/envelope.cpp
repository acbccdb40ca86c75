// PLKE frames and envelopes, and the PLKD records that open a channel.
#include "common.h"
#include "envelope_internal.h"
#include "method_table.h"
#include "noise_primitives.h"

#include <cstddef>
#include <pelko/envelope.h>
#include <pelko/method.h>

namespace pelko::native {

// C callers fill and read this struct directly, so a field that moves has to stop the build here.
// The limits are pinned too: a body of at most 2101248 bytes plus the 32 header bytes has to equal
// the public frame maximum.
static_assert(sizeof(pelko_frame) == 40);
static_assert(offsetof(pelko_frame, kind) == 0);
static_assert(offsetof(pelko_frame, correlation) == 4);
static_assert(offsetof(pelko_frame, padding) == 20);
static_assert(offsetof(pelko_frame, body) == 24);
static_assert(offsetof(pelko_frame, body_length) == 32);
static_assert(kEnvelopeMaxLength == PELKO_FRAME_MAX_LENGTH);
static_assert(kEnvelopeMaxBody == 0x201000);

namespace {

constexpr std::uint8_t kMagicPLKE[4] = {'P', 'L', 'K', 'E'};
constexpr std::uint8_t kMagicPLKD[4] = {'P', 'L', 'K', 'D'};

// The checks decode makes, up to (not including) the exact-length check.
pelko_status frame_prefix_check(const std::uint8_t* input, std::size_t length,
                                std::uint32_t& body_length) {
    // The length has to be tested first, because envelope_header_check reads 32 bytes without
    // knowing how many there are. Too few bytes gets its own status, so a caller can tell a short
    // read from a bad header.
    if (length < kEnvelopeHeader)
        return PELKO_OUTPUT_TOO_SMALL;
    return envelope_header_check(input, body_length);
}

// The 32 header bytes of a checked frame: magic, version 1, kind, body length, correlation.
void write_frame_header(const pelko_frame& frame, std::uint8_t* out) {
    // Callers have already held the kind to 1..8 and the body length to kEnvelopeMaxBody, so
    // neither cast below drops bits. The output needs room for 32 bytes.
    std::memcpy(out, kMagicPLKE, 4);
    out[4] = 1;
    out[5] = 0;
    out[6] = 0;
    out[7] = static_cast<std::uint8_t>(frame.kind);
    storeBe32(out + 8, static_cast<std::uint32_t>(frame.body_length));
    // envelope_header_check refuses a frame whose bytes 12 to 15 are not zero.
    std::memset(out + 12, 0, 4);
    std::memcpy(out + 16, frame.correlation, 16);
}

// Kind 0 goes with an all-zero id, kinds 1 and 2 with a nonzero one. Kind 1 with a zero id
// compares true with false and is refused.
bool invitation_ok(std::uint8_t kind, const std::uint8_t id[16]) {
    if (kind > 2)
        return false;
    return allZero(id, 16) == (kind == 0);
}

} // namespace

pelko_status envelope_header_check(const std::uint8_t* h, std::uint32_t& body_length) {
    if (std::memcmp(h, kMagicPLKE, 4) != 0 || h[4] != 1 || h[5] != 0 || h[6] != 0 ||
        !allZero(h + 12, 4) || h[7] < 1 || h[7] > 8) {
        return PELKO_MALFORMED;
    }
    // Stored before the limit test, so PELKO_OVER_LIMIT still leaves the announced length behind,
    // while PELKO_MALFORMED leaves the argument untouched.
    body_length = loadBe32(h + 8);
    if (body_length > kEnvelopeMaxBody)
        return PELKO_OVER_LIMIT;
    return PELKO_OK;
}

pelko_status envelope_check(const std::uint8_t* envelope, std::size_t length) {
    // A null pointer with length 0 passes this test and is then reported as too short.
    if (envelope == nullptr && length != 0)
        return PELKO_BAD_ARGUMENT;
    std::uint32_t body = 0;
    pelko_status s = frame_prefix_check(envelope, length, body);
    if (s != PELKO_OK)
        return s;
    // A header announcing 10 body bytes needs exactly 42 bytes; 41 and 43 are both malformed.
    if (length != std::size_t{body} + kEnvelopeHeader)
        return PELKO_MALFORMED;
    return PELKO_OK;
}

pelko_status direct_record_build(std::uint8_t invitation_kind, const std::uint8_t invitation_id[16],
                                 const std::uint8_t session_id[8], std::uint8_t out[32]) {
    // Both rules are tested before the first write, so a refused call leaves the output as it was.
    if (allZero(session_id, 8) || !invitation_ok(invitation_kind, invitation_id)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Layout: magic at 0, version at 4, invitation kind at 5, two zero bytes, invitation id at 8,
    // session id at 24.
    std::memcpy(out, kMagicPLKD, 4);
    out[4] = 1;
    out[5] = invitation_kind;
    out[6] = 0;
    out[7] = 0;
    std::memcpy(out + 8, invitation_id, 16);
    std::memcpy(out + 24, session_id, 8);
    return PELKO_OK;
}

namespace {

// The rules both record versions share for their first 32 bytes.
bool direct_prefix_ok(const std::uint8_t* r, std::uint8_t version) {
    // Reads 32 bytes. The exact version match keeps a version 1 record from being read as the
    // first part of a version 2 record.
    return std::memcmp(r, kMagicPLKD, 4) == 0 && r[4] == version && r[6] == 0 && r[7] == 0 &&
           invitation_ok(r[5], r + 8) && !allZero(r + 24, 8);
}

} // namespace

pelko_status direct_record_read(const std::uint8_t record[32], const std::uint8_t host_id[16],
                                std::uint8_t payload[48]) {
    if (!direct_prefix_ok(record, 1) || allZero(host_id, 16))
        return PELKO_BAD_ARGUMENT;
    // The move allows the record to sit inside the payload buffer already. The host id is read
    // only afterwards, so it must not lie in the bytes written here.
    std::memmove(payload, record, 32);
    std::memcpy(payload + 32, host_id, 16);
    return PELKO_OK;
}

pelko_status direct_generation_build(std::uint8_t invitation_kind,
                                     const std::uint8_t invitation_id[16],
                                     const std::uint8_t session_id[8],
                                     const std::uint8_t generation_id[16], std::uint32_t serial,
                                     std::uint8_t out[56]) {
    // Tested ahead of the shared builder, so these refusals write nothing either.
    if (serial == 0 || allZero(generation_id, 16))
        return PELKO_BAD_ARGUMENT;
    // Version 2 begins with the version 1 bytes, so the older builder applies its rules and fills
    // them; only the version byte is then replaced.
    pelko_status s = direct_record_build(invitation_kind, invitation_id, session_id, out);
    if (s != PELKO_OK)
        return s;
    out[4] = 2;
    std::memcpy(out + 32, generation_id, 16);
    // The generation id takes bytes 32 to 47, the big-endian serial 48 to 51 and zeros 52 to 55.
    storeBe32(out + 48, serial);
    std::memset(out + 52, 0, 4);
    return PELKO_OK;
}

pelko_status direct_generation_read(const std::uint8_t record[56], const std::uint8_t host_id[16],
                                    const std::uint8_t host_key[32], std::uint8_t payload[104]) {
    // Mirrors what direct_generation_build enforces, so a record with serial 0 or nonzero tail
    // bytes is refused here as well.
    if (!direct_prefix_ok(record, 2) || !allZero(record + 52, 4) || loadBe32(record + 48) == 0 ||
        allZero(record + 32, 16)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (allZero(host_id, 16) || allZero(host_key, 32))
        return PELKO_BAD_ARGUMENT;
    // The payload is the record at 0, the host id at 56 and the host key at 72, which ends at 104.
    std::memmove(payload, record, 56);
    std::memcpy(payload + 56, host_id, 16);
    std::memcpy(payload + 72, host_key, 32);
    return PELKO_OK;
}

} // namespace pelko::native

using namespace pelko::native;

// Once the pointers are known to be non-null the length is zeroed, so every later failure reports
// 0 bytes written. Argument faults come before the size limit, and the limit before the capacity.
extern "C" pelko_status pelko_frame_encode(const pelko_frame* frame, uint8_t* out,
                                           ptrdiff_t capacity, ptrdiff_t* out_length) {
    if (frame == nullptr || out_length == nullptr)
        return PELKO_BAD_ARGUMENT;
    *out_length = 0;
    if (frame->kind < 1 || frame->kind > 8)
        return PELKO_BAD_ARGUMENT;
    // The field has 64 bits; testing it before the cast keeps a huge value from shrinking where
    // size_t is narrower.
    if (frame->body_length > static_cast<std::uint64_t>(PTRDIFF_MAX))
        return PELKO_BAD_ARGUMENT;
    auto body_length = static_cast<std::size_t>(frame->body_length);
    if (!range_ok(frame->body, body_length) || !range_ok(out, capacity))
        return PELKO_BAD_ARGUMENT;
    auto cap = usize(capacity);
    // The header is written before the body is copied, so a shared buffer would destroy input that
    // is still to be read.
    if (overlaps(frame->body, body_length, out, cap) || overlaps(frame, sizeof *frame, out, cap) ||
        overlaps(out_length, sizeof *out_length, out, cap)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Tested before the capacity, so a caller is not asked for a larger buffer that could not
    // help.
    if (body_length > kEnvelopeMaxBody)
        return PELKO_OVER_LIMIT;
    if (cap < body_length + kEnvelopeHeader)
        return PELKO_OUTPUT_TOO_SMALL;
    write_frame_header(*frame, out);
    // An empty body may come with a null pointer, which memcpy must not be given even for 0 bytes.
    if (body_length > 0)
        std::memcpy(out + kEnvelopeHeader, frame->body, body_length);
    *out_length = static_cast<ptrdiff_t>(body_length + kEnvelopeHeader);
    return PELKO_OK;
}

// Writes the 32 header bytes alone. The body pointer is not looked at; only the length counts.
extern "C" pelko_status pelko_frame_header_encode(const pelko_frame* frame, uint8_t* out,
                                                  ptrdiff_t capacity) {
    if (frame == nullptr || !range_ok(out, capacity))
        return PELKO_BAD_ARGUMENT;
    if (frame->kind < 1 || frame->kind > 8)
        return PELKO_BAD_ARGUMENT;
    if (overlaps(frame, sizeof *frame, out, usize(capacity)))
        return PELKO_BAD_ARGUMENT;
    if (frame->body_length > kEnvelopeMaxBody)
        return PELKO_OVER_LIMIT;
    if (usize(capacity) < kEnvelopeHeader)
        return PELKO_OUTPUT_TOO_SMALL;
    write_frame_header(*frame, out);
    return PELKO_OK;
}

// Accepts input that runs past the header or stops before the body ends, so the body pointer stays
// null. The output is written only on success.
extern "C" pelko_status pelko_frame_header_decode(const uint8_t* input, ptrdiff_t length,
                                                  pelko_frame* out) {
    if (out == nullptr || !range_ok(input, length))
        return PELKO_BAD_ARGUMENT;
    std::uint32_t body = 0;
    pelko_status s = frame_prefix_check(input, usize(length), body);
    if (s != PELKO_OK)
        return s;
    std::memset(out, 0, sizeof *out);
    out->kind = input[7];
    std::memcpy(out->correlation, input + 16, 16);
    out->body = nullptr;
    out->body_length = body;
    return PELKO_OK;
}

// The body is not copied: it points into the input, which has to outlive the frame.
extern "C" pelko_status pelko_frame_decode(const uint8_t* input, ptrdiff_t length,
                                           pelko_frame* out) {
    if (out == nullptr || !range_ok(input, length))
        return PELKO_BAD_ARGUMENT;
    auto n = usize(length);
    std::uint32_t body = 0;
    pelko_status s = frame_prefix_check(input, n, body);
    if (s != PELKO_OK)
        return s;
    if (n != std::size_t{body} + kEnvelopeHeader)
        return PELKO_MALFORMED;
    std::memset(out, 0, sizeof *out);
    out->kind = input[7];
    std::memcpy(out->correlation, input + 16, 16);
    out->body = input + kEnvelopeHeader;
    out->body_length = body;
    return PELKO_OK;
}

// The header alone is enough to learn the full frame size. On failure the total is left unchanged.
extern "C" pelko_status pelko_frame_length(const uint8_t* input, ptrdiff_t length,
                                           uint64_t* out_total) {
    if (out_total == nullptr || !range_ok(input, length))
        return PELKO_BAD_ARGUMENT;
    std::uint32_t body = 0;
    pelko_status s = frame_prefix_check(input, usize(length), body);
    if (s != PELKO_OK)
        return s;
    *out_total = std::uint64_t{body} + kEnvelopeHeader;
    return PELKO_OK;
}

extern "C" pelko_status pelko_envelope_chunk_count(const uint8_t* input, ptrdiff_t length,
                                                   uint16_t* out_count) {
    if (out_count == nullptr)
        return PELKO_BAD_ARGUMENT;
    *out_count = 0;
    if (!range_ok(input, length))
        return PELKO_BAD_ARGUMENT;
    auto n = usize(length);
    pelko_status s = envelope_check(input, n);
    if (s != PELKO_OK)
        return s;
    *out_count = static_cast<std::uint16_t>(chunk_count_of(n));
    return PELKO_OK;
}

extern "C" pelko_status pelko_read_retry_allowed(const uint8_t* method, ptrdiff_t method_length,
                                                 uint32_t failure_kind, uint32_t retry_count,
                                                 uint8_t* out_allowed) {
    constexpr std::uint32_t kLastFailureKind = 17;
    // A retry count of 1 is valid and answers 0; a count of 2 or more is a bad argument.
    if (out_allowed == nullptr || !range_ok(method, method_length) || method_length < 1 ||
        method_length > PELKO_METHOD_CHECK_MAX_LENGTH || retry_count > 1) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint8_t code = 0;
    // An unknown method is an error, not a refusal to retry, and leaves the answer unwritten.
    if (!pelko::native::method_lookup(method, usize(method_length), &code) ||
        failure_kind > kLastFailureKind) {
        return PELKO_BAD_ARGUMENT;
    }
    // Only a lost connection (unavailable, interrupted, timeout) is worth one more read.
    bool lost = failure_kind >= 4 && failure_kind <= 6;
    // Failure kind 5 with count 0 answers 1 only if the method carries this property.
    bool read_only = (pelko::native::method_properties(code) & PELKO_METHOD_READ_RETRY) != 0;
    *out_allowed = lost && retry_count == 0 && read_only ? 1 : 0;
    return PELKO_OK;
}
