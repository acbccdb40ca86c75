// The trust generation review: one reviewed rotation of a host key, with one canonical 160-byte
// record ("PLKTRUST") and one digest. Trust contexts, generation invitations and preview review
// records all read it through these functions, so they accept exactly the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pelko/json_input.h>
#include <pelko/trust_context.h>

// One generation of a host key as a review holds it.
struct pelko_trust_generation {
    std::uint32_t serial;
    std::uint8_t kind; // 1 legacy, 2 generation
    std::uint8_t id[16];
    std::uint8_t public_key[32];
};

struct pelko_trust_review {
    std::uint8_t host[16];
    std::uint8_t operation[16];
    pelko_trust_generation previous;
    pelko_trust_generation candidate;
    std::uint8_t reason; // 0 proactive, 1 suspected compromise
};

namespace pelko::native {

constexpr std::size_t kTrustRecordLength = 160;
constexpr std::uint8_t kTrustKindLegacy = 1;
constexpr std::uint8_t kTrustKindGeneration = 2;

// The record's bytes, multi-byte integers big-endian. Only bytes, so there is no padding and
// the offsets below are the record's own.
struct TrustRecordLayout {
    std::uint8_t magic[8];
    std::uint8_t format_version;
    std::uint8_t reason;
    std::uint8_t previous_kind;
    std::uint8_t candidate_kind;
    std::uint8_t previous_serial[4];
    std::uint8_t candidate_serial[4];
    std::uint8_t host[16];
    std::uint8_t operation[16];
    std::uint8_t previous_id[16];
    std::uint8_t candidate_id[16];
    std::uint8_t previous_public_key[32];
    std::uint8_t candidate_public_key[32];
    std::uint8_t reserved[12];
};
static_assert(offsetof(TrustRecordLayout, magic) == 0);
static_assert(offsetof(TrustRecordLayout, format_version) == 8);
static_assert(offsetof(TrustRecordLayout, reason) == 9);
static_assert(offsetof(TrustRecordLayout, previous_kind) == 10);
static_assert(offsetof(TrustRecordLayout, candidate_kind) == 11);
static_assert(offsetof(TrustRecordLayout, previous_serial) == 12);
static_assert(offsetof(TrustRecordLayout, candidate_serial) == 16);
static_assert(offsetof(TrustRecordLayout, host) == 20);
static_assert(offsetof(TrustRecordLayout, operation) == 36);
static_assert(offsetof(TrustRecordLayout, previous_id) == 52);
static_assert(offsetof(TrustRecordLayout, candidate_id) == 68);
static_assert(offsetof(TrustRecordLayout, previous_public_key) == 84);
static_assert(offsetof(TrustRecordLayout, candidate_public_key) == 116);
static_assert(offsetof(TrustRecordLayout, reserved) == 148);
static_assert(sizeof(TrustRecordLayout) == kTrustRecordLength);

// Reads a record into `out` (written only on success). The first failure, in this order:
// PELKO_ERROR_INVALID_RECORD (size, magic, format version, reserved bytes),
// PELKO_ERROR_INVALID_REASON, PELKO_ERROR_INVALID_GENERATION (a kind byte), then the
// validation's own.
std::uint32_t pelko_trust_review_decode(const std::uint8_t* bytes, std::size_t length,
                                        pelko_trust_review* out);

// PELKO_ERROR_INVALID_IDENTIFIER (zero host or operation), PELKO_ERROR_ZERO_KEY,
// PELKO_ERROR_INVALID_GENERATION (id and serial against the kind), PELKO_ERROR_NOT_SUCCESSOR.
std::uint32_t pelko_trust_review_validate(const pelko_trust_review& review);

// SHA-256 of the 32-byte label and the re-encoded record of a valid review.
std::uint32_t pelko_trust_review_digest(const pelko_trust_review& review, std::uint8_t out[32]);

// The canonical record of a review; decoding a record and encoding it again gives its bytes.
void trustReviewEncode(const pelko_trust_review& review, std::uint8_t out[kTrustRecordLength]);

// Serial, kind, id and key, byte for byte.
bool pelko_trust_generation_equal(const pelko_trust_generation& a, const pelko_trust_generation& b);

// Kind, id and serial agree: a legacy key has neither id nor serial, a generation has both.
bool trustGenerationShapeOk(std::uint32_t kind, std::uint32_t serial, const std::uint8_t* id);

// The rules of the two checks on a decoded record and an input whose fields were checked:
// PELKO_MALFORMED for a record that does not validate, PELKO_CHANGED for another host,
// generation or digest, then each check's own outcome.
pelko_status pelko_trust_status_verify(const pelko_trust_review& review,
                                       const pelko_trust_status& input, std::uint32_t* retiring);
pelko_status pelko_trust_adoption_verify(const pelko_trust_review& review,
                                         const pelko_trust_adoption& input);

} // namespace pelko::native
