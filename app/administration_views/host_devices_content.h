#pragma once

// The devices box: the devices paired with this computer's host and its open invitation codes,
// each with a revoke button that only prepares a review, an add button run by the parent, and
// the relay upgrade at the top while the readout carries no trust context.
//
//   auto content = HostDevicesContent::of(controller.readout(), controller.acting(),
//                                         controller.canInvite(), {.now = now()});

#include "app/administration_views/host_relay_upgrade_content.h"
#include "host-installation/setup/host_setup_readout.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostDevicesContent {
    struct Device {
        // The device key as lower-case hexadecimal; what a revocation names.
        std::string id;
        std::string name;
        std::string state;
        // Absent for a device whose access is already removed.
        std::optional<HostViewButton> revoke;

        friend bool operator==(const Device&, const Device&) = default;
    };
    struct Invitation {
        std::string id;
        std::string expiry;
        HostViewButton revoke;

        friend bool operator==(const Invitation&, const Invitation&) = default;
    };
    // How expiry times are worded: relative to `now` (seconds since 1970) in `locale` (empty:
    // the current one).
    struct Wording {
        double now = 0;
        std::string locale;
    };

    std::string title;
    // The whole box is disabled while the controller is busy.
    bool enabled = true;
    std::optional<HostRelayUpgradeContent> relayUpgrade;
    HostViewButton add;
    std::vector<Device> devices;
    std::vector<Invitation> invitations;

    static HostDevicesContent of(const std::optional<HostSetupReadout>& readout, bool busy,
                                 bool canInvite, const Wording& wording);
    // The unused-code line of an invitation that expires at `expiresAt` (seconds since 1970).
    static std::string expiryLine(std::int64_t expiresAt, const Wording& wording);

    friend bool operator==(const HostDevicesContent&, const HostDevicesContent&) = default;
};

} // namespace pelko
