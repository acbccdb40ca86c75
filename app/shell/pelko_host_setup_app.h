#pragma once

// The application: the composition built once when it is created, or the error that stopped the
// building, and its one window ("setup", titled "Pelko Host", 760 by 820) showing the root view,
// or "Host setup unavailable" with the error for the rest of the run.
//
// A composition built with `checkPayloadLater` has its payload checked on a thread of its own
// once the window has painted: meanwhile the root view shows at its checking state, held (no
// foreground or background mark, refresh or polling), and the application takes no input. Passed,
// the root view starts; failed, the window shows the payload's error as the unavailable screen and
// the composition counts as never built.
//
//   PelkoHostSetupApp setup([&] { return buildHostSetupComposition(settings); });
//   auto window = setup.makeWindow(renderer, [&](HostSetupComposition& c) { return inputs(c); });
//   window->show();

#include "app/shell/host_root_view.h"

#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <future>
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
    ~PelkoHostSetupApp();

    HostSetupComposition* composition() {
        return composition_ && !error_ ? &*composition_ : nullptr;
    }
    const std::optional<std::string>& error() const { return error_; }
    // The payload's check is still running (or its end not yet seen on the main executor).
    bool checking() const;

    using RootInputs = std::function<HostRootView::Inputs(HostSetupComposition&)>;
    // `beforeMeasuring` runs once the window's views are made, before anything measures their
    // texts (the program waits there for the fonts it reads meanwhile).
    std::unique_ptr<QWidget> makeWindow(const NodeRenderer& renderer, const RootInputs& inputs,
                                        const std::function<void()>& beforeMeasuring = {});

  private:
    class PayloadCheck;
    std::future<void> startCheck(std::function<void()> check, boost::asio::any_io_executor main,
                                 std::weak_ptr<PayloadCheck> weak);
    void payloadChecked(const std::exception_ptr& failure);
    void showUnavailable(QWidget& window, const NodeRenderer& renderer);

    // Kept after a failed payload check: the root view it fed may still have work in flight.
    std::optional<HostSetupComposition> composition_;
    std::optional<std::string> error_;
    std::shared_ptr<PayloadCheck> check_;
};

} // namespace pelko::app
