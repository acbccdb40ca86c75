/*
 * Connects the buttons of the host-key panel to the operations of a HostTrustController and builds
 * the panel's node from the controller's state. The chosen reason and the key whose pairing sheet
 * is open are kept here, and a change to either is announced through changed(). Operations that
 * wait are run by spawn(); confirmations being opened or cancelled and paging are plain calls.
 */
#include "app/key_trust_views/host_trust_panel.h"

#include "core/async/keeping_alive.h"

#include <boost/asio/co_spawn.hpp>

namespace pelko::app {

HostTrustPanel::HostTrustPanel(HostTrustController& controller, async::MainExecutor main,
                               std::function<void()> changed, std::shared_ptr<const void> owner)
    : controller_(controller), main_(std::move(main)), changed_(std::move(changed)),
      owner_(std::move(owner)) {}

// The operation refers to the controller without owning it, so owner_ is held until it ends. With
// a null owner the caller must keep the controller alive that long.
void HostTrustPanel::spawn(async::Awaitable<void> operation) const {
    // The controller words its own failures; nothing is left to report here.
    boost::asio::co_spawn(main_, async::keepingAlive(owner_, std::move(operation)),
                          [](const std::exception_ptr&) {});
}

void HostTrustPanel::changed() const {
    if (changed_)
        changed_();
}

void HostTrustPanel::appear() const {
    spawn(controller_.reload());
}

void HostTrustPanel::closePairing() {
    if (!pairing_)
        return;
    // Cleared before the notice, so that a redraw made from it already finds no pairing.
    pairing_.reset();
    changed();
}

Node HostTrustPanel::node() {
    // Capturing c by reference reaches the controller itself, not this local name, so the actions
    // still work after node() returns. Most also hold this, so the panel must outlive the node.
    auto& c = controller_;
    HostTrustActions actions{
        .chooseReason =
            [this](HostTrustReason reason) {
                // Picking the current reason again causes no redraw.
                if (reason_ == reason)
                    return;
                reason_ = reason;
                changed();
            },
        .prepare = [this, &c] { spawn(c.prepareReview(reason_)); },
        .read = [this, &c] { spawn(c.reload()); },
        .checkStatus = [this, &c](const HostTrustIntent& record) { spawn(c.checkStatus(record)); },
        .reviewRetirement =
            [this, &c](const HostTrustIntent& record) { spawn(c.reviewRetirement(record)); },
        .dismiss = [this, &c](const HostTrustIntent& record) { spawn(c.dismissReview(record)); },
        .requestConfirmation =
            [&c](const HostTrustIntent& record, HostTrustAction action) {
                c.requestConfirmation(record, action);
            },
        .manageDevices =
            [this](const CoreTrustContext& context) {
                // Only records which key is meant and announces it; no operation of the controller
                // runs.
                pairing_ = context;
                changed();
            },
        .confirm = [this, &c] { spawn(c.confirm()); },
        .cancelConfirmation = [&c] { c.dismissConfirmation(); },
        .showNewer = [&c] { c.previousPage(); },
        .showOlder = [&c] { c.nextPage(); },
    };
    return hostTrustNode(HostTrustViewState::of(c, reason_), actions);
}

} // namespace pelko::app
