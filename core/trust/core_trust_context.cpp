#include "core/trust/core_trust_context.h"

#include "core/errors/noise_error.h"

#include <cstring>
#include <pelko/trust_context.h>

namespace pelko {

namespace {

[[noreturn]] void malformed() {
    throw NoiseError(NoiseErrorCase::malformed);
}

std::uint32_t nativeKind(CoreTrustGeneration::Kind kind) {
    return kind == CoreTrustGeneration::Kind::legacy ? PELKO_KEY_GENERATION_LEGACY
                                                     : PELKO_KEY_GENERATION_NUMBERED;
}

CoreTrustGeneration generationFrom(const pelko_key_generation& native) {
    CoreTrustGeneration::Kind kind;
    if (native.kind == PELKO_KEY_GENERATION_LEGACY) {
        kind = CoreTrustGeneration::Kind::legacy;
    } else if (native.kind == PELKO_KEY_GENERATION_NUMBERED) {
        kind = CoreTrustGeneration::Kind::generation;
    } else {
        malformed();
    }
    return CoreTrustGeneration(kind, Bytes(native.id, native.id + 16), native.serial,
                               Bytes(native.public_key, native.public_key + 32));
}

} // namespace

CoreTrustGeneration::CoreTrustGeneration(Kind kind, Bytes id, std::uint32_t serial, Bytes publicKey)
    : kind(kind), id(std::move(id)), serial(serial), publicKey(std::move(publicKey)) {
    if (this->id.size() != 16 || this->publicKey.size() != 32)
        malformed();
}

CoreTrustGeneration CoreTrustGeneration::legacy(ByteView publicKey) {
    return CoreTrustGeneration(Kind::legacy, Bytes(16, 0), 0,
                               Bytes(publicKey.begin(), publicKey.end()));
}

std::optional<CoreTrustGeneration::Kind> CoreTrustGeneration::kindFrom(std::uint32_t raw) {
    if (raw == static_cast<std::uint32_t>(Kind::legacy))
        return Kind::legacy;
    if (raw == static_cast<std::uint32_t>(Kind::generation))
        return Kind::generation;
    return std::nullopt;
}

CoreTrustContext CoreTrustContext::fromCanonical(ByteView canonical) {
    const Bytes copy(canonical.begin(), canonical.end());
    pelko_trust_context native{};
    if (pelko_trust_context_parse(copy.data(), static_cast<ptrdiff_t>(copy.size()), &native) !=
        PELKO_OK) {
        malformed();
    }
    if (native.reason > 1)
        malformed();
    CoreTrustContext context;
    context.canonical = copy;
    context.host = CoreIdentity(ByteView(native.host, 16));
    context.operation = CoreIdentity(ByteView(native.operation, 16));
    context.previous = generationFrom(native.previous);
    context.candidate = generationFrom(native.candidate);
    context.reason = static_cast<Reason>(native.reason);
    context.digest = Bytes(native.digest, native.digest + 32);
    return context;
}

void CoreTrustContext::verify(ByteView hostBytes, const CoreTrustGeneration& previousGeneration,
                              Evidence evidence, bool adoption) const {
    // Fixed fields take exactly these lengths; anything else cannot describe this rotation.
    if (hostBytes.size() != 16 || previousGeneration.id.size() != 16 ||
        previousGeneration.publicKey.size() != 32 || digest.size() != 32) {
        malformed();
    }
    pelko_trust_adoption input{};
    std::memcpy(input.host, hostBytes.data(), 16);
    input.trusted.kind = nativeKind(previousGeneration.kind);
    input.trusted.serial = previousGeneration.serial;
    std::memcpy(input.trusted.id, previousGeneration.id.data(), 16);
    std::memcpy(input.trusted.public_key, previousGeneration.publicKey.data(), 32);
    std::memcpy(input.digest, digest.data(), 32);
    input.evidence = static_cast<std::uint32_t>(evidence);
    input.confirmed = adoption ? 1 : 0;
    NoiseError::check(pelko_trust_context_check_adoption(
        canonical.data(), static_cast<ptrdiff_t>(canonical.size()), &input));
}

} // namespace pelko
