/*
 * Lays out a record from fields a test may change before it calls build(). One-byte host,
 * operation, id and key fields are repeated over the whole width of their place in the record.
 * Nothing is validated, so a test can also make records a parser has to refuse.
 */
#pragma once

// Builds 160-byte trust generation review records for tests. Header-only; not in any library.

#include "core/base/bytes.h"

#include <cstdint>
#include <cstring>

namespace pelko::testing {

struct TrustRecordBuilder {
    std::uint8_t reason = 0;
    std::uint8_t previousKind = 1; // legacy
    std::uint32_t previousSerial = 0;
    std::uint32_t candidateSerial = 1;
    std::uint8_t host = 0x11;
    std::uint8_t operation = 0x22;
    // Zero gives the same sixteen zero bytes as CoreTrustGeneration::legacy.
    std::uint8_t previousId = 0x00;
    std::uint8_t candidateId = 0x44;
    std::uint8_t previousKey = 0x55;
    std::uint8_t candidateKey = 0x66;

    Bytes build() const {
        // The last field ends at 116 + 32 = 148, so the final 12 bytes stay zero.
        Bytes r(160, 0);
        std::memcpy(r.data(), "PLKTRUST", 8);
        r[8] = 1;
        r[9] = reason;
        r[10] = previousKind;
        r[11] = 2;
        put32(r.data() + 12, previousSerial);
        put32(r.data() + 16, candidateSerial);
        std::memset(r.data() + 20, host, 16);
        std::memset(r.data() + 36, operation, 16);
        std::memset(r.data() + 52, previousId, 16);
        std::memset(r.data() + 68, candidateId, 16);
        std::memset(r.data() + 84, previousKey, 32);
        std::memset(r.data() + 116, candidateKey, 32);
        return r;
    }

  private:
    // Writes the highest byte first on every machine: 1 becomes 00 00 00 01.
    static void put32(std::uint8_t* b, std::uint32_t v) {
        b[0] = static_cast<std::uint8_t>(v >> 24);
        b[1] = static_cast<std::uint8_t>(v >> 16);
        b[2] = static_cast<std::uint8_t>(v >> 8);
        b[3] = static_cast<std::uint8_t>(v);
    }
};

} // namespace pelko::testing
