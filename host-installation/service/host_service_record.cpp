/*
 * Converts an install record and its snapshot to JSON and back, and derives the settings a record
 * may leave out. Missing optionals stay missing in the record and in the file: the effective
 * getters work out a fallback at each call and store nothing. The effective policy takes its store
 * key from the same rule as the store key getter, and the security report is built on that policy,
 * so a change to the store key rule reaches all three.
 */
#include "host-installation/service/host_service_record.h"

#include "core/base/enum_names.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"

#include <boost/json/object.hpp>

namespace pelko {

HostStoreKeyPolicy HostServiceRecord::effectiveStoreKey() const {
    // A recorded policy wins even when an override is set too: policy `file` with override `os`
    // gives `file`. HostServiceConfiguration::create ranks its two options the other way round.
    if (security)
        return security->storeKey;
    if (storeKeyOverride)
        return *storeKeyOverride;
    // The name must match in full. On macOS, sh.pelko.host.a with neither policy nor override
    // falls through to `file`.
    if (platform == HostServicePlatform::linux || name == "sh.pelko.host")
        return HostStoreKeyPolicy::system;
    return HostStoreKeyPolicy::file;
}

HostServiceSecurityPolicy HostServiceRecord::effectivePolicy() const {
    if (security)
        return *security;
    auto policy = HostServiceSecurityPolicy::legacy();
    // legacy() carries `file`, so without this line a Linux record that has no policy would
    // disagree with effectiveStoreKey().
    policy.storeKey = effectiveStoreKey();
    return policy;
}

HostServiceOwnership HostServiceRecord::effectiveOwnership() const {
    // The fallback below yields launchAgent or systemd, so smAppService is reported only when the
    // record says so.
    if (ownership)
        return *ownership;
    return platform == HostServicePlatform::linux ? HostServiceOwnership::systemd
                                                  : HostServiceOwnership::launchAgent;
}

boost::json::object HostServiceRecord::toJSON() const {
    boost::json::object o;
    o["schema"] = schema;
    o["name"] = name;
    o["platform"] = enumName(platform, kHostServicePlatformRaw);
    o["binary_sha256"] = binarySHA256;
    o["unit"] = unit;
    o["state_dir"] = stateDirectory;
    o["unit_sha256"] = unitSHA256;
    json::setIfPresent(o, "relay", relay);
    json::setIfPresent(o, "push_url", pushURL);
    json::setIfPresent(o, "store_key_override", storeKeyOverride,
                       [](HostStoreKeyPolicy k) { return enumName(k, kHostStoreKeyPolicyRaw); });
    json::setIfPresent(o, "security", security,
                       [](const HostServiceSecurityPolicy& p) { return p.toJSON(); });
    json::setIfPresent(o, "ownership", ownership, [](HostServiceOwnership k) {
        return enumName(k, kHostServiceOwnershipRaw);
    });
    return o;
}

HostServiceRecord HostServiceRecord::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader r(value, path);
    HostServiceRecord record;
    record.schema = r.integer<std::int64_t>("schema");
    record.name = r.string("name");
    record.platform = r.raw("platform", kHostServicePlatformRaw);
    record.binarySHA256 = r.string("binary_sha256");
    record.unit = r.string("unit");
    record.stateDirectory = r.string("state_dir");
    record.unitSHA256 = r.string("unit_sha256");
    record.relay = r.optionalString("relay");
    record.pushURL = r.optionalString("push_url");
    record.storeKeyOverride = r.optionalRaw("store_key_override", kHostStoreKeyPolicyRaw);
    // The nested path lets an error inside the policy name its place in the whole record.
    if (r.has("security"))
        record.security =
            HostServiceSecurityPolicy::fromJSON(r.value("security"), r.pathOf("security"));
    record.ownership = r.optionalRaw("ownership", kHostServiceOwnershipRaw);
    return record;
}

Bytes HostServiceRecord::encode() const {
    // Sorting makes the file independent of the order in which toJSON() inserts its keys.
    return json::writeBytes(toJSON(), json::WriteOptions::prettySorted());
}

HostServiceRecord HostServiceRecord::decode(ByteView bytes) {
    return fromJSON(json::parse(bytes));
}

boost::json::object HostServiceSnapshot::toJSON() const {
    boost::json::object o;
    o["installation"] = installation.toJSON();
    o["active"] = active;
    // Snapshot keys are camelCase while the record's are snake_case; fromJSON reads exactly these
    // spellings.
    o["updatePending"] = updatePending;
    return o;
}

HostServiceSnapshot HostServiceSnapshot::fromJSON(const boost::json::value& value,
                                                  std::string_view path) {
    json::ObjectReader r(value, path);
    HostServiceSnapshot snapshot;
    snapshot.installation =
        HostServiceRecord::fromJSON(r.value("installation"), r.pathOf("installation"));
    snapshot.active = r.boolean("active");
    snapshot.updatePending = r.boolean("updatePending");
    return snapshot;
}

} // namespace pelko
