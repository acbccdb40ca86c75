#pragma once

// Generations of a host key and the trust context of one reviewed rotation between two of them.
// A context is built only from its canonical 160-byte review record, so its fields can never
// disagree with the reviewed bytes.
//
//   auto context = CoreTrustContext::fromCanonical(record);          // NoiseError malformed
//   context.verify(host.bytes, CoreTrustGeneration::legacy(savedKey),
//                  CoreTrustContext::Evidence::authenticatedPredecessor, true);

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>

namespace pelko {

struct CoreTrustGeneration {
    // The engine's raw values; the review record and the native check number them 1 and 2.
    enum class Kind : std::uint32_t { legacy = 0, generation = 1 };

    Kind kind = Kind::legacy;
    Bytes id; // exactly 16 bytes
    std::uint32_t serial = 0;
    Bytes publicKey; // exactly 32 bytes

    CoreTrustGeneration() = default;
    // Throws NoiseError malformed unless `id` has 16 bytes and `publicKey` 32.
    CoreTrustGeneration(Kind kind, Bytes id, std::uint32_t serial, Bytes publicKey);
    // Kind legacy, sixteen zero bytes, serial 0. Throws NoiseError malformed for a key that is
    // not 32 bytes.
    static CoreTrustGeneration legacy(ByteView publicKey);

    static std::optional<Kind> kindFrom(std::uint32_t raw);

    friend bool operator==(const CoreTrustGeneration&, const CoreTrustGeneration&) = default;
};

struct CoreTrustContext {
    enum class Reason : std::uint32_t { proactive = 0, suspectedCompromise = 1 };
    enum class Evidence : std::uint32_t {
        unverified = 0,
        authenticatedPredecessor = 1,
        independentlyVerified = 2,
    };

    Bytes canonical; // the 160-byte review record
    CoreIdentity host;
    CoreIdentity operation;
    CoreTrustGeneration previous;
    CoreTrustGeneration candidate;
    Reason reason = Reason::proactive;
    Bytes digest; // 32 bytes

    // Parses the record through the native core; any refusal is NoiseError malformed.
    static CoreTrustContext fromCanonical(ByteView canonical);

    // Whether a client that trusts `previous` of `host` may adopt this rotation with `evidence`.
    // Returns normally when it may; every refusal (a changed, malformed or unconfirmed rotation,
    // or evidence too weak for the reason) throws NoiseError malformed.
    void verify(ByteView host, const CoreTrustGeneration& previous, Evidence evidence,
                bool adoption) const;

    friend bool operator==(const CoreTrustContext&, const CoreTrustContext&) = default;
};

} // namespace pelko
