#pragma once

// The administration boxes bound to the setup controller: each box's node tree from the
// controller's current state, with buttons that call the controller (preparations at once, the
// rest in a new task on the main executor), and the maintenance box's one piece of view state,
// the act awaiting confirmation.
//
//   HostAdministrationBinding boxes(controller, main, payload.version, stateWords,
//                                 [&] { redraw(); });
//   column.push_back(boxes.devices(addDevice, wording));
//   if (auto review = boxes.review()) column.push_back(*review);
//
// Confined to the main executor. What a button started runs to its end when the boxes go, the
// controller finishing it, if `owner` holds the controller; without one it is cancelled. A
// failure the controller did not word is shown as the controller's error.

#include "app/administration_views/administration_nodes.h"
#include "app/foundation/app_tasks.h"
#include "core/async/main_executor.h"
#include "core/async/task_context.h"
#include "host-installation/setup_controller/host_setup_controller.h"

#include <functional>
#include <optional>
#include <string>

namespace pelko::app {

class HostAdministrationBinding {
  public:
    // `changed` is told when the boxes' own state changes; the controller's changes come
    // through its own observers.
    HostAdministrationBinding(HostSetupController& controller, async::MainExecutor main,
                              std::string bundled, std::string bundledSHA256,
                              HostProvidersContent::StateWords stateWords,
                              std::function<void()> changed,
                              std::shared_ptr<const void> owner = nullptr);

    Node relayUpgrade() const;
    Node devices(std::function<void()> addDevice, const HostDevicesContent::Wording& wording) const;
    // Nothing while no command is under review, or without an administration state.
    std::optional<Node> review() const;
    std::optional<Node> administration() const;
    Node providers() const;
    Node maintenance();

    const std::optional<HostSetupMaintenance>& confirming() const { return confirming_; }

    // Told of each operation a button starts on the controller.
    using ActWatch = app::ActWatch;
    void watchActs(ActWatch watch);

  private:
    // A button's operation.
    void start(async::Awaitable<void> operation) const;
    // A button's call that ends at once (a preparation), told as an operation is.
    void now(const std::function<void()>& call) const;
    HostRelayUpgradeActions relayActions() const;
    void setConfirming(std::optional<HostSetupMaintenance> value);
    void act(HostSetupMaintenance action);

    HostSetupController& controller_;
    // Holds the controller for what the buttons started; none: it ends with the boxes.
    std::shared_ptr<const void> owner_;
    std::string bundled_;
    // The digest of the carried daemon: the update is not offered for an installation that has it.
    std::string bundledSHA256_;
    HostProvidersContent::StateWords stateWords_;
    std::function<void()> changed_;
    std::optional<HostSetupMaintenance> confirming_;
    // The command whose outcome the owner checked last.
    std::shared_ptr<std::optional<Uuid>> checked_ = std::make_shared<std::optional<Uuid>>();
    // Started from the boxes' buttons, which the const node builders hand out.
    mutable AppTasks tasks_;
    std::function<void()> began_;
    std::shared_ptr<const std::function<void()>> ended_;
};

} // namespace pelko::app
