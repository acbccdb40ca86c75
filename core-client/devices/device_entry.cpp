/*
 * Turns a host's record of one device into an inventory entry, adding name, ceiling, dates and
 * kind to the status that CoreDeviceStatus::fromWire has checked.
 */
#include "core-client/devices/device_entry.h"

#include "core/bytes/byte_helpers.h"

namespace pelko {

std::optional<CoreDeviceEntry> CoreDeviceEntry::fromWire(const CoreDeviceWire& wire,
                                                         const CoreIdentity& host) {
    if (!wire.name || !wire.ceiling || !wire.createdAt)
        return std::nullopt;
    auto status = CoreDeviceStatus::fromWire(wire, host);
    if (!status)
        return std::nullopt;
    std::optional<json::Date> lastSeen;
    if (wire.lastSeen)
        lastSeen = json::Date::fromUnixSeconds(static_cast<double>(*wire.lastSeen));
    // A missing or unknown kind becomes `other` in deviceKind, so the kind alone never makes a
    // record fail.
    return CoreDeviceEntry{
        std::move(*status),    *wire.name,
        *wire.ceiling,         json::Date::fromUnixSeconds(static_cast<double>(*wire.createdAt)),
        deviceKind(wire.kind), lastSeen};
}

std::string CoreDeviceEntry::id() const {
    return coreHexString(status.publicKey);
}

} // namespace pelko
