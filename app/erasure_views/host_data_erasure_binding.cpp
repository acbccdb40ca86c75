#include "app/erasure_views/host_data_erasure_binding.h"

namespace pelko::app {

void HostDataErasureBinding::start(async::Awaitable<void> operation) const {
    tasks_.start(std::move(operation), owner_);
}

void HostDataErasureBinding::appear() const {
    start(controller_.reload());
}

Node HostDataErasureBinding::node(std::optional<std::string> actionRefusal) const {
    auto& c = controller_;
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
    HostDataErasureContent content = HostDataErasureContent::of(c);
    content.actionRefusal = std::move(actionRefusal);
    return hostDataErasureNode(content, actions);
}

} // namespace pelko::app
