// A trust context is only ever built from its canonical record, so its fields cannot disagree
// with the bytes that were reviewed, and its digest is always the digest of those bytes.
#include "common.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <pelko/trust_context.h>
#include <sodium.h>

namespace pelko::native {
namespace {

constexpr std::uint8_t kMagic[8] = {'P', 'L', 'K', 'T', 'R', 'U', 'S', 'T'};
constexpr char kDigestLabel[] = "pelko-trust-generation-review-v1";
static_assert(sizeof(kDigestLabel) - 1 == 32);

enum class RecordError {
    none,
    invalidRecord,
    invalidReason,
    invalidGeneration,
    invalidIdentifier,
    zeroKey,
    notSuccessor
};

struct Generation {
    std::uint32_t serial;
    std::uint8_t kind;
    std::uint8_t id[16];
    std::uint8_t key[32];
};

struct Review {
    std::uint8_t host[16];
    std::uint8_t operation[16];
    Generation previous;
    Generation candidate;
    std::uint8_t reason;
};

// Kind, id and serial must agree: a legacy key has neither id nor serial, a generation has both.
bool generation_shape_ok(std::uint32_t kind, std::uint32_t serial, const std::uint8_t* id) {
    if (kind == PELKO_KEY_GENERATION_LEGACY)
        return allZero(id, 16) && serial == 0;
    if (kind == PELKO_KEY_GENERATION_NUMBERED)
        return !allZero(id, 16) && serial != 0;
    return false;
}

RecordError validate(const Review& review) {
    if (allZero(review.host, 16) || allZero(review.operation, 16)) {
        return RecordError::invalidIdentifier;
    }
    for (const Generation* g : {&review.previous, &review.candidate}) {
        if (allZero(g->key, 32))
            return RecordError::zeroKey;
        if (!generation_shape_ok(g->kind, g->serial, g->id))
            return RecordError::invalidGeneration;
    }
    const Generation& p = review.previous;
    const Generation& c = review.candidate;
    if (c.kind != PELKO_KEY_GENERATION_NUMBERED || std::memcmp(c.id, p.id, 16) == 0 ||
        std::memcmp(c.key, p.key, 32) == 0 || p.serial == 0xFFFFFFFFu || c.serial != p.serial + 1) {
        return RecordError::notSuccessor;
    }
    return RecordError::none;
}

RecordError decode(const std::uint8_t* bytes, std::size_t length, Review& out) {
    if (length != PELKO_TRUST_RECORD_LENGTH || std::memcmp(bytes, kMagic, 8) != 0 ||
        bytes[8] != 1 || !allZero(bytes + 148, 12)) {
        return RecordError::invalidRecord;
    }
    if (bytes[9] > 1)
        return RecordError::invalidReason;
    for (std::size_t at : {std::size_t{10}, std::size_t{11}}) {
        if (bytes[at] != PELKO_KEY_GENERATION_LEGACY &&
            bytes[at] != PELKO_KEY_GENERATION_NUMBERED) {
            return RecordError::invalidGeneration;
        }
    }
    Review review{};
    review.reason = bytes[9];
    review.previous.kind = bytes[10];
    review.candidate.kind = bytes[11];
    review.previous.serial = loadBe32(bytes + 12);
    review.candidate.serial = loadBe32(bytes + 16);
    std::memcpy(review.host, bytes + 20, 16);
    std::memcpy(review.operation, bytes + 36, 16);
    std::memcpy(review.previous.id, bytes + 52, 16);
    std::memcpy(review.candidate.id, bytes + 68, 16);
    std::memcpy(review.previous.key, bytes + 84, 32);
    std::memcpy(review.candidate.key, bytes + 116, 32);
    if (RecordError e = validate(review); e != RecordError::none)
        return e;
    out = review;
    return RecordError::none;
}

// The digest re-encodes the validated review, so it is the digest of the canonical bytes.
RecordError digest(const Review& review, std::uint8_t out[32]) {
    if (RecordError e = validate(review); e != RecordError::none)
        return e;
    std::uint8_t record[PELKO_TRUST_RECORD_LENGTH] = {};
    std::memcpy(record, kMagic, 8);
    record[8] = 1;
    record[9] = review.reason;
    record[10] = review.previous.kind;
    record[11] = review.candidate.kind;
    storeBe32(record + 12, review.previous.serial);
    storeBe32(record + 16, review.candidate.serial);
    std::memcpy(record + 20, review.host, 16);
    std::memcpy(record + 36, review.operation, 16);
    std::memcpy(record + 52, review.previous.id, 16);
    std::memcpy(record + 68, review.candidate.id, 16);
    std::memcpy(record + 84, review.previous.key, 32);
    std::memcpy(record + 116, review.candidate.key, 32);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kDigestLabel), 32);
    crypto_hash_sha256_update(&state, record, sizeof(record));
    crypto_hash_sha256_final(&state, out);
    wipe(&state, sizeof(state));
    return RecordError::none;
}

pelko_status status_of(RecordError e) {
    switch (e) {
    case RecordError::none:
        return PELKO_OK;
    case RecordError::invalidRecord:
        return PELKO_UNSUPPORTED_VERSION;
    default:
        return PELKO_MALFORMED;
    }
}

// Decodes and digests; both steps fail with the same statuses.
pelko_status read_record(const std::uint8_t* bytes, ptrdiff_t length, Review& review,
                         std::uint8_t out_digest[32]) {
    if (RecordError e = decode(bytes, usize(length), review); e != RecordError::none) {
        return status_of(e);
    }
    return status_of(digest(review, out_digest));
}

bool generation_equal(const pelko_key_generation& given, const Generation& record) {
    return given.kind == record.kind && given.serial == record.serial &&
           std::memcmp(given.id, record.id, 16) == 0 &&
           std::memcmp(given.public_key, record.key, 32) == 0;
}

void export_generation(const Generation& g, pelko_key_generation& out) {
    out.kind = g.kind;
    out.serial = g.serial;
    std::memcpy(out.id, g.id, 16);
    std::memcpy(out.public_key, g.key, 32);
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_trust_context_parse(const uint8_t* record, ptrdiff_t length,
                                                  pelko_trust_context* out) {
    if (!range_ok(record, length) || out == nullptr ||
        overlaps(record, usize(length), out, sizeof(*out))) {
        return PELKO_BAD_ARGUMENT;
    }
    Review review{};
    std::uint8_t record_digest[32];
    if (pelko_status s = read_record(record, length, review, record_digest); s != PELKO_OK) {
        return s;
    }
    std::memcpy(out->host, review.host, 16);
    std::memcpy(out->operation, review.operation, 16);
    export_generation(review.previous, out->previous);
    export_generation(review.candidate, out->candidate);
    out->reason = review.reason;
    std::memcpy(out->digest, record_digest, 32);
    return PELKO_OK;
}

extern "C" pelko_status pelko_trust_context_check_adoption(const uint8_t* record, ptrdiff_t length,
                                                           const pelko_trust_adoption* input) {
    if (!range_ok(record, length) || input == nullptr)
        return PELKO_BAD_ARGUMENT;
    Review review{};
    std::uint8_t record_digest[32];
    if (RecordError e = decode(record, usize(length), review); e == RecordError::invalidRecord) {
        return PELKO_UNSUPPORTED_VERSION;
    } else if (e != RecordError::none) {
        return PELKO_MALFORMED;
    }
    const pelko_trust_adoption in = *input;
    if (in.confirmed > 1 || in.evidence > 2)
        return PELKO_BAD_ARGUMENT;
    const pelko_key_generation& t = in.trusted;
    if (!generation_shape_ok(t.kind, t.serial, t.id) || allZero(t.public_key, 32)) {
        return PELKO_MALFORMED;
    }
    if (pelko_status s = status_of(digest(review, record_digest)); s != PELKO_OK)
        return s;
    if (std::memcmp(in.host, review.host, 16) != 0 || !generation_equal(t, review.previous) ||
        std::memcmp(in.digest, record_digest, 32) != 0) {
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
