#pragma once

// The erasure box bound to its controller: the node tree of the controller's current state, with
// controls that call the controller (the inspection, review, checks, deletion and recovery in a
// new task on the main executor; opening and cancelling confirmations and paging at once).
//
//   HostDataErasureBinding box(controller, main);
//   auto seen = controller.observe([&](const auto&) { view.setNode(box.node()); });
//   box.appear();                        // reads the saved operations once
//   view.setNode(box.node());
//
// Confined to the main executor. A started task keeps `owner` (the controller's owner, when given)
// alive until it ends. The read on appearing is cancelled when the box goes; what a button started
// runs to its end, the controller finishing it, when an owner is given.

#include "app/erasure_views/host_data_erasure_nodes.h"
#include "app/foundation/app_tasks.h"
#include "core/async/main_executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelko::app {

class HostDataErasureBinding {
  public:
    // An operation's "Copy details" puts its ids on `pasteboard`; none shows no copy button.
    HostDataErasureBinding(HostDataErasureController& controller, async::MainExecutor main,
                           std::shared_ptr<const void> owner = nullptr,
                           Pasteboard* pasteboard = nullptr)
        : controller_(controller), owner_(std::move(owner)), pasteboard_(pasteboard),
          tasks_(std::move(main)) {}

    // The box came into view: the saved operations are read again.
    void appear() const;
    // `actionRefusal`: why inspecting or preparing would only be refused now (none: they may go
    // on).
    Node node(std::optional<std::string> actionRefusal = std::nullopt) const;
    // Told of each operation a button starts on the controller.
    void watchActs(ActWatch watch);

  private:
    // A button's operation.
    void start(async::Awaitable<void> operation) const;

    HostDataErasureController& controller_;
    std::shared_ptr<const void> owner_;
    Pasteboard* pasteboard_ = nullptr;
    std::function<void()> began_;
    std::shared_ptr<const std::function<void()>> ended_;
    mutable AppTasks tasks_;
};

} // namespace pelko::app
