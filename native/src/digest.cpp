/*
 * Computes SHA-256, either in one call over a caller's buffer or piecewise through a context the
 * caller owns. A context goes through init, then updates of whatever lengths, then final; the
 * one-call form runs the same steps on a stack context. On x86-64 with the SHA extensions, updates
 * compress whole blocks with code written here, otherwise libsodium does it; both work on the same
 * state, so init and final are libsodium's either way. Beyond the contexts, the one piece of
 * mutable shared state is the cached processor check.
 */
#include "common.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <pelko/digest.h>
#include <sodium.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

extern "C" pelko_status pelko_digest_sha256(const uint8_t* input, ptrdiff_t length,
                                            uint8_t* output) {
    using namespace pelko::native;
    // Every check comes before the first write, so a refused call leaves `output` as it was.
    if (output == nullptr || !range_ok(input, length) || !range_ok(output, std::size_t{32})) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto size = usize(length);
    if (overlaps(input, size, output, 32))
        return PELKO_BAD_ARGUMENT;
    // This limit binds the one-call form only; pelko_sha256_update checks no maximum.
    if (size > PELKO_DIGEST_MAX_INPUT)
        return PELKO_OVER_LIMIT;
    pelko_sha256_context context;
    pelko_sha256_init(&context);
    pelko_sha256_update(&context, input, size);
    pelko_sha256_final(&context, output);
    return PELKO_OK;
}

// The context is libsodium's own state, so the pieces cost no copy and nothing is allocated.
static_assert(sizeof(pelko_sha256_context) == sizeof(crypto_hash_sha256_state));
// Equal size would not reveal swapped fields. updateWithExtensions writes `count` and `block`
// directly, and libsodium's final then reads them as its own.
static_assert(offsetof(pelko_sha256_context, count) == offsetof(crypto_hash_sha256_state, count));
static_assert(offsetof(pelko_sha256_context, block) == offsetof(crypto_hash_sha256_state, buf));

namespace {

crypto_hash_sha256_state* sodiumState(pelko_sha256_context* context) {
    return reinterpret_cast<crypto_hash_sha256_state*>(context);
}

#if defined(__x86_64__)

// Attachments and payloads of tens of MiB are hashed on every load: where the processor has the
// SHA extensions, whole blocks go through them (several times libsodium's portable rounds), and
// libsodium keeps the padding and the final block, on the same state.

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// 0 unknown, 1 present, 2 absent; every thread that asks finds the same answer.
std::atomic<int> shaExtensions{0};

bool hasShaExtensions() {
    // Relaxed order is enough because the integer is the whole message: no other memory is
    // published with it.
    int known = shaExtensions.load(std::memory_order_relaxed);
    if (known == 0) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        bool present = false;
        // compressBlocks is compiled for all three instruction sets, so all must be present. The
        // leaf 7 query overwrites the leaf 1 registers, so `c` has to be tested first.
        if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0 &&
            __get_cpuid_count(7, 0, &a, &b, &c, &d))
            present = (b & bit_SHA) != 0;
        known = present ? 1 : 2;
        shaExtensions.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

// The compression function over `blocks` whole 64-byte blocks.
__attribute__((target("sha,sse4.1,ssse3"))) void
compressBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    // Reverses the bytes within each 32-bit lane, since SHA-256 words are big-endian: bytes 61 62
    // 63 80 become 0x61626380.
    const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the words as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // Names list lanes from highest to lowest. 0xB1 swaps neighbours and 0x1B reverses all four,
    // so the halves can be joined into ABEF and CDGH.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    // With zero blocks the state is unpacked again unchanged, which updateWithExtensions relies on
    // for short input.
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[4];
        for (int i = 0; i < 4; ++i)
            words[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteOrder);
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            __m128i scheduled = _mm_add_epi32(
                words[group % 4],
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
            // Each instruction runs two rounds on the low two lanes of `scheduled` and returns the
            // new ABEF, while the old ABEF becomes CDGH. The two variables therefore trade roles
            // and are back in place after the second call; 0x0E brings down the upper two words
            // for it.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, scheduled);
            scheduled = _mm_shuffle_epi32(scheduled, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, scheduled);
            // Group 0 makes words 16 to 19 and group 11 makes 60 to 63, the last ones needed.
            if (group < 12) {
                // The four words of group + 4 from groups group .. group + 3.
                const __m128i& w0 = words[group % 4];
                const __m128i& w1 = words[(group + 1) % 4];
                const __m128i& w2 = words[(group + 2) % 4];
                const __m128i& w3 = words[(group + 3) % 4];
                // The alignment picks the words seven back: for group 0 these are words 9 to 12,
                // out of w2 and w3.
                const __m128i partial =
                    _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
                words[group % 4] = _mm_sha256msg2_epu32(partial, w3);
            }
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

// libsodium's update, with the whole blocks compressed as above: `count` in bits, the partial
// block in `block`, as libsodium's final expects them.
void updateWithExtensions(pelko_sha256_context* context, const uint8_t* bytes, size_t length) {
    // Must be read before `count` grows. A count of 800 bits is 100 bytes, so 36 are held; a
    // further 100 bytes give 28 to fill the block, 64 compressed in place and 8 kept.
    size_t held = static_cast<size_t>((context->count >> 3) & 63);
    context->count += static_cast<uint64_t>(length) << 3;
    if (held > 0) {
        const size_t taken = length < 64 - held ? length : 64 - held;
        std::memcpy(context->block + held, bytes, taken);
        bytes += taken;
        length -= taken;
        if (held + taken < 64)
            return;
        compressBlocks(context->state, context->block, 1);
    }
    compressBlocks(context->state, bytes, length / 64);
    std::memcpy(context->block, bytes + (length & ~size_t{63}), length & 63);
}

#endif

} // namespace

extern "C" void pelko_sha256_init(pelko_sha256_context* context) {
    crypto_hash_sha256_init(sodiumState(context));
}

extern "C" void pelko_sha256_update(pelko_sha256_context* context, const uint8_t* bytes,
                                    size_t length) {
    // Returns before `bytes` is looked at, so a null pointer is accepted with length zero.
    if (length == 0)
        return;
#if defined(__x86_64__)
    if (hasShaExtensions()) {
        updateWithExtensions(context, bytes, length);
        return;
    }
#endif
    crypto_hash_sha256_update(sodiumState(context), bytes, length);
}

extern "C" void pelko_sha256_final(pelko_sha256_context* context, uint8_t* output) {
    crypto_hash_sha256_final(sodiumState(context), output);
}
