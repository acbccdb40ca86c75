#pragma once

// The host-key panel bound to its controller: the node tree of the controller's state and the
// panel's own two pieces of state, the reason chosen in the picker (routine at first) and the key
// whose pairing sheet is open. Service operations start in a new task on the main executor;
// confirmations, paging and the picker act at once.
//
//   HostTrustBinding panel(controller, main, [&] { redraw(); });
//   auto seen = controller.observe([&](const auto&) { redraw(); });
//   panel.appear();                              // reads the saved operations once
//   if (panel.pairing()) openSheet(*panel.pairing());
//
// Confined to the main executor. A started task keeps `owner` (the controller's owner, when given)
// alive until it ends. The read on appearing is cancelled when the panel goes; what a button
// started runs to its end, the controller finishing it, when an owner is given.

#include "app/administration_views/host_administration_binding.h"
#include "app/foundation/app_tasks.h"
#include "app/key_trust_views/host_trust_nodes.h"
#include "core/async/main_executor.h"

#include <functional>
#include <memory>
#include <optional>

namespace pelko::app {

class HostTrustBinding {
  public:
    // `changed` is told when the panel's own state changes; the controller's changes come
    // through its own observers.
    // A record's "Copy details" puts its ids on `pasteboard`; none shows no copy button.
    HostTrustBinding(HostTrustController& controller, async::MainExecutor main,
                     std::function<void()> changed, std::shared_ptr<const void> owner = nullptr,
                     Pasteboard* pasteboard = nullptr);

    void appear() const;
    // `prepareRefusal`: why preparing a review would only be refused now (none: it may go on).
    // `host`: the host this computer runs now, once read; records of another one offer no step.
    Node node(std::optional<std::string> prepareRefusal = std::nullopt,
              std::optional<std::string> host = std::nullopt,
              std::vector<std::string> erasedHosts = {});

    HostTrustReason reason() const { return reason_; }
    // The verified context of the key whose devices the pairing sheet manages, while it is open.
    const std::optional<CoreTrustContext>& pairing() const { return pairing_; }
    // The sheet was closed; nothing runs.
    void closePairing();

    // Told of each service operation a button starts, as the administration boxes tell theirs:
    // `began` before it, `ended` once it has ended. One that outlives the panel ends untold.
    void watchActs(ActWatch watch);

  private:
    void start(async::Awaitable<void> operation) const;
    void changed() const;

    HostTrustController& controller_;
    std::function<void()> changed_;
    std::shared_ptr<const void> owner_;
    HostTrustReason reason_ = HostTrustReason::proactive;
    std::optional<CoreTrustContext> pairing_;
    Pasteboard* pasteboard_ = nullptr;
    std::function<void()> began_;
    std::shared_ptr<const std::function<void()>> ended_;
    mutable AppTasks tasks_;
};

} // namespace pelko::app
