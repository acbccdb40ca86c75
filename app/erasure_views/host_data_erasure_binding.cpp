/*
 * Turns the controller's state into a node tree whose controls call back into the controller.
 * Operations that take time go through one helper that tells the watcher and picks how the task is
 * held, while paging and confirmations are called directly.
 */
#include "app/erasure_views/host_data_erasure_binding.h"

namespace pelko::app {

void HostDataErasureBinding::watchActs(ActWatch watch) {
    began_ = std::move(watch.began);
    // Held by shared pointer, so an operation still running after the box is gone can keep the
    // callback alive.
    ended_ = std::make_shared<const std::function<void()>>(std::move(watch.ended));
}

void HostDataErasureBinding::start(async::Awaitable<void> operation) const {
    if (began_)
        began_();
    if (ended_)
        operation = thenTell(std::move(operation), ended_);
    // What a button started runs to its end even when the box goes, as long as something holds
    // the controller for it; without an owner it cannot outlive the box.
    if (owner_)
        tasks_.finish(std::move(operation), owner_);
    else
        tasks_.start(std::move(operation));
}

void HostDataErasureBinding::appear() const {
    // Goes to the tasks directly and not through start(), so the watcher is not told of this read.
    tasks_.start(controller_.reload(), owner_);
}

Node HostDataErasureBinding::node(std::optional<std::string> actionRefusal) const {
    auto& c = controller_;
    // The actions hold this binding and its controller by address, so both have to outlive the
    // nodes built from them.
    HostDataErasureActions actions{
        .inspect = [this, &c] { start(c.inspect()); },
        .prepareReview = [this, &c] { start(c.prepareReview()); },
        .reload = [this, &c] { start(c.reload()); },
        .reviewRecovery = [&c] { c.requestRecovery(); },
        .showNewer = [&c] { c.previousPage(); },
        .showOlder = [&c] { c.nextPage(); },
        .reviewErasure =
            [&c](const HostDataErasureIntent& intent) { c.requestConfirmation(intent); },
        .checkStatus =
            [this, &c](const HostDataErasureIntent& intent) { start(c.checkStatus(intent.id)); },
        .erase = [this, &c] { start(c.confirm()); },
        .recover = [this, &c] { start(c.recover()); },
        .cancelConfirmation = [&c] { c.dismiss(); },
        .pasteboard = pasteboard_,
    };
    // Read at the time of the call; a later change shows only in a newly built node.
    HostDataErasureContent content = HostDataErasureContent::of(c);
    content.actionRefusal = std::move(actionRefusal);
    return hostDataErasureNode(content, actions);
}

} // namespace pelko::app
