// A trust context is only ever built from its canonical record, so its fields cannot disagree
// with the bytes that were reviewed, and its digest is always the digest of those bytes.
#include "common.h"
#include "trust_review_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/trust_context.h>

namespace pelko::native {
namespace {

// The size, magic, version and reserved bytes say which format a record is; everything else
// is a malformed record of this format.
pelko_status recordStatus(std::uint32_t error) {
    if (error == 0)
        return PELKO_OK;
    return error == PELKO_ERROR_INVALID_RECORD ? PELKO_UNSUPPORTED_VERSION : PELKO_MALFORMED;
}

pelko_status decodeRecord(const std::uint8_t* bytes, ptrdiff_t length, pelko_trust_review& review) {
    return recordStatus(pelko_trust_review_decode(bytes, usize(length), &review));
}

// A generation handed in by a caller: the kind known, a key, and id and serial fitting the kind.
bool presentedGenerationOk(const pelko_key_generation& g) {
    return (g.kind == kTrustKindLegacy || g.kind == kTrustKindGeneration) &&
           !allZero(g.public_key, 32) && trustGenerationShapeOk(g.kind, g.serial, g.id);
}

// Only after presentedGenerationOk, so the kind fits a byte.
pelko_trust_generation reviewGeneration(const pelko_key_generation& g) {
    pelko_trust_generation out{};
    out.serial = g.serial;
    out.kind = static_cast<std::uint8_t>(g.kind);
    std::memcpy(out.id, g.id, 16);
    std::memcpy(out.public_key, g.public_key, 32);
    return out;
}

void exportGeneration(const pelko_trust_generation& g, pelko_key_generation& out) {
    out.kind = g.kind;
    out.serial = g.serial;
    std::memcpy(out.id, g.id, 16);
    std::memcpy(out.public_key, g.public_key, 32);
}

} // namespace

// The rules of the status check on a decoded record and a checked input.
pelko_status pelko_trust_status_verify(const pelko_trust_review& review,
                                       const pelko_trust_status& in, std::uint32_t* retiring) {
    std::uint8_t digest[32];
    if (pelko_trust_review_validate(review) != 0 || pelko_trust_review_digest(review, digest) != 0)
        return PELKO_MALFORMED;
    if (std::memcmp(in.host, review.host, 16) != 0 ||
        !pelko_trust_generation_equal(reviewGeneration(in.authenticated), review.candidate) ||
        std::memcmp(in.digest, digest, 32) != 0) {
        return PELKO_CHANGED;
    }
    if (in.grant_revision >= std::uint64_t{1} << 63 || in.stage == 0)
        return PELKO_MALFORMED;
    *retiring = in.stage >= 2 ? 1 : 0;
    return PELKO_OK;
}

// A suspected compromise is adopted only on independent verification; a proactive rotation
// also on the word of the authenticated previous key.
pelko_status pelko_trust_adoption_verify(const pelko_trust_review& review,
                                         const pelko_trust_adoption& in) {
    std::uint8_t digest[32];
    if (pelko_trust_review_validate(review) != 0 || pelko_trust_review_digest(review, digest) != 0)
        return PELKO_MALFORMED;
    if (std::memcmp(in.host, review.host, 16) != 0 ||
        !pelko_trust_generation_equal(reviewGeneration(in.trusted), review.previous) ||
        std::memcmp(in.digest, digest, 32) != 0) {
        return PELKO_CHANGED;
    }
    if (in.confirmed == 0)
        return PELKO_UNAVAILABLE;
    switch (in.evidence) {
    case 2:
        return PELKO_OK;
    case 1:
        return review.reason == 0 ? PELKO_OK : PELKO_UNAVAILABLE;
    default:
        return PELKO_UNAVAILABLE;
    }
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_trust_context_parse(const uint8_t* record, ptrdiff_t length,
                                                  pelko_trust_context* out) {
    if (!range_ok(record, length) || out == nullptr ||
        overlaps(record, usize(length), out, sizeof(*out))) {
        return PELKO_BAD_ARGUMENT;
    }
    pelko_trust_review review{};
    if (const pelko_status s = decodeRecord(record, length, review); s != PELKO_OK)
        return s;
    std::uint8_t digest[32];
    if (const pelko_status s = recordStatus(pelko_trust_review_digest(review, digest));
        s != PELKO_OK) {
        return s;
    }
    std::memcpy(out->host, review.host, 16);
    std::memcpy(out->operation, review.operation, 16);
    exportGeneration(review.previous, out->previous);
    exportGeneration(review.candidate, out->candidate);
    out->reason = review.reason;
    std::memcpy(out->digest, digest, 32);
    return PELKO_OK;
}

extern "C" pelko_status pelko_trust_context_check_status(const uint8_t* record, ptrdiff_t length,
                                                         const pelko_trust_status* input,
                                                         uint32_t* retiring) {
    if (!range_ok(record, length) || input == nullptr || retiring == nullptr ||
        overlaps(record, usize(length), retiring, sizeof *retiring) ||
        overlaps(input, sizeof *input, retiring, sizeof *retiring)) {
        return PELKO_BAD_ARGUMENT;
    }
    pelko_trust_review review{};
    if (const pelko_status s = decodeRecord(record, length, review); s != PELKO_OK)
        return s;
    const pelko_trust_status in = *input;
    if (!presentedGenerationOk(in.authenticated))
        return PELKO_MALFORMED;
    if (in.stage >= 4)
        return PELKO_BAD_ARGUMENT;
    std::uint32_t flag = 0;
    if (const pelko_status s = pelko_trust_status_verify(review, in, &flag); s != PELKO_OK)
        return s;
    *retiring = flag;
    return PELKO_OK;
}

extern "C" pelko_status pelko_trust_context_check_adoption(const uint8_t* record, ptrdiff_t length,
                                                           const pelko_trust_adoption* input) {
    if (!range_ok(record, length) || input == nullptr)
        return PELKO_BAD_ARGUMENT;
    pelko_trust_review review{};
    if (const pelko_status s = decodeRecord(record, length, review); s != PELKO_OK)
        return s;
    const pelko_trust_adoption in = *input;
    if (in.confirmed > 1 || in.evidence > 2)
        return PELKO_BAD_ARGUMENT;
    if (!presentedGenerationOk(in.trusted))
        return PELKO_MALFORMED;
    return pelko_trust_adoption_verify(review, in);
}
