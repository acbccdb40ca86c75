/*
 * Keyed hashing and key derivation on libsodium's incremental HMAC-SHA-256. `hkdf_sha256`
 * condenses salt and input into one 32-byte key with `hmac_sha256`, then stretches that key to the
 * requested length. Both functions wipe their secret intermediates once they are used up.
 */
#include "noise_primitives.h"

#include "common.h"

#include <sodium.h>

namespace pelko::native {

void hmac_sha256(const std::uint8_t* key, std::size_t key_length, const std::uint8_t* data,
                 std::size_t data_length, std::uint8_t out[32]) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key, key_length);
    crypto_auth_hmacsha256_update(&state, data, data_length);
    crypto_auth_hmacsha256_final(&state, out);
    wipe(&state, sizeof state);
}

bool hkdf_sha256(const std::uint8_t* salt, std::size_t salt_length, const std::uint8_t* ikm,
                 std::size_t ikm_length, const std::uint8_t* info, std::size_t info_length,
                 std::uint8_t* out, std::size_t out_length) {
    if (out_length == 0 || out_length > 255 * 32)
        return false;
    std::uint8_t prk[32];
    hmac_sha256(salt, salt_length, ikm, ikm_length, prk);

    std::uint8_t block[32];
    std::size_t written = 0;
    // Every block after the first also absorbs the one before it, so blocks must be made in order.
    // The length check keeps block numbers within 1 to 255, which fits the one-byte counter. For
    // 80 bytes the loop runs three times and copies 32, 32 and 16.
    for (std::uint8_t counter = 1; written < out_length; ++counter) {
        crypto_auth_hmacsha256_state state;
        crypto_auth_hmacsha256_init(&state, prk, sizeof prk);
        if (counter > 1)
            crypto_auth_hmacsha256_update(&state, block, sizeof block);
        crypto_auth_hmacsha256_update(&state, info, info_length);
        crypto_auth_hmacsha256_update(&state, &counter, 1);
        crypto_auth_hmacsha256_final(&state, block);
        wipe(&state, sizeof state);
        std::size_t take = out_length - written < 32 ? out_length - written : 32;
        std::memcpy(out + written, block, take);
        written += take;
    }
    wipe(prk, sizeof prk);
    wipe(block, sizeof block);
    return true;
}

} // namespace pelko::native
