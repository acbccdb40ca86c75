// The incremental verifier: the running SHA-256 of an attachment's bytes, fed in order into a
// caller-owned block, compared with the descriptor's digest once the last byte is in.
#include "assets_internal.h"

#include <pelko/digest.h>

namespace {

using namespace pelko::native;
using namespace pelko::native::assets;

constexpr std::uint64_t kVerifierMagic = magic_of("pelkoAV1");

// The fields in the order the format gives them, the magic and the self pointer last.
struct alignas(PELKO_ASSET_VERIFIER_ALIGN) Verifier {
    pelko_sha256_context hash;
    std::uint64_t size;
    std::uint64_t taken;
    std::uint8_t expected[32];
    std::uint8_t finished;
    BlockHeader header;
};
static_assert(sizeof(Verifier) <= PELKO_ASSET_VERIFIER_SIZE);
static_assert(alignof(Verifier) == PELKO_ASSET_VERIFIER_ALIGN);
static_assert(offsetof(Verifier, hash) == 0);
static_assert(offsetof(Verifier, header) > offsetof(Verifier, finished));
constexpr std::size_t kHeaderAt = offsetof(Verifier, header);

// A block that is null, foreign, cleared or was moved after it was begun.
pelko_status verifierOf(const void* block, const Verifier** out) {
    if (const pelko_status status = block_check_at(block, kHeaderAt, kVerifierMagic);
        status != PELKO_OK)
        return status;
    *out = static_cast<const Verifier*>(block);
    return PELKO_OK;
}

} // namespace

extern "C" size_t pelko_asset_verifier_size(void) {
    return PELKO_ASSET_VERIFIER_SIZE;
}

extern "C" size_t pelko_asset_verifier_align(void) {
    return PELKO_ASSET_VERIFIER_ALIGN;
}

extern "C" pelko_status pelko_asset_verifier_begin(void* block, size_t size,
                                                   const pelko_asset_descriptor* descriptor) {
    if (block == nullptr || size < PELKO_ASSET_VERIFIER_SIZE ||
        reinterpret_cast<std::uintptr_t>(block) % PELKO_ASSET_VERIFIER_ALIGN != 0) {
        return PELKO_BAD_ARGUMENT;
    }
    auto* v = static_cast<Verifier*>(block);
    // Cleared first, so a begin refused below leaves a block that every entry refuses.
    __atomic_store_n(&v->header.magic, 0, __ATOMIC_RELEASE);
    if (descriptor == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = check(*descriptor); status != PELKO_OK)
        return status;
    if (overlapsDescriptor(*descriptor, block, PELKO_ASSET_VERIFIER_SIZE))
        return PELKO_BAD_ARGUMENT;
    pelko_sha256_init(&v->hash);
    v->size = descriptor->size;
    v->taken = 0;
    std::memcpy(v->expected, descriptor->sha256, sizeof v->expected);
    v->finished = 0;
    block_seal_at(block, kHeaderAt, kVerifierMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_asset_verifier_next(const void* block, uint64_t* offset,
                                                  uint64_t* length) {
    if (block == nullptr || offset == nullptr || length == nullptr)
        return PELKO_BAD_ARGUMENT;
    const Verifier* v = nullptr;
    if (const pelko_status status = verifierOf(block, &v); status != PELKO_OK)
        return status;
    const std::uint64_t remaining = v->size - v->taken;
    *offset = v->taken;
    *length = (v->finished & 1) != 0              ? 0
              : remaining < PELKO_ASSET_CHUNK_MAX ? remaining
                                                  : PELKO_ASSET_CHUNK_MAX;
    return PELKO_OK;
}

extern "C" pelko_status pelko_asset_verifier_update(void* block, uint64_t offset,
                                                    const uint8_t* bytes, size_t length) {
    const Verifier* checked = nullptr;
    if (const pelko_status status = verifierOf(block, &checked); status != PELKO_OK)
        return status;
    if (!range_ok(bytes, length) || overlaps(bytes, length, block, PELKO_ASSET_VERIFIER_SIZE))
        return PELKO_BAD_ARGUMENT;
    auto* v = static_cast<Verifier*>(block);
    if ((v->finished & 1) != 0 || length == 0 || offset != v->taken ||
        length > v->size - v->taken) {
        return PELKO_REFUSED_STATE;
    }
    pelko_sha256_update(&v->hash, bytes, length);
    v->taken += length;
    return PELKO_OK;
}

extern "C" pelko_status pelko_asset_verifier_finish(void* block) {
    const Verifier* v = nullptr;
    if (const pelko_status status = verifierOf(block, &v); status != PELKO_OK)
        return status;
    if ((v->finished & 1) != 0 || v->taken < v->size)
        return PELKO_REFUSED_STATE;
    // On a copy, so a mismatch leaves the block as it was and a repeated finish answers again.
    pelko_sha256_context copy = v->hash;
    std::uint8_t digest[32];
    pelko_sha256_final(&copy, digest);
    const bool equal = sodium_memcmp(digest, v->expected, sizeof digest) == 0;
    sodium_memzero(&copy, sizeof copy);
    if (!equal)
        return PELKO_AUTHENTICATION_FAILED;
    static_cast<Verifier*>(block)->finished = 1;
    return PELKO_OK;
}

extern "C" void pelko_asset_verifier_clear(void* block) {
    const Verifier* v = nullptr;
    if (verifierOf(block, &v) == PELKO_OK)
        __atomic_store_n(&static_cast<Verifier*>(block)->header.magic, 0, __ATOMIC_RELEASE);
}
