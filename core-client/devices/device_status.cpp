/*
 * Checks a host's device record against the host and device the caller asked about and turns it
 * into a status, and later tests that status against the trust a profile pins. One table of names
 * serves both directions of the state's text.
 */
#include "core-client/devices/device_status.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/connection_profile.h"
#include "core-client/devices/device_wire.h"
#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

using State = CoreDeviceStatus::State;

constexpr EnumNames<State, 4> kStates{{
    {State::notFound, "not_found"},
    {State::pending, "pending"},
    {State::approved, "approved"},
    {State::revoked, "revoked"},
}};

} // namespace

std::string_view rawValue(State state) {
    return enumName(state, kStates);
}

State readDeviceState(const boost::json::value& value, const std::string& path) {
    return json::readRaw(value, path, kStates);
}

std::optional<State> deviceState(std::string_view raw) {
    return enumFromName(raw, kStates);
}

std::optional<CoreDeviceStatus> CoreDeviceStatus::fromWire(const CoreDeviceWire& wire,
                                                           const CoreIdentity& host,
                                                           const std::optional<Bytes>& device) {
    // Either case of hexadecimal names the host; the bytes are what must match.
    const auto hostID = CoreIdentity::fromHex(wire.host);
    if (hostID != host)
        return std::nullopt;
    auto publicKey = coreDataFromHex(wire.device);
    // The size test keeps `publicKey` at 32 bytes in each status built here.
    if (!publicKey || publicKey->size() != 32)
        return std::nullopt;
    if (device && *publicKey != *device)
        return std::nullopt;
    // Equal sides mean a contradiction: `approved` without a permission gives false == false, and
    // `notFound` with one gives true == true. Both are refused.
    if (wire.permission.has_value() == (wire.state == State::notFound))
        return std::nullopt;
    std::optional<Uuid> commandID;
    // A missing command id is fine, but one that is present and does not parse refuses the whole
    // record.
    if (wire.enrollmentCommandID) {
        commandID = Uuid::parse(*wire.enrollmentCommandID);
        if (!commandID)
            return std::nullopt;
    }
    return CoreDeviceStatus{
        hostID, std::move(*publicKey), wire.state, wire.permission, commandID, wire.trust};
}

void CoreDeviceStatus::requirePinnedTrust(const CoreHostProfile& profile) const {
    if (!profile.connection.trust())
        return;
    // Must come before verifyPin, which is called through the optional.
    if (!trust)
        throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
    trust->verifyPin(profile);
}

} // namespace pelko
