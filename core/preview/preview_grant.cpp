/*
 * Checks what a browser preview would grant and converts its parts to and from JSON.
 * CorePreviewReview::validate() leads the checks: it tests sizes, has the scope try out an access
 * and a request head, and then, if there is a generation, verifies it against the host key.
 * Accesses reach the native core as a fixed-layout record built by CorePreviewAccess::native().
 * Parsing doesn't run these checks, so a parsed review has to be validated separately. The checks
 * here fail by throwing CorePreviewError.
 */
#include "core/preview/preview_grant.h"

#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"
#include "core/preview/preview_error.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstring>
#include <vector>

namespace pelko {

// The record crosses to the native core by pointer, so both sides must agree on every offset. A
// changed field stops the build here instead of being misread at run time.
static_assert(offsetof(pelko_preview_access, host) == 0);
static_assert(offsetof(pelko_preview_access, id) == 48);
static_assert(offsetof(pelko_preview_access, browser_key) == 64);
static_assert(offsetof(pelko_preview_access, issued_at) == 96);
static_assert(offsetof(pelko_preview_access, expires_at) == 104);
static_assert(offsetof(pelko_preview_access, port) == 112);
static_assert(offsetof(pelko_preview_access, ipv6) == 114);
static_assert(offsetof(pelko_preview_access, reserved) == 115);
// 116 bytes of fields, padded to the alignment of the two times.
static_assert(sizeof(pelko_preview_access) == 120);

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kRequestScratch = PELKO_PREVIEW_REQUEST_SCRATCH_MAX;
constexpr std::size_t kRequestOutput = PELKO_PREVIEW_HEAD_MAX;
constexpr std::size_t kGenerationScratch = PELKO_PREVIEW_GENERATION_SCRATCH_MAX;

// Being noreturn, it lets the switch in check() end its cases with a call and no break.
[[noreturn]] void fail(CorePreviewErrorCase c) {
    throw CorePreviewError(c);
}

// The pointer is good only while `text` lives unchanged, so callers keep the JSON in a named
// string across the native call.
const std::uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

boost::json::value selectorJSON(const CorePreviewGeneration::Selector& s) {
    boost::json::object o;
    o["kind"] = s.kind;
    o["id"] = s.id;
    o["serial"] = s.serial;
    return o;
}

boost::json::value creatorJSON(const CorePreviewGeneration::Creator& c) {
    boost::json::object o;
    o["device"] = c.device;
    o["generation"] = selectorJSON(c.generation);
    return o;
}

} // namespace

// ---- scope ----

void CorePreviewScope::checkRequest(const CoreIdentity& grantID, ByteView browserKey) const {
    // The grant has no real times yet, so it is tried as issued at 1 and checked at 1. A lifetime
    // of 600 gives an expiry of 601. The sum is made in 64 bits.
    CorePreviewAccess access{grantID, *this, Bytes(browserKey.begin(), browserKey.end()), 1,
                             static_cast<std::uint64_t>(lifetime) + 1};
    // Throws before any request is built, so a bad key or scope is reported ahead of a bad path.
    access.check(1, true);

    boost::json::object request;
    request["method"] = "GET";
    request["path"] = path;
    const std::string json = json::write(request);
    // Both buffers have the native entry's maximum sizes and belong to this call alone.
    std::vector<std::uint8_t> scratch(kRequestScratch, 0);
    std::vector<std::uint8_t> output(kRequestOutput, 0);
    std::uint64_t written = 0;
    // Only whether the head can be written matters here; the head itself is not kept.
    if (pelko_preview_request_head(bytesOf(json), static_cast<std::ptrdiff_t>(json.size()), port,
                                   ipv6 ? 1u : 0u, scratch.data(), scratch.size(), output.data(),
                                   output.size(), &written) != PELKO_OK) {
        fail(CorePreviewErrorCase::invalid);
    }
}

boost::json::value CorePreviewScope::toJSON() const {
    boost::json::object o;
    o["target"] = target.toJSON();
    o["port"] = port;
    o["ipv6"] = ipv6;
    o["lifetime"] = lifetime;
    o["path"] = path;
    return o;
}

// Reads the fields without judging them; checkRequest() decides whether the scope can be used.
CorePreviewScope CorePreviewScope::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    json::ObjectReader r(value, path);
    CorePreviewScope s;
    s.target = CoreSessionTarget::fromJSON(r.value("target"), r.pathOf("target"));
    s.port = r.integer<std::uint16_t>("port");
    s.ipv6 = r.boolean("ipv6");
    s.lifetime = r.integer<std::uint16_t>("lifetime");
    s.path = r.string("path");
    return s;
}

// ---- access ----

pelko_preview_access CorePreviewAccess::native(bool active) const {
    // Must come before the copies: memcpy below reads 32 bytes from `browser` whatever its size,
    // so a shorter key would be read past its end.
    if (browser.size() != kKeyLength)
        fail(CorePreviewErrorCase::invalid);
    pelko_preview_access record;
    // Clears the padding as well as the fields, so bytes 116 to 119 don't carry leftover stack
    // contents to the native side.
    std::memset(&record, 0, sizeof record);
    // The target is one run of 48 bytes: host at 0, session at 16, incarnation at 32.
    const auto target = scope.target.bytes();
    std::memcpy(record.host, target.data(), 16);
    std::memcpy(record.session, target.data() + 16, 16);
    std::memcpy(record.incarnation, target.data() + 32, 16);
    std::memcpy(record.id, id.bytes.data(), 16);
    std::memcpy(record.browser_key, browser.data(), kKeyLength);
    record.issued_at = issuedAt;
    record.expires_at = expiresAt;
    record.port = scope.port;
    record.ipv6 = scope.ipv6 ? 1 : 0;
    // `active` travels in the reserved byte, inverted: 0 for active, 1 for not.
    record.reserved = active ? 0 : 1;
    return record;
}

void CorePreviewAccess::check(std::uint64_t now, bool active) const {
    const pelko_preview_access record = native(active);
    const pelko_target expected = scope.target.native();
    // The key and target passed beside the record come from this same access, so they agree with
    // it. The outcome turns on the access itself and on `now`.
    switch (pelko_preview_access_check(&record, browser.data(), now, &expected, 1, 1)) {
    case PELKO_OK:
        return;
    // Both statuses become `expired`, whose text covers expired and revoked previews alike.
    case PELKO_EXPIRED:
    case PELKO_UNAVAILABLE:
        fail(CorePreviewErrorCase::expired);
    default:
        fail(CorePreviewErrorCase::invalid);
    }
}

boost::json::value CorePreviewAccess::toJSON() const {
    boost::json::object o;
    o["id"] = id.toJSON();
    o["scope"] = scope.toJSON();
    o["browser"] = json::fromBytes(browser);
    o["issuedAt"] = issuedAt;
    o["expiresAt"] = expiresAt;
    return o;
}

// The browser key's length isn't tested here; native() rejects a wrong one when the access is
// used.
CorePreviewAccess CorePreviewAccess::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader r(value, path);
    CorePreviewAccess a;
    a.id = CoreIdentity::fromJSON(r.value("id"), r.pathOf("id"));
    a.scope = CorePreviewScope::fromJSON(r.value("scope"), r.pathOf("scope"));
    a.browser = r.bytes("browser");
    a.issuedAt = r.integer<std::uint64_t>("issuedAt");
    a.expiresAt = r.integer<std::uint64_t>("expiresAt");
    return a;
}

// ---- generation ----

CorePreviewGeneration::CorePreviewGeneration(const CoreTrustContext& context, ByteView deviceKey)
    : trust(context) {
    // The device is stored as hex, where a wrong length would be harder to notice, so the raw key
    // is tested first: 32 bytes become 64 characters.
    if (deviceKey.size() != kKeyLength)
        fail(CorePreviewErrorCase::invalid);
    creator.device = coreHexString(deviceKey);
    // The trust record's kind numbers are the selector's: legacy 1, a generation proper 2.
    creator.generation.kind = static_cast<std::uint32_t>(context.candidate.kind);
    creator.generation.id = coreHexString(context.candidate.id);
    creator.generation.serial = context.candidate.serial;
}

// The native side verifies the JSON of this generation together with the access and the host key,
// and returns the id and serial it found. Those must also equal the trust candidate held here. A
// host or browser key of the wrong length is `invalid`; any failed verification or mismatch is
// `changed`.
void CorePreviewGeneration::verify(const CorePreviewAccess& access, ByteView hostPublicKey) const {
    if (hostPublicKey.size() != kKeyLength)
        fail(CorePreviewErrorCase::invalid);
    const std::string json = json::write(toJSON());
    const pelko_preview_access record = access.native();
    std::vector<std::uint8_t> scratch(kGenerationScratch, 0);
    std::uint8_t id[16] = {};
    std::uint32_t serial = 0;
    const pelko_status status = pelko_preview_generation_verify(
        bytesOf(json), static_cast<std::ptrdiff_t>(json.size()), scratch.data(), scratch.size(),
        &record, hostPublicKey.data(), id, &serial);
    const Bytes& candidate = trust.candidate.id;
    // The order matters: id and serial mean something only after PELKO_OK, and the size test keeps
    // memcmp from reading past a candidate shorter than 16 bytes.
    if (status != PELKO_OK || candidate.size() != sizeof id ||
        std::memcmp(id, candidate.data(), sizeof id) != 0 || serial != trust.candidate.serial) {
        fail(CorePreviewErrorCase::changed);
    }
}

boost::json::value CorePreviewGeneration::toJSON() const {
    boost::json::object o;
    o["trust"] = trust.toJSON();
    o["creator"] = creatorJSON(creator);
    return o;
}

// The creator is taken as written, not derived again from the trust as the constructor does.
// verify() sends both parts to the native side.
CorePreviewGeneration CorePreviewGeneration::fromJSON(const boost::json::value& value,
                                                      std::string_view path) {
    json::ObjectReader r(value, path);
    CorePreviewGeneration g;
    g.trust = CoreTrustContext::fromJSON(r.value("trust"), r.pathOf("trust"));
    const json::ObjectReader c = r.object("creator");
    g.creator.device = c.string("device");
    const json::ObjectReader s = c.object("generation");
    g.creator.generation.kind = s.integer<std::uint32_t>("kind");
    g.creator.generation.id = s.string("id");
    g.creator.generation.serial = s.integer<std::uint32_t>("serial");
    return g;
}

// ---- review ----

boost::json::value CorePreviewReview::Browser::toJSON() const {
    // The three keys stand at the top of the first form and inside the second form's payload.
    boost::json::object payload;
    payload["publicKey"] = json::fromBytes(publicKey);
    payload["hostPublicKey"] = json::fromBytes(hostPublicKey);
    payload["relay"] = json::fromBytes(relay);
    // Without a generation the three keys are the whole object, with no version key. With one,
    // they move under "generation" beside the metadata, and version 2 marks the form.
    if (!generation)
        return payload;
    payload["metadata"] = generation->toJSON();
    boost::json::object o;
    o["version"] = 2;
    o["generation"] = std::move(payload);
    return o;
}

CorePreviewReview::Browser CorePreviewReview::Browser::fromJSON(const boost::json::value& value,
                                                                std::string_view path) {
    json::ObjectReader r(value, path);
    Browser b;
    // The presence of "version" alone picks the form. An explicit version 1 is refused, because
    // the first form never writes one.
    if (r.contains("version")) {
        // Keys of the first form beside a version are refused, so an object can't carry two sets
        // of keys that disagree.
        if (r.integer<std::int64_t>("version") != 2 || r.contains("publicKey") ||
            r.contains("hostPublicKey") || r.contains("relay")) {
            fail(CorePreviewErrorCase::invalid);
        }
        const json::ObjectReader payload = r.object("generation");
        b.publicKey = payload.bytes("publicKey");
        b.hostPublicKey = payload.bytes("hostPublicKey");
        b.relay = payload.bytes("relay");
        b.generation =
            CorePreviewGeneration::fromJSON(payload.value("metadata"), payload.pathOf("metadata"));
        return b;
    }
    // A generation without a version is refused too, instead of being dropped while the flat keys
    // are read.
    if (r.contains("generation"))
        fail(CorePreviewErrorCase::invalid);
    b.publicKey = r.bytes("publicKey");
    b.hostPublicKey = r.bytes("hostPublicKey");
    b.relay = r.bytes("relay");
    return b;
}

boost::json::value CorePreviewReview::Labels::toJSON() const {
    boost::json::object o;
    o["agent"] = agent;
    o["project"] = project;
    o["host"] = host;
    return o;
}

CorePreviewReview::Labels CorePreviewReview::Labels::fromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    json::ObjectReader r(value, path);
    // The braces fill the members by position, and all three are strings, so a changed order would
    // compile and swap the labels.
    return Labels{r.string("agent"), r.string("project"), r.string("host")};
}

// Uses the same times as checkRequest(), issue at 1 and expiry at lifetime + 1, so the generation
// is verified against an access with the same values as the one tried there.
CorePreviewAccess CorePreviewReview::formedAccess() const {
    return CorePreviewAccess{grantID, scope, browser.publicKey, 1,
                             static_cast<std::uint64_t>(scope.lifetime) + 1};
}

void CorePreviewReview::validate() const {
    // Cheap size limits come first, before any native call. The host key is tested here because a
    // review without a generation never reaches verify(). The browser's own key is left to
    // checkRequest(), which ends up in native().
    if (browser.hostPublicKey.size() != kKeyLength || browser.relay.size() > kRelayMax ||
        labels.agent.size() > kShortLabelMax || labels.host.size() > kShortLabelMax ||
        labels.project.size() > kProjectLabelMax) {
        fail(CorePreviewErrorCase::invalid);
    }
    scope.checkRequest(grantID, browser.publicKey);
    // Runs last, so by now the scope and browser key have passed and a `changed` error points at
    // the generation.
    if (browser.generation)
        browser.generation->verify(formedAccess(), browser.hostPublicKey);
}

boost::json::value CorePreviewReview::toJSON() const {
    boost::json::object o;
    o["id"] = json::fromUuid(id);
    o["grantID"] = grantID.toJSON();
    o["scope"] = scope.toJSON();
    o["browser"] = browser.toJSON();
    o["labels"] = labels.toJSON();
    return o;
}

// Restores the parts but doesn't call validate(); label lengths, relay size and keys are still
// untested in the result.
CorePreviewReview CorePreviewReview::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader r(value, path);
    CorePreviewReview review;
    review.id = r.uuid("id");
    review.grantID = CoreIdentity::fromJSON(r.value("grantID"), r.pathOf("grantID"));
    review.scope = CorePreviewScope::fromJSON(r.value("scope"), r.pathOf("scope"));
    review.browser = Browser::fromJSON(r.value("browser"), r.pathOf("browser"));
    review.labels = Labels::fromJSON(r.value("labels"), r.pathOf("labels"));
    return review;
}

} // namespace pelko
