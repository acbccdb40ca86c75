#pragma once

// The onboarding on Qt: the step of the flow's stage, redrawn whenever the flow, its setup
// controller or its accounts controller change, with the controller's error as a toast along the
// top that the owner presses away or that goes by itself 8 seconds after its text appeared.
//
//   HostOnboardingView view(renderer, {.flow = flow, .finish = [&] { finished(); },
//                                      .main = main.get_executor(), .clock = clock,
//                                      .pasteboard = pasteboard});
//
// The flow given at construction is kept for the view's lifetime. Entering the agents stage
// loads the accounts once per entry.

#include "app/foundation/node_renderer.h"
#include "app/onboarding/host_onboarding_steps.h"
#include "core/async/clock.h"
#include "core/async/main_executor.h"

#include <QWidget>
#include <memory>

namespace pelko::app {

class HostOnboardingView : public QWidget {
  public:
    static constexpr std::chrono::seconds kToastTime{8};
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 600;

    struct Inputs {
        std::shared_ptr<HostOnboardingFlow> flow;
        std::function<void()> finish;
        async::MainExecutor main;
        // The toast's timer runs on it.
        async::Clock& clock;
        Pasteboard& pasteboard;
        std::optional<std::string> computerName = std::nullopt;
        std::function<std::optional<Node>()> accountsList = {};
        // The code screen's expiry is counted from it; none: the current time.
        std::function<json::Date()> now = {};
        // Told when the flow's accounts change, to redraw the agents step.
        std::function<async::Subscription(std::function<void()>)> observeAccounts = {};
    };

    HostOnboardingView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent = nullptr);
    ~HostOnboardingView() override;

    HostOnboardingFlow& flow() { return *inputs_.flow; }
    const Node& node() const;
    // The artwork's mood of the step shown.
    int artMood() const;
    void redraw();

  private:
    void spawn(async::Awaitable<void> operation);
    void stageEntered();
    void errorSeen();

    Inputs inputs_;
    class NodeView* view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<HostOnboardingFlow::Stage> shownStage_;
    std::optional<std::string> toastText_;
    std::uint64_t toastGeneration_ = 0;
    async::Subscription flowSeen_;
    async::Subscription controllerSeen_;
    async::Subscription accountsSeen_;
};

} // namespace pelko::app
