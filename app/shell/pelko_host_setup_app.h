#pragma once

// The application: the composition built once when it is created, or the error that stopped the
// building, and its one window ("setup", titled "Pelko Host", 760 by 820) showing the root view,
// or "Host setup unavailable" with the error for the rest of the run.
//
//   PelkoHostSetupApp setup([&] { return buildHostSetupComposition(settings); });
//   auto window = setup.makeWindow(renderer, [&](HostSetupComposition& c) { return inputs(c); });
//   window->show();

#include "app/shell/host_root_view.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelko::app {

// The unavailable screen: the warning symbol, the title and the error's description.
Node unavailableNode(const std::string& reason);

class PelkoHostSetupApp {
  public:
    static constexpr int kWindowWidth = 760;
    static constexpr int kWindowHeight = 820;
    static constexpr int kUnavailableWidth = 560;
    static constexpr int kUnavailableHeight = 300;

    explicit PelkoHostSetupApp(const std::function<HostSetupComposition()>& build);

    HostSetupComposition* composition() { return composition_ ? &*composition_ : nullptr; }
    const std::optional<std::string>& error() const { return error_; }

    using RootInputs = std::function<HostRootView::Inputs(HostSetupComposition&)>;
    std::unique_ptr<QWidget> makeWindow(const NodeRenderer& renderer, const RootInputs& inputs);

  private:
    std::optional<HostSetupComposition> composition_;
    std::optional<std::string> error_;
};

} // namespace pelko::app
