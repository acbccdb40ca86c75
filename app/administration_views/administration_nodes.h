#pragma once

// The administration boxes as node trees, from their plain content and the actions their
// buttons run. Ids are stable: the box's name, then the row's own id, then the control
// ("devices.device.<key>.revoke", "maintenance.button.stop", "review.confirm").
//
//   auto node = devicesNode(HostDevicesContent::of(...), {.add = addDevice, .revoke = revoke});

#include "app/administration_views/host_administration_content.h"
#include "app/administration_views/host_devices_content.h"
#include "app/administration_views/host_maintenance_content.h"
#include "app/administration_views/host_providers_content.h"
#include "app/administration_views/host_relay_upgrade_content.h"
#include "app/administration_views/host_review_content.h"
#include "app/foundation/view_node.h"

#include <functional>
#include <string>

namespace pelko::app {

// A titled group box of the dashboard.
Node boxNode(std::string id, const platform::LocalizedText& title, std::vector<Node> children);
// A button whose label is a value (a name, a computed sentence) rather than a fixed text.
Node literalButton(std::string id, const HostViewButton& button, std::function<void()> action,
                   NodeTone tone = NodeTone::Normal);
// A fixed-text button with the content's enabled flag.
Node fixedButton(std::string id, const platform::LocalizedText& title, const HostViewButton& button,
                 std::function<void()> action, NodeTone tone = NodeTone::Normal);

struct HostRelayUpgradeActions {
    std::function<void()> reviewUpgrade;
    std::function<void()> reviewRetirement;
};
Node relayUpgradeNode(const HostRelayUpgradeContent& content,
                      const HostRelayUpgradeActions& actions);

struct HostDevicesActions {
    HostRelayUpgradeActions relay;
    std::function<void()> add;
    std::function<void(const std::string& deviceKey)> revokeDevice;
    std::function<void(const std::string& invitationID)> revokeInvitation;
};
Node devicesNode(const HostDevicesContent& content, const HostDevicesActions& actions);

struct HostReviewActions {
    std::function<void()> cancel;
    std::function<void()> confirm;
};
Node reviewNode(const HostReviewContent& content, const HostReviewActions& actions);

struct HostAdministrationActions {
    std::function<void(const Uuid& command)> check;
    std::function<void(bool older)> loadReceipts;
};
Node administrationNode(const HostAdministrationContent& content,
                        const HostAdministrationActions& actions);

Node providersNode(const HostProvidersContent& content,
                   const std::function<void(const std::string& id)>& inspect);

struct HostMaintenanceActions {
    // A press: asks first (sets the confirming act) or acts at once.
    std::function<void(const HostMaintenanceButton& button)> press;
    std::function<void(HostSetupMaintenance action)> confirm;
    std::function<void()> cancel;
};
Node maintenanceNode(const HostMaintenanceContent& content, const HostMaintenanceActions& actions);

// The id fragment of an act ("stop", "completeUpdate").
std::string maintenanceName(HostSetupMaintenance action);

} // namespace pelko::app
