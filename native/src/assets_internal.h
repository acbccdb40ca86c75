// What the attachment family's sources share: the descriptor check and digest and the
// length-prefixed SHA-256 stream every attachment digest is written with.
#pragma once

#include "common.h"

#include <pelko/assets.h>
#include <sodium.h>

namespace pelko::native::assets {

// PELKO_OK, or the status of the first descriptor rule broken.
pelko_status check(const pelko_asset_descriptor& d);

// The descriptor digest of a descriptor the check accepted.
void descriptorDigest(const pelko_asset_descriptor& d, std::uint8_t* out);

// True when `out` (32 bytes, or `length` bytes) shares a byte with the record, its name or its
// media type.
bool overlapsDescriptor(const pelko_asset_descriptor& d, const void* out, std::size_t length);

inline bool bytesOk(const pelko_asset_bytes& bytes) {
    return range_ok(bytes.data, bytes.length);
}

// Every variable field goes in behind its length as a big-endian 64-bit number.
struct Stream {
    crypto_hash_sha256_state state;
    Stream() { crypto_hash_sha256_init(&state); }
    void number(std::uint64_t value) {
        std::uint8_t be[8];
        storeBe64(be, value);
        crypto_hash_sha256_update(&state, be, sizeof be);
    }
    void field(const void* data, std::size_t length) {
        number(length);
        if (length != 0)
            crypto_hash_sha256_update(&state, static_cast<const std::uint8_t*>(data), length);
    }
    template <std::size_t N> void label(const char (&text)[N]) { field(text, N - 1); }
    void target(const pelko_target& t) {
        field(t.host, 16);
        field(t.session, 16);
        field(t.incarnation, 16);
    }
    void finish(std::uint8_t* out) { crypto_hash_sha256_final(&state, out); }
};

} // namespace pelko::native::assets
