/*
 * Moves a device record between JSON and CoreDeviceWire and maps kind names to values. The record
 * is only read here; whether its fields fit together is decided later, in
 * CoreDeviceStatus::fromWire and CoreDeviceEntry::fromWire.
 */
#include "core-client/devices/device_wire.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

// A row is needed for each kind, including `other`, so that rawValue finds a name for it.
constexpr EnumNames<CoreDeviceKind, 6> kKinds{{
    {CoreDeviceKind::iphone, "iphone"},
    {CoreDeviceKind::ipad, "ipad"},
    {CoreDeviceKind::watch, "watch"},
    {CoreDeviceKind::mac, "mac"},
    {CoreDeviceKind::linux, "linux"},
    {CoreDeviceKind::other, "other"},
}};

} // namespace

std::string_view rawValue(CoreDeviceKind kind) {
    return enumName(kind, kKinds);
}

CoreDeviceKind deviceKind(const std::optional<std::string>& raw) {
    if (!raw)
        return CoreDeviceKind::other;
    // The text "other" and an unknown text such as "tablet" give the same result, so the original
    // text cannot be recovered from the kind.
    return enumFromName(*raw, kKinds).value_or(CoreDeviceKind::other);
}

boost::json::value CoreDeviceWire::toJSON() const {
    boost::json::object o;
    o["host"] = host;
    o["device"] = device;
    o["state"] = rawValue(state);
    if (permission)
        o["permission"] = rawValue(*permission);
    if (name)
        o["name"] = *name;
    if (ceiling)
        o["ceiling"] = rawValue(*ceiling);
    if (enrollmentCommandID)
        o["enrollment_command_id"] = *enrollmentCommandID;
    if (createdAt)
        o["created_at"] = *createdAt;
    if (trust)
        o["trust"] = trust->toJSON();
    // Written as the stored text and not through CoreDeviceKind, so a kind this client does not
    // know survives reading and writing unchanged.
    if (kind)
        o["kind"] = *kind;
    if (lastSeen)
        o["last_seen"] = *lastSeen;
    return o;
}

CoreDeviceWire CoreDeviceWire::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    CoreDeviceWire wire;
    wire.host = r.string("host");
    wire.device = r.string("device");
    // pathOf hands the member's own path to the nested reader, which sees only the value.
    wire.state = readDeviceState(r.value("state"), r.pathOf("state"));
    if (const auto* permission = r.optionalValue("permission"))
        wire.permission = readDevicePermission(*permission, r.pathOf("permission"));
    wire.name = r.optionalString("name");
    if (const auto* ceiling = r.optionalValue("ceiling"))
        wire.ceiling = readDevicePermission(*ceiling, r.pathOf("ceiling"));
    wire.enrollmentCommandID = r.optionalString("enrollment_command_id");
    wire.createdAt = r.optionalInteger<std::int64_t>("created_at");
    if (const auto* trust = r.optionalValue("trust"))
        wire.trust = CoreTrustStatus::fromJSON(*trust, r.pathOf("trust"));
    wire.kind = r.optionalString("kind");
    wire.lastSeen = r.optionalInteger<std::int64_t>("last_seen");
    return wire;
}

} // namespace pelko
