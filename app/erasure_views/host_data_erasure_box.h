#pragma once

// The erasure box bound to its controller: the node tree of the controller's current state, with
// controls that call the controller (the inspection, review, checks, deletion and recovery in a
// new task on the main executor; opening and cancelling confirmations and paging at once).
//
//   HostDataErasureBox box(controller, main);
//   auto seen = controller.observe([&](const auto&) { view.setNode(box.node()); });
//   box.appear();                        // reads the saved operations once
//   view.setNode(box.node());
//
// Confined to the main executor. A started task runs to its end even if the box goes away, and
// keeps `owner` (the controller's owner, when given) alive until then.

#include "app/erasure_views/host_data_erasure_view.h"
#include "core/async/main_executor.h"

#include <memory>

namespace pelko::app {

class HostDataErasureBox {
  public:
    HostDataErasureBox(HostDataErasureController& controller, async::MainExecutor main,
                       std::shared_ptr<const void> owner = nullptr)
        : controller_(controller), main_(std::move(main)), owner_(std::move(owner)) {}

    // The box came into view: the saved operations are read again.
    void appear() const;
    Node node() const;

  private:
    void spawn(async::Awaitable<void> operation) const;

    HostDataErasureController& controller_;
    async::MainExecutor main_;
    std::shared_ptr<const void> owner_;
};

} // namespace pelko::app
