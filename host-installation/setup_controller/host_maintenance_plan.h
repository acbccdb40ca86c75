#pragma once

// The dashboard's maintenance acts in words, from plain values and with no host needed: the
// buttons an installation offers, in order; the named confirmation of each act that ends
// something, with the installed and the carried version and the sessions it ends; and the
// phase line while an act runs.
//
//   HostMaintenancePlan plan(controller.readout(), payload.version);
//   for (const auto& button : HostMaintenancePlan::buttons(controller.inspection())) ...
//   if (auto confirmation = plan.confirmation(HostSetupMaintenance::stop)) ...

#include "core-client/protocol/local_core_session.h"
#include "host-installation/service_manager/host_service_inspection.h"
#include "host-installation/setup/host_setup_readout.h"
#include "host-installation/setup/host_setup_serving.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// One running agent session the plan names.
struct HostMaintenanceSession {
    // The session's label, else the last component of its project folder.
    std::string name;
    // The provider in words.
    std::string agent;

    // The host's sessions whose state is exactly "running", in the host's order.
    static std::vector<HostMaintenanceSession>
    running(const std::vector<LocalCoreSession>& sessions);

    friend bool operator==(const HostMaintenanceSession&, const HostMaintenanceSession&) = default;
};

struct HostMaintenanceButton {
    std::string title;
    HostSetupMaintenance action = HostSetupMaintenance::start;
    bool confirm = false;

    friend bool operator==(const HostMaintenanceButton&, const HostMaintenanceButton&) = default;
};

struct HostMaintenanceConfirmation {
    std::string title;
    std::string message;
    // The line above the sessions that end; absent when nothing runs.
    std::optional<std::string> heading;
    // One line per session that ends, then possibly one for the sessions not listed.
    std::vector<std::string> sessions;
    // The confirming, destructive button.
    std::string confirm;

    friend bool operator==(const HostMaintenanceConfirmation&,
                           const HostMaintenanceConfirmation&) = default;
};

struct HostMaintenancePlan {
    // The running host's version, when known.
    std::optional<std::string> installed;
    // The version of the daemon the application carries.
    std::string bundled;
    std::vector<HostMaintenanceSession> sessions;
    // How many sessions run; never less than the number of `sessions`.
    std::int64_t running = 0;
    // The installed service is stopped: an update starts it rather than restarting it, and ends
    // no session.
    bool stopped = false;

    HostMaintenancePlan(std::optional<std::string> installed, std::string bundled,
                        std::vector<HostMaintenanceSession> sessions,
                        std::optional<std::int64_t> running = std::nullopt);
    HostMaintenancePlan(const std::optional<HostSetupReadout>& readout, std::string bundled);
    // The plan for the service as inspected: a stopped one is `stopped`, and nothing runs on it
    // whatever a readout from before it stopped listed.
    HostMaintenancePlan& applyInspection(const std::optional<HostServiceInspection>& inspection);

    // The buttons an installation allows, in order; they depend on the inspection only.
    static std::vector<HostMaintenanceButton>
    buttons(const std::optional<HostServiceInspection>& inspection);
    // The buttons to offer: those the installation allows, without the update when the host
    // already runs the version the application carries, or when the installed daemon is the
    // carried one (its digest, `bundledSHA256`, is the installed record's), which a stopped
    // host, reporting no version, shows too: updating would write nothing.
    std::vector<HostMaintenanceButton>
    offeredButtons(const std::optional<HostServiceInspection>& inspection,
                   std::string_view bundledSHA256) const;
    // None for the acts that end nothing (start, completeUpdate).
    std::optional<HostMaintenanceConfirmation> confirmation(HostSetupMaintenance action) const;
    std::string progress(HostSetupMaintenance action) const;

    static std::string stopMessage(std::int64_t running);
    static std::string uninstallMessage(std::int64_t running);
    static std::string recoveryMessage(std::int64_t running);
    std::string updateMessage() const;

    friend bool operator==(const HostMaintenancePlan&, const HostMaintenancePlan&) = default;
};

} // namespace pelko
