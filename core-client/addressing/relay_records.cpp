/*
 * Checks the relay status a host reports and prepares the retirement of its legacy route. JSON
 * becomes a wire struct, fromWire turns that into a status, fromStatus picks out a review, and
 * wire gives the request to send. The broken rules checked here give an empty optional, while JSON
 * and endpoint conversion errors pass through as exceptions. A review can also be stored and read
 * back between the last two steps, so wire repeats checks that fromStatus has made.
 */
#include "core-client/addressing/relay_records.h"

#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <algorithm>

namespace pelko {
namespace {

using Version = CoreRelayEndpoint::Version;

// Wrong-version routes, and routes without their registration state, are a malformed reply.
struct GenerationResult {
    // Tells an absent route from a malformed one, since both leave the generation empty: the first
    // keeps valid true, the second sets it to false.
    bool valid = true;
    std::optional<CoreRelayStatus::Generation> generation;
};

// The endpoint is converted first, so a conversion error is thrown before the version is compared.
// A missing ready or failure makes the route malformed, but a missing copyDetected just counts as
// false.
GenerationResult generationOf(const std::optional<CoreRelayEndpointWire>& wire, Version expected) {
    if (!wire)
        return {};
    auto endpoint = wire->endpoint();
    if (endpoint.version() != expected || !wire->ready || !wire->failure)
        return {false, std::nullopt};
    return {true, CoreRelayStatus::Generation{std::move(endpoint), *wire->ready,
                                              wire->copyDetected.value_or(false), *wire->failure}};
}

} // namespace

CoreRelayStatusWire CoreRelayStatusWire::fromJSON(const boost::json::value& value,
                                                  std::string_view path) {
    json::ObjectReader r(value, path);
    CoreRelayStatusWire wire;
    wire.configured = r.boolean("configured");
    if (const auto* legacy = r.optionalValue("legacy"))
        wire.legacy = CoreRelayEndpointWire::fromJSON(*legacy, r.pathOf("legacy"));
    if (const auto* upgraded = r.optionalValue("upgraded"))
        wire.upgraded = CoreRelayEndpointWire::fromJSON(*upgraded, r.pathOf("upgraded"));
    // Both command ids stay plain text here; fromWire parses them.
    wire.upgradeCommand = r.optionalString("upgrade_command");
    wire.retirementCommand = r.optionalString("retirement_command");
    return wire;
}

std::optional<Uuid> CoreRelayStatus::parseCommandID(std::string_view text) {
    if (auto id = Uuid::parse(text))
        return id;
    const auto bytes = coreDataFromHex(text);
    // Writing the bytes back and comparing rejects digits in the wrong case. For example, "AB"
    // sixteen times stands for 16 bytes, but is written back as "ab" sixteen times and so gives
    // nothing.
    if (!bytes || bytes->size() != 16 || coreHexString(*bytes) != text)
        return std::nullopt;
    Uuid::Octets octets{};
    std::copy(bytes->begin(), bytes->end(), octets.begin());
    return Uuid(octets);
}

std::optional<CoreRelayStatus> CoreRelayStatus::fromWire(const CoreRelayStatusWire& wire,
                                                         const CoreIdentity& host,
                                                         const Bytes& hostPublicKey) {
    // A malformed route rejects the whole status, even when the other route is fine.
    auto legacy = generationOf(wire.legacy, Version::legacy);
    auto upgraded = generationOf(wire.upgraded, Version::selfCertifying);
    if (!legacy.valid || !upgraded.valid)
        return std::nullopt;
    // Parsed before the retirement id, which is compared with it below.
    std::optional<Uuid> upgradeCommand;
    if (wire.upgradeCommand)
        upgradeCommand = parseCommandID(*wire.upgradeCommand);
    std::optional<Uuid> retirementCommand;
    if (wire.retirementCommand) {
        retirementCommand = parseCommandID(*wire.retirementCommand);
        // Two absent ids count as equal: a retirement needs the upgrade it follows.
        if (upgradeCommand == retirementCommand || !upgraded.generation)
            return std::nullopt;
        // A retired legacy route may still be listed, but no longer as ready.
        if (legacy.generation && legacy.generation->ready)
            return std::nullopt;
    }
    if (hostPublicKey.size() != 32)
        return std::nullopt;
    // The configured flag speaks for the legacy route alone: true without that route is rejected,
    // and so is false with it. An upgraded route does not count here.
    if (wire.configured != legacy.generation.has_value())
        return std::nullopt;
    // An upgraded route and the id of its upgrade command come together or not at all.
    if (upgradeCommand.has_value() != upgraded.generation.has_value())
        return std::nullopt;
    // Catches an unreadable id that the pair check lets through: with the id "x" and no upgraded
    // route, both sides above are false and therefore equal.
    if (wire.upgradeCommand && !upgradeCommand)
        return std::nullopt;
    return CoreRelayStatus{host,
                           hostPublicKey,
                           wire.configured,
                           std::move(legacy.generation),
                           std::move(upgraded.generation),
                           upgradeCommand,
                           retirementCommand};
}

// Copies the fields as they stand; wire has already turned keys and routes into hexadecimal text.
boost::json::value CoreRelayRetirementWire::toJSON() const {
    boost::json::object o;
    o["host"] = host;
    o["url"] = url;
    o["host_public_key"] = hostPublicKey;
    o["legacy_route"] = legacyRoute;
    o["replacement_route"] = replacementRoute;
    o["replacement_epoch"] = replacementEpoch;
    o["replacement_auth_public_key"] = replacementAuthPublicKey;
    o["upgrade_command"] = upgradeCommand;
    return o;
}

std::optional<CoreRelayRetirementReview>
CoreRelayRetirementReview::fromStatus(const CoreRelayStatus& status) {
    if (!status.configured || status.retirementCommand)
        return std::nullopt;
    // The legacy route only has to exist, ready or not, while the replacement must be ready. These
    // tests also guard the dereferences below, as a status is a plain struct that can be filled
    // without fromWire.
    if (!status.legacy || !status.upgraded || !status.upgraded->ready || !status.upgradeCommand)
        return std::nullopt;
    const auto& legacy = status.legacy->endpoint;
    const auto& replacement = status.upgraded->endpoint;
    // The request has a single "url" field for both routes, so the two endpoints must agree on it.
    // The comparison is on the exact text.
    if (legacy.version() != Version::legacy || replacement.version() != Version::selfCertifying ||
        legacy.url() != replacement.url())
        return std::nullopt;
    return CoreRelayRetirementReview{status.host, status.hostPublicKey, legacy, replacement,
                                     *status.upgradeCommand};
}

std::optional<CoreRelayRetirementWire> CoreRelayRetirementReview::wire() const {
    if (hostPublicKey.size() != 32)
        return std::nullopt;
    if (legacy.version() != Version::legacy || replacement.version() != Version::selfCertifying ||
        legacy.url() != replacement.url())
        return std::nullopt;
    // Both values are optional in the endpoint's type and are dereferenced below.
    if (!replacement.epoch() || !replacement.authPublicKey())
        return std::nullopt;
    return CoreRelayRetirementWire{host.text(),
                                   coreHexString(hostPublicKey),
                                   legacy.url(),
                                   coreHexString(legacy.route()),
                                   coreHexString(replacement.route()),
                                   *replacement.epoch(),
                                   coreHexString(*replacement.authPublicKey()),
                                   upgradeCommand.string()};
}

// Keeps both endpoints whole, unlike the request, which spreads their parts over separate keys and
// leaves out the legacy version.
boost::json::value CoreRelayRetirementReview::toJSON() const {
    boost::json::object o;
    o["host"] = host.toJSON();
    o["hostPublicKey"] = json::fromBytes(hostPublicKey);
    o["legacy"] = legacy.toJSON();
    o["replacement"] = replacement.toJSON();
    o["upgradeCommand"] = json::fromUuid(upgradeCommand);
    return o;
}

CoreRelayRetirementReview CoreRelayRetirementReview::fromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    json::ObjectReader r(value, path);
    // Braced initializers are evaluated in order, so when several keys are bad, the first one in
    // this list decides the error.
    return CoreRelayRetirementReview{
        CoreIdentity::fromJSON(r.value("host"), r.pathOf("host")),
        r.bytes("hostPublicKey"),
        CoreRelayEndpoint::fromJSON(r.value("legacy"), r.pathOf("legacy")),
        CoreRelayEndpoint::fromJSON(r.value("replacement"), r.pathOf("replacement")),
        r.uuid("upgradeCommand"),
    };
}

} // namespace pelko
