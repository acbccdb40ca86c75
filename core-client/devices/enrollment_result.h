#pragma once

// What enrolling this device at a host gives: where the device stands and, when the enrollment
// was sent as a command, its receipt.

#include "core-client/devices/device_status.h"
#include "core/command/core_command.h"

#include <optional>

namespace pelko {

struct CoreEnrollmentResult {
    CoreDeviceStatus device;
    std::optional<CorePendingCommand> receipt;

    friend bool operator==(const CoreEnrollmentResult&, const CoreEnrollmentResult&) = default;
};

} // namespace pelko
