#pragma once

// Where one device stands at one host.

#include "core-client/devices/device_permission.h"
#include "core-client/devices/trust_status.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreDeviceWire;
struct CoreHostProfile;

struct CoreDeviceStatus {
    enum class State { notFound, pending, approved, revoked };

    CoreIdentity hostID;
    Bytes publicKey;
    State state = State::notFound;
    // Absent exactly when `state` is notFound.
    std::optional<CoreDevicePermission> permission;
    std::optional<Uuid> enrollmentCommandID;
    std::optional<CoreTrustStatus> trust;

    // The status a host's record gives for `host` and, when given, the 32-byte key `device`. A
    // "host" that is not 32 hexadecimal digits throws CoreSyncError invalidTarget; any other
    // record that does not match gives nothing, which callers report as a wrong response.
    static std::optional<CoreDeviceStatus> fromWire(const CoreDeviceWire& wire,
                                                    const CoreIdentity& host,
                                                    const std::optional<Bytes>& device = {});

    // A profile that pins no trust context (every local socket) passes whatever the status
    // says; one that does needs a reported `trust` (else CoreConnectionError
    // hostIdentityChanged) that holds against the pin (CoreTrustStatus::verifyPin's errors).
    void requirePinnedTrust(const CoreHostProfile& profile) const;

    friend bool operator==(const CoreDeviceStatus&, const CoreDeviceStatus&) = default;
};

std::string_view rawValue(CoreDeviceStatus::State state);
CoreDeviceStatus::State readDeviceState(const boost::json::value& value, const std::string& path);
// The state a raw text names; nothing for any other text.
std::optional<CoreDeviceStatus::State> deviceState(std::string_view raw);

} // namespace pelko
