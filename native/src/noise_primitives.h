// Constant-time comparison and the HMAC-SHA-256 based HKDF the channel derives its keys with.
#pragma once

#include "common.h"

#include <cstddef>
#include <cstdint>

namespace pelko::native {

// Constant-time equality, for tags and keys.
inline bool equal_ct(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    std::uint8_t acc = 0;
    for (std::size_t i = 0; i < length; ++i)
        acc |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return acc == 0;
}

// RFC 5869 extract-then-expand over HMAC-SHA-256. `out_length` is at most 255 * 32 bytes; the
// channel asks for 64 or 96. Returns false only for an impossible length.
bool hkdf_sha256(const std::uint8_t* salt, std::size_t salt_length, const std::uint8_t* ikm,
                 std::size_t ikm_length, const std::uint8_t* info, std::size_t info_length,
                 std::uint8_t* out, std::size_t out_length);

void hmac_sha256(const std::uint8_t* key, std::size_t key_length, const std::uint8_t* data,
                 std::size_t data_length, std::uint8_t out[32]);

} // namespace pelko::native
