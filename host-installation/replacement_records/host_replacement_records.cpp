/*
 * Turns a replacement operation and the daemon's readout into JSON and back, ties a readout to its
 * operation, and derives the service configuration the fresh host is installed with. Reading
 * checks only shape and types, so a readout that parses may still belong to another operation
 * until validate has accepted it. The daemon form is first renamed to the journal's keys and then
 * takes the same reader, which leaves one list of fields to maintain. The configuration is
 * computed from the record on each call and is not saved with it.
 */
#include "host-installation/replacement_records/host_replacement_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_key_case.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/platform/strings_table.h"
#include "host-installation/replacement_records/host_replacement_texts.h"
#include "host-installation/service_files/host_service_error.h"

#include <boost/json/object.hpp>

namespace pelko {

using json::ObjectReader;
using Phase = HostReplacementRecord::Phase;
namespace texts = host_replacement_texts;

namespace {

// Used in both directions: rawValue and toJSON write these words and fromJSON reads them back.
// They are stored in journal files, so renaming one makes records saved with the old word
// unreadable. Matching is exact: "Ready" is refused.
constexpr EnumNames<Phase, 6> kPhases{{
    {Phase::reviewed, "reviewed"},
    {Phase::creating, "creating"},
    {Phase::installing, "installing"},
    {Phase::starting, "starting"},
    {Phase::ready, "ready"},
    {Phase::dismissed, "dismissed"},
}};

// These 26 characters and the 32 digits of the operation id make a name of 58 characters.
constexpr std::string_view kNamePrefix = "sh.pelko.host.replacement-";

using host_service::refuse;

} // namespace

HostFreshCreation HostFreshCreation::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "creation");
    HostFreshCreation c;
    c.version = r.integer<std::int64_t>("version");
    c.operationId = r.string("operationId");
    c.stateDirectory = r.string("stateDirectory");
    c.originalHost = r.string("originalHost");
    c.originalPublicKey = r.string("originalPublicKey");
    c.phase = r.string("phase");
    // The unsigned target type makes a negative number a read error rather than a huge device or
    // inode number.
    c.directoryDevice = r.optionalInteger<std::uint64_t>("directoryDevice");
    c.directoryInode = r.optionalInteger<std::uint64_t>("directoryInode");
    c.host = r.optionalString("host");
    c.publicKey = r.optionalString("publicKey");
    return c;
}

HostFreshCreation HostFreshCreation::fromDaemonJSON(const boost::json::value& value) {
    // Keys that are already in camel case pass unchanged, and a capital first word is lowered, so
    // "Original_public_key" and "original_public_key" both reach the reader as originalPublicKey.
    return fromJSON(json::camelCaseKeys(value, json::FirstWord::lowered));
}

boost::json::value HostFreshCreation::toJSON() const {
    boost::json::object o{{"version", version},
                          {"operationId", operationId},
                          {"stateDirectory", stateDirectory},
                          {"originalHost", originalHost},
                          {"originalPublicKey", originalPublicKey},
                          {"phase", phase}};
    // An empty optional writes no key at all, which reads back as empty and keeps a round trip
    // equal.
    json::setIfPresent(o, "directoryDevice", directoryDevice);
    json::setIfPresent(o, "directoryInode", directoryInode);
    json::setIfPresent(o, "host", host);
    json::setIfPresent(o, "publicKey", publicKey);
    return o;
}

void HostFreshCreation::validate(const HostReplacementRecord& record) const {
    // Paths and ids are compared as plain text, so a trailing slash or a hyphenated id counts as a
    // different operation.
    const bool sameOperation = version == 1 && operationId == operationIdText(record.id) &&
                               stateDirectory == record.replacementState &&
                               originalHost == record.originalIdentity.host &&
                               originalPublicKey == record.originalIdentity.publicKey &&
                               (phase == "preparing" || phase == "complete");
    // The inequality is true when exactly one of host and key is there. Refusing that here lets
    // the next block read *publicKey after testing host alone.
    if (!sameOperation || host.has_value() != publicKey.has_value())
        refuse(texts::kOperationChanged);
    // Runs in either phase: a preparing readout may already name an identity, but then it must be
    // well formed. The host needs 16 bytes (32 digits) and the key 32 bytes (64 digits), and both
    // must differ from the original's; one new value with one old is refused.
    if (host) {
        // isLowercaseHex refuses upper-case digits, odd lengths and non-hexadecimal pairs.
        const bool fresh = isLowercaseHex(*host, 16) && isLowercaseHex(*publicKey, 32) &&
                           *host != originalHost && *publicKey != originalPublicKey;
        if (!fresh)
            refuse(texts::kNotNewIdentity);
    }
    // Testing host covers the key too, because the two are known to come together by now. A
    // preparing readout may lack all four values.
    if (isComplete() && (!host || !directoryDevice || !directoryInode))
        refuse(texts::kNoVerifiedIdentity);
}

std::string_view rawValue(Phase phase) {
    return enumName(phase, kPhases);
}

std::string replacementServiceName(const Uuid& id) {
    return std::string(kNamePrefix) + operationIdText(id);
}

HostStoreKeyPolicy HostReplacementRecord::storeKey() const {
    // Example: with no override, a securityOverride holding file gives file even if the original
    // uses system; a storeKeyOverride of system then wins over both.
    return storeKeyOverride.value_or(securityOverride ? securityOverride->storeKey
                                                      : original.effectiveStoreKey());
}

HostServiceConfiguration HostReplacementRecord::configuration() const {
    // One whole policy is chosen, never a mix of fields: the override, else the original's, else
    // the release default.
    HostServiceSecurityPolicy security = securityOverride.value_or(
        original.security.value_or(HostServiceSecurityPolicy::releaseDefault()));
    // Must follow the choice above, as it replaces the key that came with the chosen policy.
    // Without it a storeKeyOverride would have no effect.
    security.storeKey = storeKey();
    HostServiceConfigurationOptions options;
    options.installDirectory = std::filesystem::path(replacementInstallation);
    // Keeps only the folder: /Users/ana/Library/LaunchAgents/sh.pelko.host.plist gives
    // /Users/ana/Library/LaunchAgents, so the new unit lands beside the original's.
    options.configurationDirectory = std::filesystem::path(original.unit).parent_path();
    options.platform = original.platform;
    options.security = security;
    return HostServiceConfiguration::create(replacementName, options);
}

HostReplacementRecord HostReplacementRecord::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "record");
    HostReplacementRecord record;
    record.id = r.uuid("id");
    record.original = HostServiceRecord::fromJSON(r.value("original"), r.pathOf("original"));
    record.originalIdentity = HostDataInspection::fromJSON(r.value("originalIdentity"));
    record.originalErased = r.boolean("originalErased");
    record.replacementName = r.string("replacementName");
    record.replacementInstallation = r.string("replacementInstallation");
    record.replacementState = r.string("replacementState");
    record.createdAt = r.date("createdAt");
    record.phase = r.raw("phase", kPhases);
    // A creation that is present must be complete in its required keys; only an absent or null one
    // leaves the optional empty. It is not validated against the record here.
    if (const auto* saved = r.optionalValue("creation"))
        record.creation = HostFreshCreation::fromJSON(*saved);
    record.storeKeyOverride = r.optionalRaw("storeKeyOverride", kHostStoreKeyPolicyRaw);
    if (const auto* saved = r.optionalValue("securityOverride"))
        record.securityOverride =
            HostServiceSecurityPolicy::fromJSON(*saved, r.pathOf("securityOverride"));
    return record;
}

boost::json::value HostReplacementRecord::toJSON() const {
    boost::json::object o{{"id", json::fromUuid(id)},
                          {"original", original.toJSON()},
                          {"originalIdentity", originalIdentity.toJSON()},
                          {"originalErased", originalErased},
                          {"replacementName", replacementName},
                          {"replacementInstallation", replacementInstallation},
                          {"replacementState", replacementState},
                          {"createdAt", json::fromDate(createdAt)},
                          {"phase", rawValue(phase)}};
    // The three optionals are left out when empty instead of being written as null.
    if (creation)
        o["creation"] = creation->toJSON();
    if (storeKeyOverride)
        o["storeKeyOverride"] = enumName(*storeKeyOverride, kHostStoreKeyPolicyRaw);
    if (securityOverride)
        o["securityOverride"] = securityOverride->toJSON();
    return o;
}

} // namespace pelko
