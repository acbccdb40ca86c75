/*
 * Turns invitation text into a CoreEnrollmentInvitation, writes one back as a link, and checks one
 * against a host or builds a profile from it. Reading narrows step by step: a reply body yields
 * its invitation as text, the text is capped in size and given scratch memory, the native parser
 * fills a plain record, and that record is converted into checked fields. Writing runs the other
 * way, from fields to wire structs to JSON to base64url. The secret passes through several
 * temporary buffers on both paths, so scope guards clear them on return and on throw alike.
 */
#include "core-client/enrollment/enrollment_invitation.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/endpoint_wire.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/utf8.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/relay/core_relay_egress.h"

#include <algorithm>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <sodium.h>
#include <vector>

namespace pelko {
namespace {

using ErrorCase = CoreConnectionError::Case;

[[noreturn]] void fail(ErrorCase c) {
    throw CoreConnectionError(c);
}

// sodium_memzero is used because a compiler may drop an ordinary memset on a buffer that is about
// to be freed.
void wipe(std::string& text) {
    sodium_memzero(text.data(), text.size());
}
void wipe(Bytes& bytes) {
    sodium_memzero(bytes.data(), bytes.size());
}

// Wipes a buffer when it goes out of scope, on every path.
template <class Buffer> struct Wiped {
    // Held by reference, so the guard must be declared after the buffer: locals are destroyed in
    // reverse order, and the wipe needs the buffer still alive.
    Buffer& buffer;
    ~Wiped() { wipe(buffer); }
};
template <class Buffer> Wiped(Buffer&) -> Wiped<Buffer>;

// Borrows the record's memory without copying. The length is signed, so a negative one is turned
// into an empty view before the cast could make it huge, and callers need test only for empty.
std::string_view textOf(const pelko_native_bytes& bytes) {
    if (bytes.data == nullptr || bytes.length <= 0)
        return {};
    return {reinterpret_cast<const char*>(bytes.data), static_cast<std::size_t>(bytes.length)};
}

// For example 1,000,900 ms becomes 1000, and -1.5 s becomes -1.
std::int64_t unixSeconds(CoreEnrollmentInvitation::Moment moment) {
    // Whole seconds, the fraction dropped toward zero.
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// Text that is empty, not UTF-8 or not a URI reference is reported as invalidInvitation here; what
// CoreRelayEndpoint refuses passes on with its own error.
CoreRelayEndpoint relayOf(const pelko_invitation& parsed) {
    const auto url = textOf(parsed.relay_url);
    if (url.empty() || !isValidUTF8(url) || !boost::urls::parse_uri_reference(url))
        fail(ErrorCase::invalidInvitation);
    Bytes route(parsed.relay_route, parsed.relay_route + 16);
    CoreRelayEndpoint::validate(url, route);
    // Version 2 alone takes the epoch and key from the record. Any other version reaching this
    // point is built from url and route.
    if (parsed.relay_version == 2) {
        Bytes key(parsed.relay_auth_public_key, parsed.relay_auth_public_key + 32);
        return CoreRelayEndpoint(url, std::move(route), parsed.relay_epoch, std::move(key));
    }
    return CoreRelayEndpoint(url, std::move(route));
}

} // namespace

namespace detail {

// The guards are set up before the parser runs, so each return and throw below clears scratch,
// input copy and record. `now` is in whole Unix seconds.
CoreEnrollmentInvitation readInvitation(std::string_view text, std::int64_t now,
                                        std::span<std::uint8_t> scratch) {
    struct ScratchWipe {
        std::span<std::uint8_t> scratch;
        ~ScratchWipe() { sodium_memzero(scratch.data(), scratch.size()); }
    } scratchWipe{scratch};
    // The parser reads from this copy, which is wiped here; the caller's own text stays the
    // caller's to wipe.
    Bytes input = toBytes(text);
    Wiped inputWipe{input};
    pelko_invitation parsed{};
    // The record holds the secret inline, so it is cleared as raw bytes. `sizeof record` on a
    // reference gives the size of the struct, not of a pointer.
    struct RecordWipe {
        pelko_invitation& record;
        ~RecordWipe() { sodium_memzero(&record, sizeof record); }
    } recordWipe{parsed};
    const pelko_status status = pelko_invitation_parse(
        {input.empty() ? nullptr : input.data(), static_cast<std::ptrdiff_t>(input.size())}, now,
        scratch.data(), scratch.size(), &parsed);
    // Expiry and an unsupported version keep errors of their own, so a caller can tell them apart;
    // the remaining failures fold into invalidInvitation.
    if (status == PELKO_EXPIRED)
        fail(ErrorCase::invitationExpired);
    if (status == PELKO_UNSUPPORTED_VERSION)
        throw CoreRelayVersionError();
    if (status != PELKO_OK)
        fail(ErrorCase::invalidInvitation);
    // The result is built before the guards run, so the conversion still sees the record and the
    // memory it points into.
    return CoreEnrollmentInvitation::fromParsed(parsed);
}

} // namespace detail

// Each copy owns and wipes its own secret. Declaring the destructor and copy operations also means
// there is no implicit move, so returning or assigning a temporary may copy.
CoreEnrollmentInvitation::~CoreEnrollmentInvitation() {
    wipe(f_.secret);
}

CoreEnrollmentInvitation CoreEnrollmentInvitation::fromResponseBody(ByteView body, Moment now) {
    const auto reply = json::parse(body);
    const auto* object = reply.if_object();
    const auto* invitation = object ? object->if_contains("invitation") : nullptr;
    // A string is refused here even though fromInvitationJSON accepts link text. An array is let
    // through, and the reader decides about it.
    if (!invitation || !(invitation->is_object() || invitation->is_array()))
        throw LocalCoreError::wrongResponse();
    // Written out again because the reader takes text; this string now contains the secret.
    std::string text = json::write(*invitation);
    Wiped textWipe{text};
    return fromInvitationJSON(text, now);
}

CoreEnrollmentInvitation CoreEnrollmentInvitation::fromInvitationJSON(std::string_view text,
                                                                      Moment now) {
    // The reader refuses longer texts anyway; refusing first keeps a hostile body from sizing
    // the scratch.
    if (text.size() > PELKO_INVITATION_MAX_INPUT)
        fail(ErrorCase::invalidInvitation);
    // Grows with the input above a fixed floor: 1,000 bytes of text get 4 * 1000 + 65536 = 69,536
    // bytes.
    std::vector<std::uint8_t> scratch(4 * text.size() + 65536, 0);
    return detail::readInvitation(text, unixSeconds(now), scratch);
}

// Expects a record the parser has filled: the fixed-size arrays are copied at full length, and the
// optional parts are read only when their has_ flag is set.
CoreEnrollmentInvitation CoreEnrollmentInvitation::fromParsed(const pelko_invitation& parsed) {
    Fields f;
    f.hostID = CoreIdentity(ByteView(parsed.host, 16));
    f.hostPublicKey.assign(parsed.host_public_key, parsed.host_public_key + 32);
    f.invitationID.assign(parsed.invite_id, parsed.invite_id + 16);
    f.secret.assign(parsed.psk, parsed.psk + 32);
    // Anything other than the control value falls back to view.
    f.permission = parsed.permission == PELKO_INVITATION_CONTROL ? CoreDevicePermission::control
                                                                 : CoreDevicePermission::view;
    f.expiresAt = Moment(std::chrono::seconds(parsed.expires_at));
    if (parsed.has_name) {
        const auto name = textOf(parsed.name);
        // A name that is empty or not UTF-8 is dropped, and the rest of the invitation still
        // stands.
        if (!name.empty() && isValidUTF8(name))
            f.hostName = std::string(name);
    }
    if (parsed.has_direct) {
        auto address = textOf(parsed.direct_address);
        // Clamped before narrowing: 70000 becomes 65535, where a bare cast would wrap it to 4464.
        const auto port =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(parsed.direct_port, 65535));
        // An address that is not UTF-8 goes in as an empty string, leaving the verdict to
        // validate.
        f.endpoint = CoreNetworkEndpoint::validate(
            isValidUTF8(address) ? std::string(address) : std::string(), port);
    }
    if (parsed.has_relay)
        f.relay = relayOf(parsed);
    if (parsed.has_trust) {
        f.trust = CoreTrustContext::fromCanonical(ByteView(
            parsed.trust_context.data, static_cast<std::size_t>(parsed.trust_context.length)));
    }
    return CoreEnrollmentInvitation(std::move(f));
}

std::string CoreEnrollmentInvitation::invitationIDHex() const {
    return coreHexString(f_.invitationID);
}

namespace {

// The members both invitation versions write, in the order links have always had; readers do
// not depend on it.
template <class Wire> void writeInvitationMembers(boost::json::object& o, const Wire& wire) {
    // boost::json::object keeps insertion order, so the order of these statements is the order of
    // bytes in the link.
    o["host"] = wire.host;
    o["permission"] = rawValue(wire.permission);
    if (wire.relay)
        o["relay"] = wire.relay->toJSON();
    if (wire.name)
        o["name"] = *wire.name;
    o["host_public_key"] = wire.hostPublicKey;
    o["invite_id"] = wire.invitationID;
    o["psk"] = wire.secret;
    o["expires_at"] = wire.expiresAt;
    if (wire.endpoint)
        o["direct"] = wire.endpoint->toJSON();
}

// Afterwards wire.secret holds the secret as 64 hexadecimal characters for a 32-byte secret, and
// the caller has to wipe it.
template <class Wire>
void fillInvitationMembers(Wire& wire, const CoreEnrollmentInvitation::Fields& f) {
    wire.host = f.hostID.text();
    wire.hostPublicKey = coreHexString(f.hostPublicKey);
    wire.invitationID = coreHexString(f.invitationID);
    wire.secret = coreHexString(f.secret);
    wire.expiresAt = unixSeconds(f.expiresAt);
    wire.permission = f.permission;
    if (f.endpoint)
        wire.endpoint = CoreEndpointWire{1, f.endpoint->address(), f.endpoint->port()};
    if (f.relay)
        wire.relay = CoreRelayEndpointWire::of(*f.relay);
    wire.name = f.hostName;
}

} // namespace

boost::json::object CoreGenerationInvitationPayload::toJSON() const {
    boost::json::object o;
    writeInvitationMembers(o, *this);
    return o;
}

boost::json::object CoreInvitationWire::toJSON() const {
    boost::json::object o;
    o["version"] = version;
    writeInvitationMembers(o, *this);
    return o;
}

boost::json::object CoreGenerationInvitationWire::toJSON() const {
    boost::json::object o;
    o["version"] = version;
    o["trust"] = trust.toJSON();
    o["enrollment"] = enrollment.toJSON();
    return o;
}

// The presence of a trust context alone picks the format: version 1 without it, version 3 with it.
std::string CoreEnrollmentInvitation::link() const {
    boost::json::object root;
    std::string_view prefix = "pelko://enroll/v1#";
    if (!f_.trust) {
        CoreInvitationWire wire;
        fillInvitationMembers(wire, f_);
        // toJSON copies the secret into `root`, so the wire's copy can go at the end of this
        // block.
        Wiped secretWipe{wire.secret};
        root = wire.toJSON();
    } else {
        prefix = "pelko://enroll/v3#";
        CoreGenerationInvitationWire wire{3, *f_.trust, {}};
        fillInvitationMembers(wire.enrollment, f_);
        Wiped secretWipe{wire.enrollment.secret};
        root = wire.toJSON();
    }
    std::string text = json::write(root);
    Wiped textWipe{text};
    // The JSON value holds the secret's text too.
    auto* holder = root.if_contains("enrollment") ? &root["enrollment"].as_object() : &root;
    // The psk sits at the top level in version 1 and under "enrollment" in version 3. It is zeroed
    // only after json::write has produced the text, or the link would carry zero bytes instead.
    auto& psk = (*holder)["psk"].as_string();
    sodium_memzero(psk.data(), psk.size());
    // The encoded copy is made before textWipe clears `text`.
    return std::string(prefix) + coreBase64URLEncode(asBytes(text));
}

void CoreEnrollmentInvitation::checkHost(const CoreIdentity& hostID, ByteView hostPublicKey,
                                         const std::optional<CoreTrustContext>& trust) const {
    // The four-iterator form also compares lengths, so a shorter key never matches as a prefix.
    // The trust contexts must both be absent or be equal.
    const bool sameKey = std::equal(f_.hostPublicKey.begin(), f_.hostPublicKey.end(),
                                    hostPublicKey.begin(), hostPublicKey.end());
    if (hostID != f_.hostID || !sameKey || trust != f_.trust)
        fail(ErrorCase::hostIdentityChanged);
}

void CoreEnrollmentInvitation::checkExpiry(Moment now) const {
    // The expiry moment itself counts as expired; the last valid instant is one clock tick
    // earlier.
    if (f_.expiresAt <= now)
        fail(ErrorCase::invitationExpired);
}

void CoreEnrollmentInvitation::verify(const CoreDirectHost& host, Moment now) const {
    checkHost(host.hostID(), host.hostPublicKey(), host.trust());
    checkExpiry(now);
}

void CoreEnrollmentInvitation::verify(const CoreRelayHost& host, Moment now) const {
    checkHost(host.hostID(), host.hostPublicKey(), host.trust());
    // An invitation without a relay matches no relay host, even when identity, key and trust
    // agree.
    if (!f_.relay || !f_.relay->sameEndpoint(host.endpoint()))
        fail(ErrorCase::hostIdentityChanged);
    checkExpiry(now);
}

CoreHostProfile CoreEnrollmentInvitation::hostProfile(std::string name,
                                                      const Uuid& credentialReference,
                                                      std::optional<CoreNetworkEndpoint> endpoint,
                                                      bool includeDirect) const {
    // With no way to reach the host the invitation itself is unusable, whatever else is wrong.
    if (!endpoint && !f_.relay && !f_.endpoint)
        fail(ErrorCase::invalidInvitation);
    // fromParsed gives 32 bytes, but the constructor taking Fields checks nothing, so a hand-made
    // value can fail here.
    if (f_.hostPublicKey.size() != 32)
        fail(ErrorCase::invalidProfile);
    if (f_.trust && !coreTrustMatches(*f_.trust, f_.hostID, f_.hostPublicKey))
        fail(ErrorCase::invalidProfile);
    auto direct = [&](CoreNetworkEndpoint to) {
        return CoreConnectionProfile::direct(CoreDirectHost(
            std::move(to), f_.hostID, f_.hostPublicKey, credentialReference, f_.trust));
    };
    std::optional<CoreConnectionProfile> connection;
    if (endpoint) {
        // A given endpoint wins over the invitation's relay and its own direct endpoint.
        connection = direct(std::move(*endpoint));
    } else if (f_.relay) {
        std::optional<CoreNetworkEndpoint> alongside;
        // Wildcard addresses are for listening, not for connecting to. The comparison is on exact
        // text, so just these two spellings are caught.
        if (includeDirect && f_.endpoint && f_.endpoint->address() != "0.0.0.0" &&
            f_.endpoint->address() != "::") {
            alongside = f_.endpoint;
        }
        // A trust context needs a self-certifying endpoint; the relay host refuses it otherwise.
        connection = CoreConnectionProfile::relay(CoreRelayHost(
            *f_.relay, f_.hostID, f_.hostPublicKey, credentialReference, f_.trust, alongside));
    } else {
        // Safe to dereference: the first check ruled out having no route, and the branches above
        // took the other two.
        connection = direct(*f_.endpoint);
    }
    return CoreHostProfile{Uuid::random(), std::move(name), std::move(*connection)};
}

} // namespace pelko
