#include "app/onboarding/host_onboarding_view.h"

#include "app/design_system/pelko_artwork.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/screen_room.h"
#include "app/onboarding/onboarding_texts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace pelko::app {

using Stage = HostOnboardingFlow::Stage;

namespace {

bool hasArtwork(const Node& step) {
    const auto nodes = allNodes(step);
    return std::any_of(nodes.begin(), nodes.end(), [](const Node* node) {
        return node->matchedGeometry == kStepArtworkGeometry;
    });
}

// Takes the step's row of actions out of it: the row is drawn below the step's scrolling part.
std::optional<Node> takeActions(Node& step) {
    const std::string id = step.id + ".actions";
    auto it = std::find_if(step.children.begin(), step.children.end(),
                           [&](const Node& child) { return child.id == id; });
    if (it == step.children.end())
        return std::nullopt;
    Node actions = std::move(*it);
    step.children.erase(it);
    return actions;
}

} // namespace

HostOnboardingView::HostOnboardingView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), stepView_(new NodeView(renderer, this)),
      actionsView_(new NodeView(renderer, this)), toastLayer_(new QWidget(this)),
      toastView_(new NodeView(renderer, toastLayer_)), artNamespace_(*this, kStepArtworkGeometry),
      // A failure no step worded shows in the toast, as the controller's error.
      tasks_(inputs_.main, [controller = inputs_.flow->controller()](
                               const std::exception_ptr& failure) { controller->report(failure); }),
      stageTasks_(inputs_.main,
                  [controller = inputs_.flow->controller()](const std::exception_ptr& failure) {
                      controller->report(failure);
                  }) {
    setObjectName("onboarding.view");
    // On a screen with less room than that, the window is as large as the screen lets it be.
    setMinimumSize(withinScreen(*this, {kMinimumWidth, kMinimumHeight}));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A step taller than the window scrolls rather than squeezing its rows below their text,
    // while its actions stay in view below it. The scroll area outlives every redraw, so a redraw
    // (each poll makes one) keeps its place.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("onboarding.scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The focus belongs to the step's controls; the keys they leave still scroll the area.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(stepView_);
    // The window's own ground shows through (the scroll area would paint over it).
    stepView_->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    stepView_->setObjectName("onboarding.stage");
    actionsView_->setObjectName("onboarding.actions");
    // The step's own distance from the window's edges.
    actionsView_->setContentsMargins(20, 12, 20, 16);
    layout->addWidget(actionsView_);
    // The toast floats over the step along the top edge, outside the layout.
    toastLayer_->setObjectName("onboarding.toast");
    auto* toastLayout = new QVBoxLayout(toastLayer_);
    toastLayout->setContentsMargins(kToastPadding, kToastPadding, kToastPadding, kToastPadding);
    toastLayout->addWidget(toastView_);
    toastLayer_->hide();
    qtAnnouncer_ = std::make_unique<QtAccessibilityAnnouncer>(*toastLayer_);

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

int HostOnboardingView::artMood() const {
    return onboardingArtMood(inputs_.flow->stage(), inputs_.flow->installState());
}

QWidget* HostOnboardingView::stepView() const {
    return stepView_;
}

QWidget* HostOnboardingView::actionsView() const {
    return actionsView_;
}

HostOnboardingView::Transitions HostOnboardingView::transitions() const {
    return {stageIn_.data(), stageOut_.data(), toastIn_.data(), toastOut_.data(),
            artNamespace_.running()};
}

bool HostOnboardingView::reduceMotion() const {
    return (inputs_.reduceMotion ? *inputs_.reduceMotion : desktopReduceMotion_).reduceMotion();
}

void HostOnboardingView::stageEntered() {
    const Stage stage = inputs_.flow->stage();
    if (shownStage_ == stage)
        return;
    shownStage_ = stage;
    stageTasks_.cancelAll();
    if (stage == Stage::agents)
        stageTasks_.start(inputs_.flow->accounts()->load(), inputs_.flow);
}

// Each text the controller's error takes is announced and shown for its own 8 seconds, unless
// pressed away. The toast shows the controller's error and nothing else: when the controller
// clears it (a plain refresh does), the toast goes at once and its timer with it.
void HostOnboardingView::errorSeen() {
    const auto& error = inputs_.flow->controller()->error();
    if (error == toastText_)
        return;
    toastText_ = error;
    if (!error) {
        if (toastShown_) {
            toastShown_.reset();
            ++toastGeneration_; // the timer still sleeping finds another generation
        }
        return;
    }
    toastShown_ = error;
    const std::uint64_t generation = ++toastGeneration_;
    (inputs_.announcer ? *inputs_.announcer : *qtAnnouncer_).announce(*error);
    tasks_.start(
        [](async::Clock& clock, std::shared_ptr<bool> alive, HostOnboardingView* view,
           std::uint64_t generation) -> async::Awaitable<void> {
            co_await clock.sleep(kToastTime);
            if (*alive && view->toastGeneration_ == generation)
                view->dismissToast();
        }(inputs_.clock, alive_, this, generation),
        inputs_.flow);
}

// The controller's error goes with the toast only while it is still the toast's text.
void HostOnboardingView::dismissToast() {
    if (!toastShown_)
        return;
    const std::string text = *std::exchange(toastShown_, std::nullopt);
    ++toastGeneration_;
    auto controller = inputs_.flow->controller();
    if (controller->error() == text)
        controller->clearError();
    redraw();
}

// Along the top edge, centred, as wide as the toast wants up to the view's width.
void HostOnboardingView::placeToast() {
    const QSize hint = toastLayer_->sizeHint();
    const int width = std::min(this->width(), hint.width());
    const int height = toastLayer_->hasHeightForWidth()
                           ? std::max(toastLayer_->heightForWidth(width), hint.height())
                           : hint.height();
    // While it slides in, its entrance owns its position.
    if (toastIn_ && toastIn_->state() == QAbstractAnimation::Running)
        toastLayer_->resize(width, height);
    else
        toastLayer_->setGeometry((this->width() - width) / 2, 0, width, height);
}

void HostOnboardingView::fitArtwork() {
    const int room = height() - (kTallEnough - kArtworkSize);
    setArtworkSide(*stepView_, std::clamp(room, kSmallestArtwork, kArtworkSize));
}

QPushButton* HostOnboardingView::stepAction(ActionWeight weight) const {
    if (node_.children.empty())
        return nullptr;
    const Node& step = node_.children.back();
    const Node* actions = findNode(step, step.id + ".actions");
    if (actions == nullptr)
        return nullptr;
    for (const Node& action : actions->children) {
        if (action.weight != weight)
            continue;
        auto* button = actionsView_->findChild<QPushButton*>(QString::fromStdString(action.id));
        if (button && button->isEnabled() && button->isVisibleTo(actionsView_))
            return button;
    }
    return nullptr;
}

void HostOnboardingView::focusStep() {
    QPushButton* target = stepAction(ActionWeight::Default);
    if (target == nullptr && !node_.children.empty()) {
        const Node& step = node_.children.back();
        if (const Node* actions = findNode(step, step.id + ".actions"))
            for (auto it = actions->children.rbegin(); it != actions->children.rend(); ++it)
                if (auto* button =
                        actionsView_->findChild<QPushButton*>(QString::fromStdString(it->id));
                    button && button->isEnabled()) {
                    // A last action that destroys (the deny confirmation's) is not where one
                    // Space should land: the step's way back is offered first.
                    QPushButton* back = it->tone == NodeTone::Destructive
                                            ? stepAction(ActionWeight::Cancel)
                                            : nullptr;
                    target = back ? back : button;
                    break;
                }
    }
    if (target != nullptr)
        target->setFocus(Qt::OtherFocusReason);
}

// Buttons here are not in a dialog, where Qt would press the default one: the step does it.
void HostOnboardingView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    QPushButton* pressed = nullptr;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A field's Return is its own: it submits what was typed there, or does nothing.
        if (!qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            pressed = stepAction(ActionWeight::Default);
    } else if (key == Qt::Key_Escape) {
        pressed = stepAction(ActionWeight::Cancel);
    }
    if (pressed == nullptr) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    pressed->click();
}

// The first step is drawn before the view is shown, when nothing can take the focus yet.
void HostOnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !isAncestorOf(focused))
        focusStep();
}

void HostOnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitArtwork();
    if (toastIn_)
        toastIn_->setCurrentTime(toastIn_->totalDuration());
    // The artwork's new place is no longer where it was heading.
    artNamespace_.finish();
    if (toastDrawn_)
        placeToast();
}

// Within the agents step a change of the accounts list's configuration revision or of the
// account signing in fades the step in, as the dashboard's accounts section does; entering the
// step or any other redraw does not.
int HostOnboardingView::accountsChangeMilliseconds(Stage stage, bool stageChanged) {
    const auto& accounts = inputs_.flow->accounts();
    if (stage != Stage::agents || !accounts) {
        drawnRevision_.reset();
        return 0;
    }
    std::optional<std::uint64_t> revision;
    if (accounts->snapshot())
        revision = accounts->snapshot()->configuration.revision;
    const bool changed = drawnRevision_ && !stageChanged &&
                         (*drawnRevision_ != revision || drawnSigningIn_ != accounts->signingIn());
    drawnRevision_ = revision;
    drawnSigningIn_ = accounts->signingIn();
    return changed ? Motion::stateChangeMilliseconds(reduceMotion()) : 0;
}

void HostOnboardingView::redraw() {
    stageEntered();
    HostOnboardingInputs in{
        .flow = *inputs_.flow,
        .pasteboard = inputs_.pasteboard,
        .spawn =
            [this](async::Awaitable<void> op) {
                AppTasks& operations = inputs_.operations ? *inputs_.operations : tasks_;
                operations.start(std::move(op), inputs_.flow);
            },
        .finish = inputs_.finish,
        .now = inputs_.now ? inputs_.now() : json::Date::fromTimePoint(inputs_.clock.wallNow()),
        .computerName = inputs_.computerName,
        .accountsList = inputs_.accountsList};
    Node step = onboardingStep(in);
    std::optional<Node> toastNode;
    if (toastShown_) {
        toastNode = pressable(
            "onboarding.error", toast("onboarding.error.toast", *toastShown_, 1),
            [this, alive = alive_] {
                if (*alive)
                    dismissToast();
            },
            PressableStyle{.pressedScale = 0.97, .cornerRadius = 12});
        toastNode->accessibleHint = platform::localized(onboarding_texts::kDismissHint);
    }

    // The first drawing shows what there is; later changes of stage or toast move.
    const bool drawn = drawnStage_.has_value();
    const Stage stage = inputs_.flow->stage();
    const bool stageChanged = drawn && *drawnStage_ != stage;
    const bool toastChanged = drawn && toastDrawn_ != toastNode.has_value();
    drawnStage_ = stage;
    const int listMilliseconds = accountsChangeMilliseconds(stage, stageChanged);
    const bool reduce = (stageChanged || toastChanged) && reduceMotion();
    const MotionTiming timing = Motion::animation(MotionToken::stepChange, reduce);

    // The step's identity is its stage: a new stage replaces the step, fading; a redraw within
    // the stage only updates it. Artwork on both sides moves instead, out of the old step's
    // picture; a move still running ends first.
    if (stageChanged)
        artNamespace_.finish();
    const bool artMoves =
        stageChanged && !reduce && hasArtwork(step) && artNamespace_.take(*stepView_);
    if (stageChanged)
        stageOut_ = transitionOut(*stepView_, timing);
    QWidget* focused = QApplication::focusWidget();
    const bool focusInView = focused != nullptr && isAncestorOf(focused);
    Node shown = step;
    std::optional<Node> actions = takeActions(shown);
    stepView_->setNode(std::move(shown), listMilliseconds);
    // A new stage's actions take the old ones' place at once: only what is there now can be
    // pressed, while the step above fades.
    actionsView_->setNode(actions ? std::move(*actions)
                                  : group(step.id + ".actions", NodeRole::Row, {}));
    fitArtwork();
    if (artMoves)
        artNamespace_.moveInto(*stepView_, timing);
    else if (!stageChanged)
        artNamespace_.follow(*stepView_);
    if (stageChanged)
        stageIn_ = transitionIn(*stepView_, timing);

    if (toastNode) {
        toastView_->setNode(*toastNode);
        toastLayer_->show();
        placeToast();
        if (toastChanged)
            toastIn_ = transitionIn(*toastLayer_, timing, Motion::toastOffset(reduce));
    } else if (toastDrawn_) {
        if (toastChanged)
            toastOut_ = transitionOut(*toastLayer_, timing, Motion::toastOffset(reduce));
        toastLayer_->hide();
        // Only the toast's picture lingers; its button is gone at once.
        toastView_->setNode(group("onboarding.error.none", NodeRole::Stack, {}));
    }
    toastDrawn_ = toastNode.has_value();
    toastLayer_->raise();

    std::vector<Node> layers;
    if (toastNode)
        layers.push_back(std::move(*toastNode));
    layers.push_back(std::move(step));
    node_ = group("onboarding", NodeRole::Stack, std::move(layers));

    // A new step, a redraw that took away the control the focus was on (a view that kept the
    // keyboard without a place for it in the new screen), or a window where nothing has the focus
    // (the step had no action to take it): the keyboard goes on from the step's own action rather
    // than from nowhere.
    QWidget* now = QApplication::focusWidget();
    const auto keptForNothing = [](QWidget* widget) {
        auto* view = dynamic_cast<NodeView*>(widget);
        return view != nullptr && view->keyboardPlace() == view->content();
    };
    const bool focusLost =
        focusInView && (now == nullptr || !isAncestorOf(now) || keptForNothing(now));
    const bool nowhere = now == nullptr && isVisible() && isActiveWindow();
    if (!drawn || stageChanged || focusLost || nowhere)
        focusStep();
}

} // namespace pelko::app
