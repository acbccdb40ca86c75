#pragma once

// A device's X25519 key pair for the Noise channel.

#include "core/base/bytes.h"

#include <optional>

namespace pelko {

struct NoiseKeyPair {
    Bytes privateKey; // 32 bytes, exactly as generated or stored (not clamped)
    Bytes publicKey;  // X25519(privateKey, 9)

    // Without a key, 32 fresh bytes from the secure generator. Throws NoiseError malformed for a
    // key that is not 32 bytes.
    explicit NoiseKeyPair(std::optional<ByteView> privateKey = std::nullopt);

    friend bool operator==(const NoiseKeyPair&, const NoiseKeyPair&) = default;
};

} // namespace pelko
