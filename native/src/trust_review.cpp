/*
 * Checks, reads, writes and hashes the fixed-size record of a key rotation. Decoding goes from the
 * format bytes to single fields and then through the validation, and the digest runs the same
 * validation before it encodes and hashes. So a decoded review and a hashed one have met the same
 * rules, and the canonical bytes can be rebuilt from the fields. No state is kept between calls.
 */
#include "common.h"
#include "trust_review_internal.h"

#include <cstring>
#include <initializer_list>
#include <sodium.h>

namespace pelko::native {
namespace {

constexpr std::uint8_t kMagic[8] = {'P', 'L', 'K', 'T', 'R', 'U', 'S', 'T'};
constexpr std::uint8_t kFormatVersion = 1;
constexpr char kDigestLabel[] = "pelko-trust-generation-review-v1";
// The digest hashes exactly 32 label bytes, without the terminating zero, so a label of another
// length must not compile.
static_assert(sizeof(kDigestLabel) - 1 == 32);

} // namespace

bool trustGenerationShapeOk(std::uint32_t kind, std::uint32_t serial, const std::uint8_t* id) {
    if (kind == kTrustKindLegacy)
        return allZero(id, 16) && serial == 0;
    if (kind == kTrustKindGeneration)
        return !allZero(id, 16) && serial != 0;
    return false;
}

std::uint32_t pelko_trust_review_validate(const pelko_trust_review& review) {
    if (allZero(review.host, 16) || allZero(review.operation, 16))
        return PELKO_ERROR_INVALID_IDENTIFIER;
    // previous is checked in full before candidate, so its error is the one reported when both are
    // wrong.
    for (const pelko_trust_generation* g : {&review.previous, &review.candidate}) {
        if (allZero(g->public_key, 32))
            return PELKO_ERROR_ZERO_KEY;
        if (!trustGenerationShapeOk(g->kind, g->serial, g->id))
            return PELKO_ERROR_INVALID_GENERATION;
    }
    const pelko_trust_generation& p = review.previous;
    const pelko_trust_generation& c = review.candidate;
    // Serials step by exactly one: 4 must be followed by 5, and a legacy key, whose serial is 0,
    // by 1. The maximum is refused because adding 1 would wrap to 0. Id and key must both change.
    if (c.kind != kTrustKindGeneration || std::memcmp(c.id, p.id, 16) == 0 ||
        std::memcmp(c.public_key, p.public_key, 32) == 0 || p.serial == 0xFFFFFFFFu ||
        c.serial != p.serial + 1) {
        return PELKO_ERROR_NOT_SUCCESSOR;
    }
    return 0;
}

std::uint32_t pelko_trust_review_decode(const std::uint8_t* bytes, std::size_t length,
                                        pelko_trust_review* out) {
    // Must come before the memcpy, which reads 160 bytes whatever the caller supplied.
    if (length != kTrustRecordLength)
        return PELKO_ERROR_INVALID_RECORD;
    TrustRecordLayout record;
    std::memcpy(&record, bytes, sizeof record);
    if (std::memcmp(record.magic, kMagic, 8) != 0 || record.format_version != kFormatVersion ||
        !allZero(record.reserved, sizeof record.reserved)) {
        return PELKO_ERROR_INVALID_RECORD;
    }
    if (record.reason > 1)
        return PELKO_ERROR_INVALID_REASON;
    // The kind bytes are tested ahead of the full validation, so a record with kind 3 and a zero
    // host reports the generation and not the identifier.
    for (std::uint8_t kind : {record.previous_kind, record.candidate_kind}) {
        if (kind != kTrustKindLegacy && kind != kTrustKindGeneration)
            return PELKO_ERROR_INVALID_GENERATION;
    }
    pelko_trust_review review{};
    std::memcpy(review.host, record.host, 16);
    std::memcpy(review.operation, record.operation, 16);
    review.previous.kind = record.previous_kind;
    review.previous.serial = loadBe32(record.previous_serial);
    std::memcpy(review.previous.id, record.previous_id, 16);
    std::memcpy(review.previous.public_key, record.previous_public_key, 32);
    review.candidate.kind = record.candidate_kind;
    review.candidate.serial = loadBe32(record.candidate_serial);
    std::memcpy(review.candidate.id, record.candidate_id, 16);
    std::memcpy(review.candidate.public_key, record.candidate_public_key, 32);
    review.reason = record.reason;
    if (const std::uint32_t error = pelko_trust_review_validate(review); error != 0)
        return error;
    *out = review;
    return 0;
}

void trustReviewEncode(const pelko_trust_review& review, std::uint8_t out[kTrustRecordLength]) {
    // Zeroed first, so the reserved bytes are 0, as decoding demands. The review isn't validated
    // here; the digest does that before it calls.
    TrustRecordLayout record{};
    std::memcpy(record.magic, kMagic, 8);
    record.format_version = kFormatVersion;
    record.reason = review.reason;
    record.previous_kind = review.previous.kind;
    record.candidate_kind = review.candidate.kind;
    storeBe32(record.previous_serial, review.previous.serial);
    storeBe32(record.candidate_serial, review.candidate.serial);
    std::memcpy(record.host, review.host, 16);
    std::memcpy(record.operation, review.operation, 16);
    std::memcpy(record.previous_id, review.previous.id, 16);
    std::memcpy(record.candidate_id, review.candidate.id, 16);
    std::memcpy(record.previous_public_key, review.previous.public_key, 32);
    std::memcpy(record.candidate_public_key, review.candidate.public_key, 32);
    std::memcpy(out, &record, sizeof record);
}

// The digest re-encodes the validated review, so it is the digest of the canonical bytes.
std::uint32_t pelko_trust_review_digest(const pelko_trust_review& review, std::uint8_t out[32]) {
    if (const std::uint32_t error = pelko_trust_review_validate(review); error != 0)
        return error;
    std::uint8_t record[kTrustRecordLength];
    trustReviewEncode(review, record);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Label and record have fixed lengths, so the 32 + 160 hashed bytes need no separator.
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kDigestLabel), 32);
    crypto_hash_sha256_update(&state, record, sizeof record);
    crypto_hash_sha256_final(&state, out);
    wipe(&state, sizeof state);
    return 0;
}

bool pelko_trust_generation_equal(const pelko_trust_generation& a,
                                  const pelko_trust_generation& b) {
    // Compared field by field, because the struct can end in padding bytes whose values are
    // unspecified and which a memcmp of the whole would include.
    return a.serial == b.serial && a.kind == b.kind && std::memcmp(a.id, b.id, 16) == 0 &&
           std::memcmp(a.public_key, b.public_key, 32) == 0;
}

} // namespace pelko::native
