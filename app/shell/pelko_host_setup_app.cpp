#include "app/shell/pelko_host_setup_app.h"

#include "app/shell/shell_texts.h"
#include "core/base/failure_description.h"

#include <QVBoxLayout>

namespace pelko::app {

Node unavailableNode(const std::string& reason) {
    Node symbol = group("unavailable.symbol", NodeRole::Symbol, {});
    symbol.symbol = "exclamationmark.triangle";
    symbol.tone = NodeTone::Caution;
    return group("unavailable", NodeRole::Stack,
                 {group("unavailable.top", NodeRole::Spacer, {}), std::move(symbol),
                  text("unavailable.title", NodeRole::Heading, shell_texts::kUnavailableTitle),
                  literal("unavailable.reason", NodeRole::Text, reason),
                  group("unavailable.bottom", NodeRole::Spacer, {})});
}

PelkoHostSetupApp::PelkoHostSetupApp(const std::function<HostSetupComposition()>& build) {
    try {
        composition_.emplace(build());
    } catch (...) {
        error_ = describeFailure(std::current_exception());
    }
}

std::unique_ptr<QWidget> PelkoHostSetupApp::makeWindow(const NodeRenderer& renderer,
                                                       const RootInputs& inputs) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName("setup");
    window->setWindowTitle(shell_texts::kWindowTitle);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (composition_) {
        layout->addWidget(new HostRootView(renderer, inputs(*composition_), window.get()));
    } else {
        auto* view = new NodeView(renderer, window.get());
        view->setObjectName("unavailable.view");
        view->setMinimumSize(kUnavailableWidth, kUnavailableHeight);
        view->setNode(unavailableNode(error_.value_or("")));
        layout->addWidget(view, 0, Qt::AlignCenter);
    }
    window->resize(kWindowWidth, kWindowHeight);
    return window;
}

} // namespace pelko::app
