/*
 * Describes one administrative action on a host, checks that its fields fit its kind and converts
 * it to and from JSON. One table ties each kind to its stored name and its wire operation, and
 * shapeOf() states which optional fields the kind carries. validate() compares an intent with that
 * shape, while markAuthorized() lets a matching pending command through once. That mark is part of
 * the JSON, so it survives saving and loading.
 */
#include "host-installation/setup/host_administration_intent.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace pelko {

namespace {

using Kind = HostAdministrationIntent::Kind;

// The raw text is what JSON stores under "kind", and the operation is what a pending command must
// carry. For revokeInvitation the two differ in form: the operation is "device.invite.revoke".
struct KindRow {
    Kind kind;
    std::string_view raw;
    std::string_view operation;
};

constexpr KindRow kKinds[] = {
    {Kind::invite, "invite", "device.invite"},
    {Kind::approve, "approve", "device.approve"},
    {Kind::revoke, "revoke", "device.revoke"},
    {Kind::revokeInvitation, "revokeInvitation", "device.invite.revoke"},
    {Kind::enableRelayV2, "enableRelayV2", "relay.enable_v2"},
    {Kind::retireLegacyRelay, "retireLegacyRelay", "relay.retire_legacy"},
};

// Each kind needs a row in the table. One without a row is not reported but falls back to the
// first row and would be treated as an invite.
const KindRow& rowOf(Kind kind) {
    for (const auto& row : kKinds)
        if (row.kind == kind)
            return row;
    return kKinds[0];
}

// Hexadecimal text of exactly `count` bytes, two digits per byte.
bool isHexOf(const std::optional<std::string>& text, std::size_t count) {
    if (!text)
        return false;
    // The length is checked after decoding: for a count of 32, a text of 32 digits gives only 16
    // bytes and is refused.
    auto bytes = coreDataFromHex(*text);
    return bytes && bytes->size() == count;
}

// What one kind carries: whether the subject must be hex of `subjectBytes` (0: absent), and
// which optional fields it takes.
struct Shape {
    std::size_t subjectBytes;
    bool permission;
    bool relayVersion;
    bool relayRetirement;
    bool trustContext;
};

// The values follow the order of the fields in Shape. For approve, {32, true, false, false, true}
// means a subject of 64 hex digits, a required permission, no relay version or retirement, and an
// optional trust context.
Shape shapeOf(Kind kind) {
    switch (kind) {
    case Kind::invite:
        return {0, true, true, false, true};
    case Kind::approve:
        return {32, true, false, false, true};
    case Kind::revoke:
        return {32, false, false, false, true};
    case Kind::revokeInvitation:
        return {16, false, false, false, true};
    case Kind::enableRelayV2:
        return {0, false, false, false, false};
    case Kind::retireLegacyRelay:
        return {0, false, false, true, false};
    }
    // Reached only by a value outside the named kinds, for which every optional field is refused.
    return {0, false, false, false, false};
}

} // namespace

std::string_view HostAdministrationIntent::rawValue(Kind kind) {
    return rowOf(kind).raw;
}

std::optional<Kind> HostAdministrationIntent::kindFrom(std::string_view raw) {
    for (const auto& row : kKinds)
        if (row.raw == raw)
            return row.kind;
    return std::nullopt;
}

std::string_view HostAdministrationIntent::wireOperation(Kind kind) {
    return rowOf(kind).operation;
}

void HostAdministrationIntent::validate() const {
    Shape shape = shapeOf(kind);
    // With a size of 0 the subject must be absent altogether; even an empty string is refused.
    bool subjectFits = shape.subjectBytes == 0 ? !subject : isHexOf(subject, shape.subjectBytes);
    // Each optional field is either required (permission, retirement) or refused; the relay
    // version and the trust context may also be left out where they are taken.
    bool fits = subjectFits && permission.has_value() == shape.permission &&
                (shape.relayVersion || !relayVersion) &&
                relayRetirement.has_value() == shape.relayRetirement &&
                (shape.trustContext || !trustContext);
    // A nested retirement or trust context names a host of its own, which must be the host this
    // intent is for.
    if (relayRetirement && relayRetirement->host != host)
        fits = false;
    // An absent relay version compares unequal to legacy, so a context without a version is
    // accepted and only an explicit legacy version rules it out.
    if (trustContext &&
        (trustContext->host != host || relayVersion == CoreRelayEndpoint::Version::legacy))
        fits = false;
    requireResponse(fits);
}

// Works once per intent: an approve intent with a "device.approve" command for its host returns
// true, and the same call again returns false. A refusal changes nothing.
bool HostAdministrationIntent::markAuthorized(const CorePendingCommand& command) {
    if (command.host != host || command.operation != wireOperation() || dispatchAuthorized)
        return false;
    dispatchAuthorized = true;
    return true;
}

boost::json::value HostAdministrationIntent::toJSON() const {
    boost::json::object o;
    o["id"] = json::fromUuid(id);
    o["host"] = host.toJSON();
    o["kind"] = rawValue(kind);
    json::setIfPresent(o, "subject", subject);
    // Qualified because the member rawValue(Kind) would otherwise hide the function of the
    // namespace.
    if (permission)
        o["permission"] = pelko::rawValue(*permission);
    if (relayVersion)
        o["relayVersion"] = static_cast<std::uint64_t>(*relayVersion);
    json::setIfPresent(o, "relayRetirement", relayRetirement);
    json::setIfPresent(o, "trustContext", trustContext);
    o["createdAt"] = json::fromDate(createdAt);
    o["dispatchAuthorized"] = dispatchAuthorized;
    return o;
}

// Checks each value by itself but not whether the fields fit the kind; that is left to validate(),
// which is not called here.
HostAdministrationIntent HostAdministrationIntent::fromJSON(const boost::json::value& value,
                                                            std::string_view path) {
    json::ObjectReader r(value, path);
    HostAdministrationIntent intent;
    intent.id = r.uuid("id");
    intent.host = CoreIdentity::fromJSON(r.value("host"), r.pathOf("host"));
    auto kindText = r.string("kind");
    auto kind = kindFrom(kindText);
    if (!kind)
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf("kind"), kindText);
    intent.kind = *kind;
    intent.subject = r.optionalString("subject");
    if (const auto* found = r.optionalValue("permission"))
        intent.permission = readDevicePermission(*found, r.pathOf("permission"));
    // An unknown version number is an error and does not turn into an absent version, which
    // validate() would accept for an invite.
    if (auto raw = r.optionalInteger<std::uint8_t>("relayVersion")) {
        intent.relayVersion = CoreRelayEndpoint::version(*raw);
        if (!intent.relayVersion)
            throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf("relayVersion"));
    }
    if (const auto* found = r.optionalValue("relayRetirement"))
        intent.relayRetirement =
            CoreRelayRetirementReview::fromJSON(*found, r.pathOf("relayRetirement"));
    if (const auto* found = r.optionalValue("trustContext"))
        intent.trustContext = CoreTrustContext::fromJSON(*found, r.pathOf("trustContext"));
    intent.createdAt = r.date("createdAt");
    // Read back as stored, so an intent that was already authorized cannot be authorized a second
    // time after loading.
    intent.dispatchAuthorized = r.boolean("dispatchAuthorized");
    return intent;
}

} // namespace pelko
