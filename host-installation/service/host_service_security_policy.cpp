/*
 * Maps the five security choices to daemon flags, to JSON and to a report on how an installation
 * compares with the release default. The three flag lists are all drawn from one table built per
 * call, so they share its order and its texts. A report starts from a record's effective policy,
 * collects the weakening and non-default flags, and picks its mode from those results. The JSON
 * readers and writers use the same raw text tables as the flags, so renaming a raw value changes
 * the daemon's arguments and the stored form together.
 */
#include "host-installation/service/host_service_security_policy.h"

#include "core/base/enum_names.h"
#include "core/json/json_values.h"
#include "host-installation/service/host_service_record.h"

#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pelko {
namespace {

constexpr std::string_view kOwnerProofFlag = "--owner-proof";
constexpr std::string_view kConfinementFlag = "--session-confinement";
constexpr std::string_view kStoreKeyFlag = "--store-key";
constexpr std::string_view kMailboxFlag = "--relay-mailbox-access";
constexpr std::string_view kRegistrationFlag = "--relay-registration";

// One row per field, in field order: its flag, its raw value, and whether it differs from the
// release default and whether it weakens it.
struct FlagRow {
    // Both views refer to constants with static lifetime, so a row stays valid after the policy it
    // describes is gone.
    std::string_view flag;
    std::string_view value;
    bool nonDefault;
    bool weakens;
};

std::array<FlagRow, 5> flagRows(const HostServiceSecurityPolicy& p) {
    const auto d = HostServiceSecurityPolicy::releaseDefault();
    // Row order is the order of the daemon's arguments and of both report lists. Weakening is
    // tested against one named value per field, not as a difference from the default: confinement
    // `project` is non-default yet does not weaken. A new enum case therefore counts as
    // non-default only, until its row also names it as weakening.
    return {{
        {kOwnerProofFlag, enumName(p.ownerProof, kHostOwnerProofPolicyRaw),
         p.ownerProof != d.ownerProof, p.ownerProof == HostOwnerProofPolicy::session},
        {kConfinementFlag, enumName(p.sessionConfinement, kHostSessionConfinementPolicyRaw),
         p.sessionConfinement != d.sessionConfinement,
         p.sessionConfinement == HostSessionConfinementPolicy::none},
        {kStoreKeyFlag, enumName(p.storeKey, kHostStoreKeyPolicyRaw), p.storeKey != d.storeKey,
         p.storeKey == HostStoreKeyPolicy::file},
        {kMailboxFlag, enumName(p.relayMailboxAccess, kHostRelayMailboxAccessPolicyRaw),
         p.relayMailboxAccess != d.relayMailboxAccess,
         p.relayMailboxAccess == HostRelayMailboxAccessPolicy::transition},
        {kRegistrationFlag, enumName(p.relayRegistration, kHostRelayRegistrationPolicyRaw),
         p.relayRegistration != d.relayRegistration,
         p.relayRegistration == HostRelayRegistrationPolicy::legacy},
    }};
}

std::string joined(const FlagRow& row) {
    std::string text(row.flag);
    text.push_back(' ');
    text.append(row.value);
    return text;
}

} // namespace

HostServiceSecurityPolicy HostServiceSecurityPolicy::legacy() {
    // Each field holds the value that flagRows() marks as weakening, so weakenedFlags() gives five
    // entries here. The braces fill the fields by position and must follow their declaration
    // order.
    return {HostOwnerProofPolicy::session, HostSessionConfinementPolicy::none,
            HostStoreKeyPolicy::file, HostRelayMailboxAccessPolicy::transition,
            HostRelayRegistrationPolicy::legacy};
}

std::vector<std::string> HostServiceSecurityPolicy::daemonFlags() const {
    std::vector<std::string> flags;
    flags.reserve(10);
    for (const auto& row : flagRows(*this)) {
        // Flag and value are separate arguments, for example "--store-key" then "os"; the two
        // report lists join them with a space instead.
        flags.emplace_back(row.flag);
        flags.emplace_back(row.value);
    }
    return flags;
}

std::vector<std::string> HostServiceSecurityPolicy::nonDefaultFlags() const {
    std::vector<std::string> flags;
    for (const auto& row : flagRows(*this))
        if (row.nonDefault)
            flags.push_back(joined(row));
    return flags;
}

std::vector<std::string> HostServiceSecurityPolicy::weakenedFlags() const {
    // Each weakening value also differs from the release default, so this list is a subset of
    // nonDefaultFlags().
    std::vector<std::string> flags;
    for (const auto& row : flagRows(*this))
        if (row.weakens)
            flags.push_back(joined(row));
    return flags;
}

boost::json::object HostServiceSecurityPolicy::toJSON() const {
    boost::json::object o;
    o["owner_proof"] = enumName(ownerProof, kHostOwnerProofPolicyRaw);
    o["session_confinement"] = enumName(sessionConfinement, kHostSessionConfinementPolicyRaw);
    o["store_key"] = enumName(storeKey, kHostStoreKeyPolicyRaw);
    o["relay_mailbox_access"] = enumName(relayMailboxAccess, kHostRelayMailboxAccessPolicyRaw);
    o["relay_registration"] = enumName(relayRegistration, kHostRelayRegistrationPolicyRaw);
    return o;
}

HostServiceSecurityPolicy HostServiceSecurityPolicy::fromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    json::ObjectReader r(value, path);
    HostServiceSecurityPolicy p;
    p.ownerProof = r.raw("owner_proof", kHostOwnerProofPolicyRaw);
    p.sessionConfinement = r.raw("session_confinement", kHostSessionConfinementPolicyRaw);
    p.storeKey = r.raw("store_key", kHostStoreKeyPolicyRaw);
    p.relayMailboxAccess = r.raw("relay_mailbox_access", kHostRelayMailboxAccessPolicyRaw);
    // The one key that may be missing. It then reads as `v2`, and toJSON() writes it out, so such
    // an object gains a key on the way through.
    p.relayRegistration = r.optionalRaw("relay_registration", kHostRelayRegistrationPolicyRaw)
                              .value_or(HostRelayRegistrationPolicy::selfCertifying);
    return p;
}

HostServiceSecurityReport HostServiceSecurityReport::of(const HostServiceRecord& record) {
    HostServiceSecurityReport report;
    // For a record without a policy this is the legacy policy with the derived store key. For
    // sh.pelko.host on macOS that key is `os`, which leaves four weakened flags; for
    // sh.pelko.host.a it is `file`, which gives five.
    report.policy = record.effectivePolicy();
    report.weakenedFlags = report.policy.weakenedFlags();
    report.nonDefaultFlags = report.policy.nonDefaultFlags();
    report.weakened = !report.weakenedFlags.empty();
    // The order of these tests matters. A policy the record never stated would otherwise show up
    // as `opt-out`, because the legacy values weaken. `hardened` is left for a policy that differs
    // without weakening, which today means confinement `project` with the other four fields at
    // their defaults.
    if (!record.security)
        report.mode = HostServiceSecurityMode::legacy;
    else if (report.weakened)
        report.mode = HostServiceSecurityMode::optOut;
    else if (report.policy.isReleaseDefault())
        report.mode = HostServiceSecurityMode::releaseDefault;
    else
        report.mode = HostServiceSecurityMode::hardened;
    // Derived from the mode, so the two cannot disagree in a report built here.
    report.isDefault = report.mode == HostServiceSecurityMode::releaseDefault;
    return report;
}

boost::json::object HostServiceSecurityReport::toJSON() const {
    boost::json::object o;
    // Boost.JSON objects keep insertion order, so these lines set the key order the header
    // promises.
    o["mode"] = enumName(mode, kHostServiceSecurityModeRaw);
    o["weakened"] = weakened;
    o["policy"] = policy.toJSON();
    o["is_default"] = isDefault;
    o["non_default_flags"] = json::arrayOf(nonDefaultFlags);
    o["weakened_flags"] = json::arrayOf(weakenedFlags);
    return o;
}

HostServiceSecurityReport HostServiceSecurityReport::fromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    json::ObjectReader r(value, path);
    // Reads one list element; the reader supplies the element's path for error messages.
    auto strings = [](const boost::json::value& v, const std::string& at) {
        return json::readString(v, at);
    };
    HostServiceSecurityReport report;
    // The stored fields are read back one by one and not worked out again from the policy, so a
    // report equals the one that was written.
    report.mode = r.raw("mode", kHostServiceSecurityModeRaw);
    report.weakened = r.boolean("weakened");
    report.policy = HostServiceSecurityPolicy::fromJSON(r.value("policy"), r.pathOf("policy"));
    report.isDefault = r.boolean("is_default");
    report.nonDefaultFlags = r.list("non_default_flags", strings);
    report.weakenedFlags = r.list("weakened_flags", strings);
    return report;
}

} // namespace pelko
