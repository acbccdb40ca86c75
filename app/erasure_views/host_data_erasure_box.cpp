/*
 * Binds the node tree to the controller: node() fills a table of callbacks, and each entry either
 * calls the controller directly or hands a coroutine to spawn(), the one place where a task is
 * launched.
 */
#include "app/erasure_views/host_data_erasure_box.h"

#include "core/async/keeping_alive.h"

#include <boost/asio/co_spawn.hpp>

namespace pelko::app {

void HostDataErasureBox::spawn(async::Awaitable<void> operation) const {
    // The controller words its own failures; nothing is left to report here.
    boost::asio::co_spawn(main_, async::keepingAlive(owner_, std::move(operation)),
                          [](const std::exception_ptr&) {});
}

void HostDataErasureBox::appear() const {
    spawn(controller_.reload());
}

Node HostDataErasureBox::node() const {
    auto& c = controller_;
    // These callbacks hold the box and the controller by address, so a tree built here must not be
    // clicked once either is gone. Capturing c by reference binds to the controller itself, so it
    // stays valid after node() returns.
    HostDataErasureActions actions{
        .inspect = [this, &c] { spawn(c.inspect()); },
        .prepareReview = [this, &c] { spawn(c.prepareReview()); },
        .reload = [this, &c] { spawn(c.reload()); },
        .reviewRecovery = [&c] { c.requestRecovery(); },
        .showNewer = [&c] { c.previousPage(); },
        .showOlder = [&c] { c.nextPage(); },
        .reviewErasure =
            [&c](const HostDataErasureIntent& intent) { c.requestConfirmation(intent); },
        .checkStatus =
            [this, &c](const HostDataErasureIntent& intent) { spawn(c.checkStatus(intent.id)); },
        .erase = [this, &c] { spawn(c.confirm()); },
        .recover = [this, &c] { spawn(c.recover()); },
        .cancelConfirmation = [&c] { c.dismiss(); },
    };
    return hostDataErasureNode(HostDataErasureViewState::of(c), actions);
}

} // namespace pelko::app
