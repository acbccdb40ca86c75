/*
 * Turns review records and their JSON form into checked values and asks the native C functions
 * whether a host's status or a client's adoption fits a record. fromCanonical fills a context from
 * bytes, and fromJSON decodes its text and then goes through it. The two checks hand the stored
 * canonical bytes to the native code again instead of the parsed fields. Wrong lengths, unknown
 * raw values from the native side and native refusals end in malformed(), while JSON of the wrong
 * shape fails in the JSON layer.
 */
#include "core/trust/core_trust_context.h"

#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstring>
#include <pelko/trust_context.h>

namespace pelko {

namespace {

// The longest "context" text: a 160-byte record in unpadded base64url.
constexpr std::size_t kContextTextLimit = 214;

// The one error case carries no reason, so callers cannot tell refusals apart. As it never
// returns, code after a check may use an optional as set.
[[noreturn]] void malformed() {
    throw NoiseError(NoiseErrorCase::malformed);
}

// The native arrays have fixed sizes, so the constructor's length check holds here and only an
// unknown kind is refused.
CoreTrustGeneration generationFrom(const pelko_key_generation& native) {
    const auto kind = CoreTrustGeneration::kindFrom(native.kind);
    if (!kind)
        malformed();
    return CoreTrustGeneration(*kind, Bytes(native.id, native.id + 16), native.serial,
                               Bytes(native.public_key, native.public_key + 32));
}

pelko_key_generation nativeGeneration(const CoreTrustGeneration& g) {
    // The constructor enforces the lengths, but a default-made value has empty fields.
    if (g.id.size() != 16 || g.publicKey.size() != 32)
        malformed();
    pelko_key_generation out{};
    out.kind = static_cast<std::uint32_t>(g.kind);
    out.serial = g.serial;
    // The length check above keeps these fixed-size copies inside the vectors.
    std::memcpy(out.id, g.id.data(), 16);
    std::memcpy(out.public_key, g.publicKey.data(), 32);
    return out;
}

// This works only for enumerations without gaps between `first` and `last`. With Kind, 0 and 3
// give nothing and 2 gives generation. A case added at the end also needs a new `last` at the
// caller.
template <class E> std::optional<E> caseFrom(std::uint32_t raw, E first, E last) {
    if (raw < static_cast<std::uint32_t>(first) || raw > static_cast<std::uint32_t>(last))
        return std::nullopt;
    return static_cast<E>(raw);
}

} // namespace

CoreTrustGeneration::CoreTrustGeneration(Kind kind, Bytes id, std::uint32_t serial, Bytes publicKey)
    : kind(kind), id(std::move(id)), serial(serial), publicKey(std::move(publicKey)) {
    // `this->` is needed because the parameters have the same names and were moved from above;
    // without it the check would read the emptied parameters.
    if (this->id.size() != 16 || this->publicKey.size() != 32)
        malformed();
}

CoreTrustGeneration CoreTrustGeneration::legacy(ByteView publicKey) {
    return CoreTrustGeneration(Kind::legacy, Bytes(16, 0), 0,
                               Bytes(publicKey.begin(), publicKey.end()));
}

std::optional<CoreTrustGeneration::Kind> CoreTrustGeneration::kindFrom(std::uint32_t raw) {
    return caseFrom(raw, Kind::legacy, Kind::generation);
}

std::optional<CoreTrustContext::Reason> CoreTrustContext::reasonFrom(std::uint32_t raw) {
    return caseFrom(raw, Reason::proactive, Reason::suspectedCompromise);
}

std::optional<CoreTrustContext::Evidence> CoreTrustContext::evidenceFrom(std::uint32_t raw) {
    return caseFrom(raw, Evidence::unverified, Evidence::independentlyVerified);
}

std::optional<CoreTrustContext::Stage> CoreTrustContext::stageFrom(std::uint32_t raw) {
    return caseFrom(raw, Stage::published, Stage::retired);
}

boost::json::value CoreTrustContext::evidenceToJSON(Evidence evidence) {
    return static_cast<std::uint32_t>(evidence);
}

CoreTrustContext::Evidence CoreTrustContext::evidenceFromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    const json::detail::Where where{path};
    // There are two ways to fail: readInteger refuses a value that is no 32-bit unsigned integer,
    // and a number that fits but names no case, such as 3, is refused below.
    const auto evidence = evidenceFrom(json::detail::readInteger<std::uint32_t>(value, where));
    if (!evidence)
        json::detail::throwInvalidValue(where, "unknown evidence");
    return *evidence;
}

CoreTrustContext CoreTrustContext::fromCanonical(ByteView canonical) {
    // The context keeps its own copy, so the caller's bytes need not outlive this call.
    const Bytes copy(canonical.begin(), canonical.end());
    pelko_trust_context native{};
    if (pelko_trust_context_parse(copy.data(), static_cast<ptrdiff_t>(copy.size()), &native) !=
        PELKO_OK) {
        malformed();
    }
    // The native field is a plain integer; casting it unchecked could give a Reason that is none
    // of the cases.
    const auto reason = reasonFrom(native.reason);
    if (!reason)
        malformed();
    CoreTrustContext context;
    context.canonical = copy;
    context.host = CoreIdentity(ByteView(native.host, 16));
    context.operation = CoreIdentity(ByteView(native.operation, 16));
    context.previous = generationFrom(native.previous);
    context.candidate = generationFrom(native.candidate);
    context.reason = *reason;
    // The digest comes from the native parse, not from the caller, which is what lets fromJSON
    // compare a given digest with it.
    context.digest = Bytes(native.digest, native.digest + 32);
    return context;
}

bool CoreTrustContext::checkStatus(ByteView hostBytes, const CoreTrustGeneration& authenticated,
                                   ByteView statusDigest, Stage stage,
                                   std::uint64_t grantRevision) const {
    // ByteView can have any length, while the copies below read exactly 16 and 32 bytes.
    if (statusDigest.size() != 32 || hostBytes.size() != 16)
        malformed();
    pelko_trust_status input{};
    std::memcpy(input.host, hostBytes.data(), 16);
    input.authenticated = nativeGeneration(authenticated);
    std::memcpy(input.digest, statusDigest.data(), 32);
    input.stage = static_cast<std::uint32_t>(stage);
    input.grant_revision = grantRevision;
    // Refusal and answer travel apart: the return value says whether the status was accepted, and
    // only then does `retiring` count. So false means an accepted status, not a refusal.
    std::uint32_t retiring = 0;
    if (pelko_trust_context_check_status(canonical.data(), static_cast<ptrdiff_t>(canonical.size()),
                                         &input, &retiring) != PELKO_OK) {
        malformed();
    }
    return retiring == 1;
}

void CoreTrustContext::checkAdoption(ByteView hostBytes, const CoreTrustGeneration& trusted,
                                     Evidence evidence, bool confirmed) const {
    // Fixed fields take exactly these lengths; anything else cannot describe this rotation.
    if (hostBytes.size() != 16 || digest.size() != 32)
        malformed();
    pelko_trust_adoption input{};
    std::memcpy(input.host, hostBytes.data(), 16);
    input.trusted = nativeGeneration(trusted);
    // The context's own digest goes in here, where checkStatus takes one from its caller. A
    // default-made context has an empty digest and was refused above.
    std::memcpy(input.digest, digest.data(), 32);
    input.evidence = static_cast<std::uint32_t>(evidence);
    input.confirmed = confirmed ? 1 : 0;
    if (pelko_trust_context_check_adoption(
            canonical.data(), static_cast<ptrdiff_t>(canonical.size()), &input) != PELKO_OK) {
        malformed();
    }
}

boost::json::value CoreTrustContext::toJSON() const {
    boost::json::object o;
    // The object keeps insertion order, so these three lines also fix the order of the keys in the
    // written text.
    o["version"] = 1;
    o["context"] = coreBase64URLEncode(canonical);
    o["digest"] = coreHexString(digest);
    return o;
}

CoreTrustContext CoreTrustContext::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    const json::ObjectReader reader(value, path);
    const std::string text = reader.string("context");
    const auto version = reader.integer<std::int64_t>("version");
    // The length is checked before any decoding, so an overlong text costs nothing more. 160 bytes
    // are 53 groups of three and one byte over: 53 * 4 + 2 = 214 characters. A shorter text passes
    // here and is left to the record parser.
    if (version != 1 || text.size() > kContextTextLimit)
        malformed();
    // Standard base64 with padding, so the JSON layer's strict decoder refuses every other text.
    std::string padded = text;
    for (char& c : padded) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    // A text of 214 characters leaves remainder 2 and gets two "="; the outer % 4 turns 4 into 0
    // when the length is already a multiple of 4.
    padded.append((4 - padded.size() % 4) % 4, '=');
    const auto bytes = json::base64Decode(padded);
    // The decoder accepts "+" and "/" as they came in, and a "=" given in the text; only the
    // one unpadded base64url form of the bytes is the canonical text.
    if (!bytes || coreBase64URLEncode(*bytes) != text)
        malformed();
    // The record is parsed before the digest is read, so a bad record is reported ahead of a
    // missing digest. The comparison is on text, so upper-case hexadecimal is refused too.
    CoreTrustContext context = fromCanonical(*bytes);
    if (reader.string("digest") != coreHexString(context.digest))
        malformed();
    return context;
}

} // namespace pelko
