/*
 * Builds each box's nodes from what the controller reports at the moment of the call and routes
 * button presses back to it. A press that finishes at once goes through now(), one that yields an
 * awaitable through start(); both tell the watch set by watchActs() before and after. Cancelling a
 * review, adding a device and opening or closing a confirmation go past the watch. The handlers
 * handed out mostly capture `this`, so the binding has to outlive the nodes that carry them.
 */
#include "app/administration_views/host_administration_binding.h"

namespace pelko::app {

// The failure handler captures the controller and not `this`, so reporting needs only the
// controller to be alive, even for an operation that finishes after the boxes are gone.
HostAdministrationBinding::HostAdministrationBinding(HostSetupController& controller,
                                                     async::MainExecutor main, std::string bundled,
                                                     std::string bundledSHA256,
                                                     HostProvidersContent::StateWords stateWords,
                                                     std::function<void()> changed,
                                                     std::shared_ptr<const void> owner)
    : controller_(controller), owner_(std::move(owner)), bundled_(std::move(bundled)),
      bundledSHA256_(std::move(bundledSHA256)), stateWords_(std::move(stateWords)),
      changed_(std::move(changed)),
      tasks_(std::move(main),
             [&controller](const std::exception_ptr& failure) { controller.report(failure); }) {}

void HostAdministrationBinding::watchActs(ActWatch watch) {
    began_ = std::move(watch.began);
    // Held by shared pointer so that a started operation can share the callback without reaching
    // back into this object. Setting a new watch makes a new function and leaves the earlier one
    // untouched for whoever still holds it.
    ended_ = std::make_shared<const std::function<void()>>(std::move(watch.ended));
}

void HostAdministrationBinding::now(const std::function<void()>& call) const {
    if (began_)
        began_();
    call();
    // Two tests, because the pointer is null until a watch is set, and the function behind it is
    // empty when the watch came without an `ended`.
    if (ended_ && *ended_)
        (*ended_)();
}

void HostAdministrationBinding::start(async::Awaitable<void> operation) const {
    if (began_)
        began_();
    // Wrapped before the hand-over below, so the end is told whichever of the two ways the
    // operation runs.
    if (ended_)
        operation = thenTell(std::move(operation), ended_);
    // What a button started runs to its end even when the boxes go, as long as something holds
    // the controller for it; without an owner it cannot outlive the boxes.
    if (owner_)
        tasks_.finish(std::move(operation), owner_);
    else
        tasks_.start(std::move(operation));
}

HostRelayUpgradeActions HostAdministrationBinding::relayActions() const {
    return {[this] { now([this] { controller_.prepareRelayUpgrade(); }); },
            [this] { now([this] { controller_.prepareRelayRetirement(); }); }};
}

Node HostAdministrationBinding::relayUpgrade() const {
    return relayUpgradeNode(
        HostRelayUpgradeContent::of(controller_.readout(), controller_.acting()), relayActions());
}

Node HostAdministrationBinding::devices(std::function<void()> addDevice,
                                        const HostDevicesContent::Wording& wording) const {
    // `addDevice` is passed on as it came, not through now(), so the watch hears nothing of it
    // from here.
    HostDevicesActions actions{
        relayActions(), std::move(addDevice),
        [this](const std::string& key) { now([&] { controller_.prepareRemoval(key); }); },
        [this](const std::string& id) {
            // Capturing `id` by reference holds because now() runs the call before it returns; a
            // call kept for later would need a copy.
            now([&] { controller_.prepareInvitationRevocation(id); });
        }};
    return devicesNode(HostDevicesContent::of(controller_.readout(), controller_.acting(),
                                              controller_.canInvite(), wording),
                       actions);
}

std::optional<Node> HostAdministrationBinding::review() const {
    auto content =
        HostReviewContent::of(controller_.review(), controller_.readout(), controller_.acting());
    if (!content)
        return std::nullopt;
    // Confirming is an operation and goes through start(); cancelling calls the controller
    // directly and is not told to the watch.
    return reviewNode(*content, {[&controller = controller_] { controller.cancelReview(); },
                                 [this] { start(controller_.confirmReview()); }});
}

std::optional<Node> HostAdministrationBinding::administration() const {
    auto content = HostAdministrationContent::of(
        controller_.administration(), controller_.commands(), controller_.intents(),
        controller_.acting(), *checked_, controller_.readout());
    if (!content)
        return std::nullopt;
    return administrationNode(*content,
                              {[this](const Uuid& id) {
                                   // The row's command as the controller holds it now; a command no
                                   // longer listed is not checked.
                                   for (const auto& command : controller_.commands())
                                       if (command.id == id) {
                                           // Leaves before the mark is moved: if A was checked
                                           // last and B is pressed while the controller is busy,
                                           // the outcome stays shown at A, since B was never read.
                                           if (controller_.acting())
                                               return;
                                           // Marked first: the redraw at the check's end shows what
                                           // it found.
                                           *checked_ = id;
                                           // The return that follows also ends the loop, so the
                                           // list is not walked any further once the check has
                                           // been started.
                                           start(controller_.checkCommand(command));
                                           return;
                                       }
                               },
                               [this](bool older) { start(controller_.loadReceipts(older)); }});
}

Node HostAdministrationBinding::providers() const {
    return providersNode(HostProvidersContent::of(controller_.readout(), controller_.provider(),
                                                  controller_.acting(), stateWords_),
                         [this](const std::string& id) { start(controller_.checkProvider(id)); });
}

void HostAdministrationBinding::setConfirming(std::optional<HostSetupMaintenance> value) {
    // Setting the same value again tells nobody, which spares a needless redraw.
    if (confirming_ == value)
        return;
    // Stored before `changed_` runs, so a redraw made from inside that callback already reads the
    // new value.
    confirming_ = value;
    if (changed_)
        changed_();
}

// Reached only once confirmation is settled: from a button that asks for none, or from the
// confirmation itself.
void HostAdministrationBinding::act(HostSetupMaintenance action) {
    start(controller_.maintain(action, true));
}

// Not const like the other builders, because its handlers change `confirming_`.
Node HostAdministrationBinding::maintenance() {
    HostMaintenancePlan plan(controller_.readout(), bundled_);
    // Has to come before the buttons and the content are worked out, as both are derived from the
    // plan.
    plan.applyInspection(controller_.inspection());
    const auto content = HostMaintenanceContent::of(
        plan, plan.offeredButtons(controller_.inspection(), bundledSHA256_),
        controller_.maintaining(), controller_.acting(), confirming_);
    // An act that needs confirming takes two presses. The first only stores the action and calls
    // `changed_`; the next call of maintenance() then carries the confirmation, whose own button
    // runs the act.
    return maintenanceNode(content, {[this](const HostMaintenanceButton& button) {
                                         if (button.confirm)
                                             setConfirming(button.action);
                                         else
                                             act(button.action);
                                     },
                                     [this](HostSetupMaintenance action) {
                                         // Cleared first, so the confirmation is already closed
                                         // when the act starts. `action` is a copy, so clearing
                                         // the stored value does not touch it.
                                         setConfirming(std::nullopt);
                                         act(action);
                                     },
                                     [this] { setConfirming(std::nullopt); }});
}

} // namespace pelko::app
