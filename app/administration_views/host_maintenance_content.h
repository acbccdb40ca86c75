#pragma once

// The maintenance box as plain values: which host version the application carries and which
// one this computer runs when they differ, the progress line of the act that runs, the buttons
// the installation allows (all disabled while busy), and the confirmation of the act awaiting
// one, naming the sessions it ends. A pure function of the plan and the box's inputs, so that
// it can be drawn without a host.
//
//   auto content = HostMaintenanceContent::of(HostMaintenancePlan(readout, bundled),
//                                             HostMaintenancePlan::buttons(inspection),
//                                             controller.maintaining(), controller.acting(),
//                                             confirming);

#include "app/administration_views/host_relay_upgrade_content.h"
#include "host-installation/setup_controller/host_maintenance_plan.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostMaintenanceContent {
    struct Confirmation {
        HostSetupMaintenance action = HostSetupMaintenance::start;
        std::string title;
        std::string message;
        std::optional<std::string> heading;
        std::vector<std::string> sessions;
        std::string confirm;
        bool destructive = false;
        std::string cancel;

        friend bool operator==(const Confirmation&, const Confirmation&) = default;
    };

    std::string title;
    std::string bundled;
    std::optional<std::string> installed;
    std::optional<std::string> progress;
    std::vector<HostMaintenanceButton> buttons;
    // The button row is disabled as a whole.
    bool buttonsEnabled = true;
    std::optional<Confirmation> confirmation;

    static HostMaintenanceContent of(const HostMaintenancePlan& plan,
                                     const std::vector<HostMaintenanceButton>& buttons,
                                     const std::optional<HostSetupMaintenance>& running, bool busy,
                                     const std::optional<HostSetupMaintenance>& confirming);
    // The confirmation of `action`: the plan's own, else its progress line and a plain
    // "Continue".
    static Confirmation confirmationOf(const HostMaintenancePlan& plan,
                                       HostSetupMaintenance action);

    friend bool operator==(const HostMaintenanceContent&, const HostMaintenanceContent&) = default;
};

} // namespace pelko
