#pragma once

// Builds trust generation review records for tests from their fields, so that each case changes
// one field of a valid record. Header-only and free of the engine's headers, so the native
// core's tests use it too. Byte fields are filled with one repeated byte.
//
//   TrustRecordBuilder b;            // a legacy key replaced by generation 1, proactively
//   b.candidateSerial = 2;           // ... now not a successor
//   Bytes record = b.build();
//   Bytes digest = b.digest();       // SHA-256 of the label and the record

#include <cstdint>
#include <cstring>
#include <pelko/trust_context.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace pelko::test_support {

struct TrustRecordBuilder {
    // The engine's Bytes, spelled out so that the native core's tests need no engine header.
    using Bytes = std::vector<std::uint8_t>;

    std::string magic = "PLKTRUST";
    std::uint8_t formatVersion = 1;
    std::uint8_t reason = 0;
    std::uint8_t previousKind = 1; // legacy
    std::uint8_t candidateKind = 2;
    std::uint32_t previousSerial = 0;
    std::uint32_t candidateSerial = 1;
    std::uint8_t host = 0x11;
    std::uint8_t operation = 0x22;
    std::uint8_t previousId = 0x00;
    std::uint8_t candidateId = 0x44;
    std::uint8_t previousKey = 0x55;
    std::uint8_t candidateKey = 0x66;
    std::uint8_t lastReservedByte = 0; // byte 159
    std::size_t length = 160;          // cut short or padded with zeros

    Bytes build() const {
        Bytes r(160, 0);
        std::memcpy(r.data(), magic.data(), magic.size() < 8 ? magic.size() : 8);
        r[8] = formatVersion;
        r[9] = reason;
        r[10] = previousKind;
        r[11] = candidateKind;
        put32(r.data() + 12, previousSerial);
        put32(r.data() + 16, candidateSerial);
        std::memset(r.data() + 20, host, 16);
        std::memset(r.data() + 36, operation, 16);
        std::memset(r.data() + 52, previousId, 16);
        std::memset(r.data() + 68, candidateId, 16);
        std::memset(r.data() + 84, previousKey, 32);
        std::memset(r.data() + 116, candidateKey, 32);
        r[159] = lastReservedByte;
        r.resize(length, 0);
        return r;
    }

    // The review digest of the built record: SHA-256 over the 32-byte label and the record.
    Bytes digest() const {
        const std::string label = "pelko-trust-generation-review-v1";
        Bytes input(label.begin(), label.end());
        const Bytes record = build();
        input.insert(input.end(), record.begin(), record.end());
        Bytes out(32);
        crypto_hash_sha256(out.data(), input.data(), input.size());
        return out;
    }

    Bytes hostBytes() const { return Bytes(16, host); }

    pelko_key_generation previousGeneration() const {
        return generation(previousKind, previousSerial, previousId, previousKey);
    }
    pelko_key_generation candidateGeneration() const {
        return generation(candidateKind, candidateSerial, candidateId, candidateKey);
    }

    // A host's status proving this rotation at `stage`.
    pelko_trust_status status(std::uint32_t stage, std::uint64_t grantRevision = 1) const {
        pelko_trust_status s{};
        std::memset(s.host, host, 16);
        s.authenticated = candidateGeneration();
        const Bytes d = digest();
        std::memcpy(s.digest, d.data(), 32);
        s.stage = stage;
        s.grant_revision = grantRevision;
        return s;
    }

    // A client's request to adopt this rotation from its previous generation.
    pelko_trust_adoption adoption(std::uint32_t evidence, std::uint32_t confirmed = 1) const {
        pelko_trust_adoption a{};
        std::memset(a.host, host, 16);
        a.trusted = previousGeneration();
        const Bytes d = digest();
        std::memcpy(a.digest, d.data(), 32);
        a.evidence = evidence;
        a.confirmed = confirmed;
        return a;
    }

  private:
    static pelko_key_generation generation(std::uint8_t kind, std::uint32_t serial, std::uint8_t id,
                                           std::uint8_t key) {
        pelko_key_generation g{};
        g.kind = kind;
        g.serial = serial;
        std::memset(g.id, id, 16);
        std::memset(g.public_key, key, 32);
        return g;
    }

    static void put32(std::uint8_t* b, std::uint32_t v) {
        b[0] = static_cast<std::uint8_t>(v >> 24);
        b[1] = static_cast<std::uint8_t>(v >> 16);
        b[2] = static_cast<std::uint8_t>(v >> 8);
        b[3] = static_cast<std::uint8_t>(v);
    }
};

} // namespace pelko::test_support
