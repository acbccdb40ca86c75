#include "app/onboarding/host_onboarding_view.h"

#include "app/design_system/pelko_design_system.h"
#include "app/onboarding/onboarding_texts.h"
#include "core/async/keeping_alive.h"

#include <QVBoxLayout>
#include <boost/asio/co_spawn.hpp>

namespace pelko::app {

using Stage = HostOnboardingFlow::Stage;

HostOnboardingView::HostOnboardingView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), view_(new NodeView(renderer, this)) {
    setObjectName("onboarding.view");
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    flowSeen_ = inputs_.flow->observe([this](const HostOnboardingFlow::Field&) { redraw(); });
    controllerSeen_ =
        inputs_.flow->controller()->observe([this](const HostSetupController::Field&) {
            errorSeen();
            redraw();
        });
    if (inputs_.observeAccounts)
        accountsSeen_ = inputs_.observeAccounts([this] { redraw(); });
    errorSeen();
    redraw();
}

HostOnboardingView::~HostOnboardingView() {
    *alive_ = false;
}

const Node& HostOnboardingView::node() const {
    return view_->node();
}

int HostOnboardingView::artMood() const {
    return onboardingArtMood(inputs_.flow->stage(), inputs_.flow->installState());
}

void HostOnboardingView::spawn(async::Awaitable<void> operation) {
    // The flow outlives the view while its operation runs: a sheet closed during the approval
    // hold must not leave the hold resuming into a freed flow.
    boost::asio::co_spawn(inputs_.main, async::keepingAlive(inputs_.flow, std::move(operation)),
                          [](const std::exception_ptr&) {});
}

void HostOnboardingView::stageEntered() {
    const Stage stage = inputs_.flow->stage();
    if (shownStage_ == stage)
        return;
    shownStage_ = stage;
    if (stage == Stage::agents)
        spawn(inputs_.flow->accounts()->load());
}

// A new error text gets its own 8 seconds; the toast goes only if that text is still shown.
void HostOnboardingView::errorSeen() {
    const auto& error = inputs_.flow->controller()->error();
    if (error == toastText_)
        return;
    toastText_ = error;
    const std::uint64_t generation = ++toastGeneration_;
    if (!error)
        return;
    auto controller = inputs_.flow->controller();
    spawn([](async::Clock& clock, std::shared_ptr<bool> alive, HostOnboardingView* view,
             std::uint64_t generation, std::shared_ptr<HostSetupController> controller,
             std::string text) -> async::Awaitable<void> {
        co_await clock.sleep(kToastTime);
        if (!*alive || view->toastGeneration_ != generation)
            co_return;
        if (controller->error() == text)
            controller->clearError();
    }(inputs_.clock, alive_, this, generation, std::move(controller), *error));
}

void HostOnboardingView::redraw() {
    stageEntered();
    HostOnboardingInputs in{.flow = *inputs_.flow,
                            .pasteboard = inputs_.pasteboard,
                            .spawn = [this](async::Awaitable<void> op) { spawn(std::move(op)); },
                            .finish = inputs_.finish,
                            .now = inputs_.now ? inputs_.now() : json::Date::now(),
                            .computerName = inputs_.computerName,
                            .accountsList = inputs_.accountsList};
    std::vector<Node> layers;
    if (const auto& error = inputs_.flow->controller()->error()) {
        auto controller = inputs_.flow->controller();
        Node dismiss = group("onboarding.error", NodeRole::Button,
                             {toast("onboarding.error.toast", *error, 1)});
        dismiss.text = *error;
        dismiss.accessibleLabel = platform::localized(onboarding_texts::kDismissHint);
        dismiss.action = [controller] { controller->clearError(); };
        layers.push_back(std::move(dismiss));
    }
    layers.push_back(onboardingStep(in));
    view_->setNode(group("onboarding", NodeRole::Stack, std::move(layers)));
}

} // namespace pelko::app
