/*
 * Connects the key panel's node tree to its controller: node() takes a snapshot of the
 * controller's state and hands out callbacks that lead back into it. Service operations go through
 * start(), which tells the act watchers and picks how long the task may live, while the picker and
 * the pairing sheet change local state and call changed(). The callbacks hold the binding and the
 * controller without owning them, so a tree must not run them once either is gone.
 */
#include "app/key_trust_views/host_trust_binding.h"

namespace pelko::app {

HostTrustBinding::HostTrustBinding(HostTrustController& controller, async::MainExecutor main,
                                   std::function<void()> changed, std::shared_ptr<const void> owner,
                                   Pasteboard* pasteboard)
    : controller_(controller), changed_(std::move(changed)), owner_(std::move(owner)),
      pasteboard_(pasteboard), tasks_(std::move(main)) {}

void HostTrustBinding::watchActs(ActWatch watch) {
    began_ = std::move(watch.began);
    ended_ = std::make_shared<const std::function<void()>>(std::move(watch.ended));
}

void HostTrustBinding::start(async::Awaitable<void> operation) const {
    if (began_)
        began_();
    if (ended_)
        operation = thenTell(std::move(operation), ended_);
    // What a button started runs to its end even when the panel goes, as long as something holds
    // the controller for it; without an owner it cannot outlive the panel.
    if (owner_)
        tasks_.finish(std::move(operation), owner_);
    else
        tasks_.start(std::move(operation));
}

void HostTrustBinding::changed() const {
    if (changed_)
        changed_();
}

void HostTrustBinding::appear() const {
    // Goes straight to the task runner, past start(), so the watchers are not told of this read;
    // the read button runs the same reload() and they are.
    tasks_.start(controller_.reload(), owner_);
}

void HostTrustBinding::closePairing() {
    if (!pairing_)
        return;
    pairing_.reset();
    changed();
}

Node HostTrustBinding::node(std::optional<std::string> prepareRefusal,
                            std::optional<std::string> host, std::vector<std::string> erasedHosts) {
    // Capturing this reference by reference binds to the controller itself, so the callbacks stay
    // valid after the local name ends.
    auto& c = controller_;
    // The prepare callback reads reason_ when it is pressed, not when the tree is built.
    HostTrustActions actions{
        .chooseReason =
            [this](HostTrustReason reason) {
                if (reason_ == reason)
                    return;
                reason_ = reason;
                changed();
            },
        .prepare = [this, &c] { start(c.prepareReview(reason_)); },
        .read = [this, &c] { start(c.reload()); },
        .checkStatus = [this, &c](const HostTrustIntent& record) { start(c.checkStatus(record)); },
        .reviewRetirement =
            [this, &c](const HostTrustIntent& record) { start(c.reviewRetirement(record)); },
        .dismiss = [this, &c](const HostTrustIntent& record) { start(c.dismissReview(record)); },
        .requestConfirmation =
            [&c](const HostTrustIntent& record, HostTrustAction action) {
                c.requestConfirmation(record, action);
            },
        .manageDevices =
            [this](const CoreTrustContext& context) {
                // Kept as a copy, so the open sheet does not depend on the record it came from.
                pairing_ = context;
                changed();
            },
        .confirm = [this, &c] { start(c.confirm()); },
        .cancelConfirmation = [&c] { c.dismissConfirmation(); },
        .showNewer = [&c] { c.previousPage(); },
        .showOlder = [&c] { c.nextPage(); },
        .pasteboard = pasteboard_,
    };
    HostTrustContent content = HostTrustContent::of(c, reason_);
    content.prepareRefusal = std::move(prepareRefusal);
    content.host = std::move(host);
    content.erasedHosts = std::move(erasedHosts);
    return hostTrustNode(content, actions);
}

} // namespace pelko::app
