#pragma once

// The direct carrier: record lengths on a TCP stream and the host's DNS-SD advertisement.

#include "core/base/bytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

struct CoreDirectWire {
    CoreDirectWire() = delete;

    static constexpr std::string_view serviceType = "_pelko._tcp";
    static constexpr std::uint16_t multicastPort = 5353;

    // The length behind a 4-byte prefix (33 to 262,144); NoiseError malformed otherwise.
    static std::uint32_t recordLength(ByteView prefix);

    // True only for a valid advertisement of the host with this identifier and key.
    static bool verifyAdvertisement(ByteView txtRecord, ByteView hostIdentifier, ByteView hostKey);

    struct Advertisement {
        Bytes txtRecord;          // 58 bytes
        std::string instanceName; // "p-" and the nonce in hexadecimal
    };
    // Throws NoiseError malformed for an identifier, key or nonce of the wrong length.
    static Advertisement makeAdvertisement(ByteView hostIdentifier, ByteView hostKey,
                                           ByteView nonce);
};

// The relay's wire formats are the relay frame and the remote client's records; nothing else
// belongs here yet.
struct CoreRelayWire {
    CoreRelayWire() = delete;
};

// Four words from the host's and the device's public keys, the same on both screens.
struct CorePairingWords {
    CorePairingWords() = delete;
    // Throws NoiseError malformed unless both keys are 32 bytes.
    static std::array<std::string, 4> words(ByteView hostPublicKey, ByteView devicePublicKey);
};

} // namespace pelko
