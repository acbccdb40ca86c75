#pragma once

// The onboarding on Qt: the step of the flow's stage, redrawn whenever the flow, its setup
// controller or its accounts controller change, with the controller's error as a toast along the
// top that the owner presses away, that goes by itself 8 seconds after its text appeared, and
// that goes at once when the controller clears the error.
//
//   HostOnboardingView view(renderer, {.flow = flow, .finish = [&] { finished(); },
//                                      .main = main.get_executor(), .clock = clock,
//                                      .pasteboard = pasteboard});
//
// The flow given at construction is kept for the view's lifetime. Entering the agents stage
// loads the accounts once per entry. A new stage fades in over a picture of the old step fading
// out; the toast fades in sliding down 8 points and out sliding up (it only fades with reduced
// motion); each new toast text is announced to assistive technology. A redraw within a stage
// replaces no step, so the art mood changes in place. When both steps show artwork, it moves from
// the old step's place to the new one's over the same transition (with reduced motion it fades
// with its step).
//
// Return presses the step's default action (in a text field that has an action of its own, the
// field's), and Escape its cancel action where it has one. Each new stage puts the keyboard's
// focus on the step's default action, or on its last action that can be pressed (its way back
// when that one destroys); so does a redraw that left the keyboard without a place.

#include "app/design_system/pelko_matched_geometry.h"
#include "app/foundation/app_tasks.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/qt_platform_services.h"
#include "app/onboarding/host_onboarding_steps.h"
#include "core/async/clock.h"
#include "core/async/main_executor.h"

#include <QAbstractAnimation>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <memory>

namespace pelko::app {

class HostOnboardingView : public QWidget {
  public:
    static constexpr std::chrono::seconds kToastTime{8};
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 600;
    // Room around the toast on every edge.
    static constexpr int kToastPadding = 16;
    // The artwork is drawn smaller in a short window, down to this side, so the step's own rows
    // keep their room; from kTallEnough points of height on it has its full size.
    static constexpr int kSmallestArtwork = 140;
    static constexpr int kTallEnough = 780;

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
        // None: the desktop's setting.
        const ReduceMotion* reduceMotion = nullptr;
        // None: announced through Qt's accessibility on the toast's layer.
        AccessibilityAnnouncer* announcer = nullptr;
        // Where the steps' operations run: a part that outlives this view, so that an operation
        // started from a step runs to its end when the step or the view goes meanwhile. None: the
        // view's own tasks, which end with it.
        AppTasks* operations = nullptr;
    };

    // The transitions running now (each none once it ended).
    struct Transitions {
        QAbstractAnimation* stageIn = nullptr;
        QAbstractAnimation* stageOut = nullptr;
        QAbstractAnimation* toastIn = nullptr;
        QAbstractAnimation* toastOut = nullptr;
        // The artwork's picture moving from the old step's art to the new one's.
        QAbstractAnimation* artMove = nullptr;
    };

    HostOnboardingView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent = nullptr);
    ~HostOnboardingView() override;

    HostOnboardingFlow& flow() { return *inputs_.flow; }
    // The whole tree shown: the toast (while there is an error) above the step.
    const Node& node() const { return node_; }
    // The artwork's mood of the step shown.
    int artMood() const;
    void redraw();

    Transitions transitions() const;
    // The widget the current step is drawn in (the same for the whole of a stage), less its
    // actions, which are drawn below the step's scroll area (actionsView); and the toast's layer
    // along the top (hidden while there is no error).
    QWidget* stepView() const;
    QWidget* actionsView() const;
    QWidget* toastLayer() const { return toastLayer_; }

    // The button of the shown step's action of `weight` (its default or cancel action) that can
    // be pressed now; none when it has none.
    QPushButton* stepAction(ActionWeight weight) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void stageEntered();
    void errorSeen();
    void dismissToast();
    void placeToast();
    bool reduceMotion() const;
    int accountsChangeMilliseconds(HostOnboardingFlow::Stage stage, bool stageChanged);
    void fitArtwork();
    // Gives the keyboard's focus to the step's default action, or to its last action that can
    // be pressed.
    void focusStep();

    Inputs inputs_;
    class NodeView* stepView_;
    // The step's actions, below the part of it that scrolls, so they are always in view.
    class NodeView* actionsView_;
    QWidget* toastLayer_;
    class NodeView* toastView_;
    Node node_;
    DesktopReduceMotion desktopReduceMotion_;
    // The steps' artwork is one element moving from step to step.
    MatchedGeometry artNamespace_;
    std::unique_ptr<QtAccessibilityAnnouncer> qtAnnouncer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<HostOnboardingFlow::Stage> shownStage_;
    std::optional<HostOnboardingFlow::Stage> drawnStage_;
    bool toastDrawn_ = false;
    // What the agents step's accounts list was last drawn from (the configuration's revision, none
    // without a snapshot, and the account signing in): a change of either animates the list.
    std::optional<std::optional<std::uint64_t>> drawnRevision_;
    std::optional<std::string> drawnSigningIn_;
    // The controller's error last seen, and the text the toast shows.
    std::optional<std::string> toastText_;
    std::optional<std::string> toastShown_;
    std::uint64_t toastGeneration_ = 0;
    QPointer<QAbstractAnimation> stageIn_;
    QPointer<QAbstractAnimation> stageOut_;
    QPointer<QAbstractAnimation> toastIn_;
    QPointer<QAbstractAnimation> toastOut_;
    async::Subscription flowSeen_;
    async::Subscription controllerSeen_;
    async::Subscription accountsSeen_;
    AppTasks tasks_;
    // The task a step starts when it appears (the agents step's load): it lives as long as the
    // step and ends when the stage changes.
    AppTasks stageTasks_;
};

} // namespace pelko::app
