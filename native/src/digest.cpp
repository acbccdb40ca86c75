#include "common.h"

#include <cstddef>
#include <pelko/digest.h>
#include <sodium.h>

extern "C" pelko_status pelko_digest_sha256(const uint8_t* input, ptrdiff_t length,
                                            uint8_t* output) {
    using namespace pelko::native;
    if (output == nullptr || !range_ok(input, length) || !range_ok(output, std::size_t{32})) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto size = usize(length);
    if (overlaps(input, size, output, 32))
        return PELKO_BAD_ARGUMENT;
    if (size > PELKO_DIGEST_MAX_INPUT)
        return PELKO_OVER_LIMIT;
    crypto_hash_sha256(output, size == 0 ? reinterpret_cast<const uint8_t*>("") : input, size);
    return PELKO_OK;
}

// The context is libsodium's own state, so the pieces cost no copy and nothing is allocated.
static_assert(sizeof(pelko_sha256_context) == sizeof(crypto_hash_sha256_state));
static_assert(offsetof(pelko_sha256_context, count) == offsetof(crypto_hash_sha256_state, count));
static_assert(offsetof(pelko_sha256_context, block) == offsetof(crypto_hash_sha256_state, buf));

namespace {

crypto_hash_sha256_state* sodiumState(pelko_sha256_context* context) {
    return reinterpret_cast<crypto_hash_sha256_state*>(context);
}

} // namespace

extern "C" void pelko_sha256_init(pelko_sha256_context* context) {
    crypto_hash_sha256_init(sodiumState(context));
}

extern "C" void pelko_sha256_update(pelko_sha256_context* context, const uint8_t* bytes,
                                    size_t length) {
    if (length == 0)
        return;
    crypto_hash_sha256_update(sodiumState(context), bytes, length);
}

extern "C" void pelko_sha256_final(pelko_sha256_context* context, uint8_t* output) {
    crypto_hash_sha256_final(sodiumState(context), output);
}
