#pragma once

// Generations of a host key and the trust context of one reviewed rotation between two of them.
// A context is built only from its canonical 160-byte review record, so its fields can never
// disagree with the reviewed bytes.
//
//   auto context = CoreTrustContext::fromCanonical(record);          // NoiseError malformed
//   bool retiring = context.checkStatus(host, authenticated, digest, Stage::retiring, revision);
//   context.checkAdoption(host.data(), CoreTrustGeneration::legacy(savedKey),
//                         CoreTrustContext::Evidence::authenticatedPredecessor, true);
//   boost::json::value json = context.toJSON();  // {"version":1,"context":"…","digest":"…"}

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelko {

struct CoreTrustGeneration {
    // The review record's own kind bytes.
    enum class Kind : std::uint32_t { legacy = 1, generation = 2 };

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
    enum class Stage : std::uint32_t { published = 1, retiring = 2, retired = 3 };

    static std::optional<Reason> reasonFrom(std::uint32_t raw);
    static std::optional<Evidence> evidenceFrom(std::uint32_t raw);
    static std::optional<Stage> stageFrom(std::uint32_t raw);

    // Evidence travels on its own as its raw value, a JSON number; another number or type is
    // the JSON layer's error at `path`.
    static boost::json::value evidenceToJSON(Evidence evidence);
    static Evidence evidenceFromJSON(const boost::json::value& value, std::string_view path = {});

    Bytes canonical; // the 160-byte review record
    CoreIdentity host;
    CoreIdentity operation;
    CoreTrustGeneration previous;
    CoreTrustGeneration candidate;
    Reason reason = Reason::proactive;
    Bytes digest; // 32 bytes

    // Parses the record through the native core; any refusal is NoiseError malformed.
    static CoreTrustContext fromCanonical(ByteView canonical);

    // Whether the host's status proves this rotation: the host speaks with this context's
    // candidate, under this digest. True when the rotation is retiring or retired, false while
    // it is only published; every refusal throws NoiseError malformed.
    bool checkStatus(ByteView host, const CoreTrustGeneration& authenticated, ByteView digest,
                     Stage stage, std::uint64_t grantRevision) const;

    // Whether a client that trusts `trusted` of `host` may adopt this rotation with `evidence`.
    // Returns normally when it may; every refusal (a changed, malformed or unconfirmed rotation,
    // or evidence too weak for the reason) throws NoiseError malformed.
    void checkAdoption(ByteView host, const CoreTrustGeneration& trusted, Evidence evidence,
                       bool confirmed) const;

    // {"version": 1, "context": unpadded base64url of `canonical`, "digest": lowercase hex}.
    boost::json::value toJSON() const;
    // Only the one canonical text of a record is accepted. A missing or mistyped key is the JSON
    // layer's error; a wrong version, a non-canonical context or another digest is NoiseError
    // malformed.
    static CoreTrustContext fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreTrustContext&, const CoreTrustContext&) = default;
};

} // namespace pelko
