#pragma once

// The dashboard's own behaviour, apart from its widgets: the two install fields (reloaded from
// the payload on every appearance), the automatic update check an appearance starts only when
// the update controller is idle, and what each button hands its controller.
//
//   HostSetupDashboard dashboard(payload, controller, updater.get());
//   co_spawn(main, dashboard.appear(), detached);   // every time the dashboard shows
//   dashboard.setRelay(typed);
//   co_spawn(main, dashboard.install(), detached);
//
// Confined to the main executor, like the controllers it reads.

#include "app/dashboard/host_setup_dashboard_content.h"
#include "core/async/task_context.h"

#include <optional>
#include <string>

namespace pelko {

class HostSetupDashboard {
  public:
    // `updater` may be null (no update feed) and must otherwise outlive the dashboard.
    HostSetupDashboard(const HostSetupPayload& payload, HostSetupController& controller,
                       HostUpdateController* updater,
                       std::optional<std::string> computerName = std::nullopt);

    const std::string& relay() const { return relay_; }
    const std::string& pushURL() const { return pushURL_; }
    void setRelay(std::string value) { relay_ = std::move(value); }
    void setPushURL(std::string value) { pushURL_ = std::move(value); }

    // Replaces whatever was typed with the payload's addresses.
    void reloadForm();
    // Reloads the form, then checks for an update automatically when the update controller is
    // idle (any other state is left alone).
    async::Awaitable<void> appear();
    // The relay exactly as typed; an empty push field installs without a push address.
    async::Awaitable<void> install();
    async::Awaitable<void> refresh();
    async::Awaitable<void> checkForUpdates();
    // "Later" on the shown offer.
    void dismissOffer();

    HostSetupDashboardContent content() const;
    HostSetupController& controller() const { return controller_; }
    HostUpdateController* updater() const { return updater_; }
    const HostSetupPayload& payload() const { return payload_; }

  private:
    const HostSetupPayload& payload_;
    HostSetupController& controller_;
    HostUpdateController* updater_;
    std::optional<std::string> computerName_;
    std::string relay_;
    std::string pushURL_;
};

} // namespace pelko
