// Byte order helpers and the HMAC-SHA-256 based HKDF the channel derives its keys with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelko::native {

inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void store_be64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

inline std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint16_t load_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline void store_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline bool all_zero(const std::uint8_t* p, std::size_t length) {
    std::uint8_t acc = 0;
    for (std::size_t i = 0; i < length; ++i)
        acc |= p[i];
    return acc == 0;
}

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
