// The onboarding view over a scripted setup service: a new stage fades in over a picture of the
// old step (0.24 s ease-out, 0.15 s with reduced motion), a stopped or failed host changes the
// art mood without replacing the step, and the error toast slides and fades (only fades with
// reduced motion), is announced once per new text and goes 8 seconds after each text appeared.
// Artwork on both steps moves from the old step's place to the new one's (not with reduced
// motion). Transitions are driven to their end through their own clock, never waited for.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/onboarding/host_onboarding_view.h"
#include "app/onboarding/tests/onboarding_test_fixture.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"

#include <QAnimationGroup>
#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

namespace pelko::app {
namespace {

using namespace onboarding_test;
using testing::OffscreenApplication;
using namespace std::chrono_literals;

// The animation of `property` inside a transition; none when it does not animate it.
QPropertyAnimation* part(QAbstractAnimation* transition, const char* property) {
    auto* group = qobject_cast<QAnimationGroup*>(transition);
    if (group == nullptr)
        return nullptr;
    for (int i = 0; i < group->animationCount(); ++i)
        if (auto* animation = qobject_cast<QPropertyAnimation*>(group->animationAt(i));
            animation && animation->propertyName() == property)
            return animation;
    return nullptr;
}

// Takes a transition to its end on its own clock.
void finish(QAbstractAnimation* transition) {
    if (transition != nullptr)
        transition->setCurrentTime(transition->totalDuration());
}

// Takes every transition still running in the view to its end.
void finishAll(QWidget& view) {
    for (QAbstractAnimation* transition : view.findChildren<QAbstractAnimation*>())
        if (transition->state() == QAbstractAnimation::Running)
            finish(transition);
}

class OnboardingViewTest : public OnboardingTestBase {
  protected:
    OnboardingViewTest() { registerDesignSystem(renderer_); }
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};

    std::shared_ptr<HostOnboardingFlow> newFlow() {
        return std::make_shared<HostOnboardingFlow>(
            controller_, accounts_,
            HostOnboardingFlow::Install{"https://relay.invalid", std::nullopt}, Stage::running,
            clock_);
    }
    std::unique_ptr<HostOnboardingView> makeView(std::shared_ptr<HostOnboardingFlow> flow) {
        auto view = std::make_unique<HostOnboardingView>(
            renderer_, HostOnboardingView::Inputs{.flow = std::move(flow),
                                                  .finish = [] {},
                                                  .main = main_.get_executor(),
                                                  .clock = clock_,
                                                  .pasteboard = pasteboard_,
                                                  .reduceMotion = &reduceMotion_,
                                                  .announcer = &announcer_});
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(HostOnboardingView::kMinimumWidth, HostOnboardingView::kMinimumHeight);
        view->show();
        OffscreenApplication::drainEvents();
        return view;
    }
    // Shown on the screen and active, so that its buttons take the keyboard's focus.
    std::unique_ptr<HostOnboardingView> makeActiveView(
        std::shared_ptr<HostOnboardingFlow> flow, std::function<void()> finish = [] {}) {
        auto view = std::make_unique<HostOnboardingView>(
            renderer_, HostOnboardingView::Inputs{.flow = std::move(flow),
                                                  .finish = std::move(finish),
                                                  .main = main_.get_executor(),
                                                  .clock = clock_,
                                                  .pasteboard = pasteboard_,
                                                  .reduceMotion = &reduceMotion_,
                                                  .announcer = &announcer_});
        view->resize(HostOnboardingView::kMinimumWidth, HostOnboardingView::kMinimumHeight);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }
    void failWith(std::string message) {
        start(controller_->refresh());
        refuse(service_->inspections,
               std::make_exception_ptr(HostServiceError::unavailable(std::move(message))));
        OffscreenApplication::drainEvents();
    }
    void advance(int seconds) {
        clock_.advance(std::chrono::seconds(seconds));
        OffscreenApplication::drainEvents();
    }
    // Every transition ran to its end: no picture is left and nothing paints through an effect.
    static void expectSettled(HostOnboardingView& view) {
        const auto t = view.transitions();
        EXPECT_FALSE(t.stageIn || t.stageOut || t.toastIn || t.toastOut || t.artMove);
        for (QWidget* widget : view.findChildren<QWidget*>()) {
            EXPECT_FALSE(widget->objectName().endsWith(".leaving") ||
                         widget->objectName().endsWith(".moving"))
                << widget->objectName().toStdString();
            EXPECT_EQ(widget->graphicsEffect(), nullptr) << widget->objectName().toStdString();
        }
    }

    // A flow at the add-device stage showing the code of a new invitation.
    std::shared_ptr<HostOnboardingFlow> codeScreenFlow() {
        auto flow = newFlow();
        flow->setStage(Stage::addDevice);
        const Bytes id(16, 0x01);
        const auto expiry = clock_.wallNow() + std::chrono::hours(1);
        start(flow->makeInvitation());
        answer(service_->dispatches, std::optional(invitation(id, expiry)));
        answerReloadShowing(
            installed(true),
            readout({}, {inviteEntry(coreHexString(id),
                                     std::chrono::duration_cast<std::chrono::seconds>(
                                         expiry.time_since_epoch())
                                         .count())}));
        EXPECT_TRUE(controller_->invitation());
        return flow;
    }
    // The widgets showing a step's artwork, and where one is in the view.
    static std::vector<QWidget*> artworks(HostOnboardingView& view) {
        std::vector<QWidget*> found;
        for (QWidget* widget : view.findChildren<QWidget*>())
            if (widget->property("pelkoMatchedGeometry").toString() == "art")
                found.push_back(widget);
        return found;
    }
    static QRect placeIn(HostOnboardingView& view, const QWidget& widget) {
        return {widget.mapTo(&view, QPoint(0, 0)), widget.size()};
    }
    static QLabel* movingArt(HostOnboardingView& view) {
        return view.findChild<QLabel*>("onboarding.view.art.moving");
    }

    QtMainContext main_;
    NodeRenderer renderer_;
    FixedReduceMotion reduceMotion_;
    RecordingAnnouncer announcer_;
};

struct MotionCase {
    bool reduce;
    int milliseconds;
    int offset;
};
constexpr MotionCase kMotionCases[] = {{false, 240, 8}, {true, 150, 0}};

TEST_F(OnboardingViewTest, ANewStageFadesInOverAPictureOfTheOldStep) {
    refreshWith(installed(true), readout());
    for (const MotionCase& c : kMotionCases) {
        SCOPED_TRACE(c.reduce ? "reduced motion" : "motion");
        reduceMotion_.set(c.reduce);
        auto flow = newFlow();
        auto view = makeView(flow);
        EXPECT_FALSE(view->transitions().stageIn) << "the first step shows at once";
        QWidget* stage = view->stepView();

        testing::pressButton(*view, "onboarding.running.continue");
        ASSERT_EQ(flow->stage(), Stage::agents);
        const auto t = view->transitions();
        ASSERT_TRUE(t.stageIn && t.stageOut);
        for (const auto& [transition, from, to] :
             {std::tuple{t.stageIn, 0.0, 1.0}, std::tuple{t.stageOut, 1.0, 0.0}}) {
            auto* opacity = part(transition, "opacity");
            ASSERT_NE(opacity, nullptr);
            EXPECT_EQ(opacity->duration(), c.milliseconds);
            EXPECT_EQ(opacity->easingCurve(), Motion::easeOut());
            EXPECT_EQ(opacity->startValue().toDouble(), from);
            EXPECT_EQ(opacity->endValue().toDouble(), to);
            EXPECT_EQ(part(transition, "pos"), nullptr) << "steps fade without moving";
        }
        // Meanwhile only the new step can be found and pressed; the old one is a picture.
        EXPECT_EQ(view->findChild<QPushButton*>("onboarding.running.continue"), nullptr);
        EXPECT_NE(view->findChild<QWidget*>("onboarding.agents"), nullptr);
        EXPECT_NE(view->findChild<QLabel*>("onboarding.stage.leaving"), nullptr);
        EXPECT_EQ(view->stepView(), stage);

        finish(t.stageIn);
        finish(t.stageOut);
        finish(t.artMove);
        OffscreenApplication::drainEvents();
        expectSettled(*view);
        EXPECT_NE(view->findChild<QWidget*>("onboarding.agents"), nullptr);
    }
}

// Within the agents step the accounts list moves as the dashboard's does: a new configuration
// revision or another account signing in fades the step in, any other redraw does not.
TEST_F(OnboardingViewTest, TheAgentsStepAnimatesAChangeOfTheAccounts) {
    refreshWith(installed(true), readout());
    accounts_->snapshot_ = CoreProviderAccountsSnapshot{};
    accounts_->snapshot_->configuration.revision = 1;
    auto flow = newFlow();
    flow->setStage(Stage::agents);
    auto view = makeView(flow);
    finishAll(*view);
    auto* stage = dynamic_cast<NodeView*>(view->stepView());
    ASSERT_TRUE(stage);
    struct Step {
        const char* name;
        std::uint64_t revision;
        std::optional<std::string> signingIn;
        bool animates;
    } steps[] = {
        {"nothing changed", 1, std::nullopt, false}, {"a new revision", 2, std::nullopt, true},
        {"a sign-in starts", 2, "acct-1", true},     {"still signing in", 2, "acct-1", false},
        {"the sign-in ends", 2, std::nullopt, true},
    };
    for (const Step& step : steps) {
        accounts_->snapshot_->configuration.revision = step.revision;
        accounts_->signingIn_ = step.signingIn;
        view->redraw();
        EXPECT_EQ(stage->lastTransitionMilliseconds() > 0, step.animates) << step.name;
        finishAll(*view);
    }
}

TEST_F(OnboardingViewTest, TheArtworkMovesFromTheOldStepsPlaceToTheNewOnesUnlessMotionIsReduced) {
    refreshWith(installed(true), readout());
    const struct {
        const char* name;
        bool reduce;
        bool codeScreen;
        const char* from;
        Stage to;
        const char* toArt;
    } cases[] = {
        {"running to agents", false, false, "onboarding.running.art", Stage::agents,
         "onboarding.agents.art"},
        {"the code's large art to done", false, true, "onboarding.code.art", Stage::done,
         "onboarding.done.art"},
        {"reduced motion", true, false, "onboarding.running.art", Stage::agents,
         "onboarding.agents.art"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reduceMotion_.set(c.reduce);
        auto flow = c.codeScreen ? codeScreenFlow() : newFlow();
        auto view = makeView(flow);
        QWidget* oldArt = view->findChild<QWidget*>(c.from);
        ASSERT_NE(oldArt, nullptr);
        ASSERT_EQ(artworks(*view), std::vector<QWidget*>{oldArt});
        const QRect from = placeIn(*view, *oldArt);

        flow->setStage(c.to);
        QWidget* newArt = view->findChild<QWidget*>(c.toArt);
        ASSERT_NE(newArt, nullptr);
        auto* move = qobject_cast<QPropertyAnimation*>(view->transitions().artMove);
        if (c.reduce) {
            EXPECT_EQ(move, nullptr);
            EXPECT_EQ(movingArt(*view), nullptr);
            EXPECT_TRUE(newArt->isVisible()) << "it fades in with its step";
        } else {
            ASSERT_NE(move, nullptr);
            QLabel* picture = movingArt(*view);
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(move->targetObject(), picture);
            EXPECT_EQ(move->propertyName(), "geometry");
            EXPECT_EQ(move->duration(), 240);
            EXPECT_EQ(move->easingCurve(), Motion::easeOut());
            EXPECT_EQ(move->startValue().toRect(), from);
            EXPECT_EQ(picture->geometry(), from);
            EXPECT_TRUE(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_FALSE(newArt->isVisible()) << "the new art waits for the picture";
            const QRect to = move->endValue().toRect();
            move->setCurrentTime(120);
            EXPECT_EQ(picture->geometry(), move->currentValue().toRect());
            if (c.codeScreen) {
                EXPECT_NE(from, to) << "the code's art is larger and elsewhere";
            }
            finish(move);
            EXPECT_TRUE(newArt->isVisible());
            finishAll(*view);
            OffscreenApplication::drainEvents();
            EXPECT_EQ(placeIn(*view, *newArt), to) << "it ended where the new art settled";
        }
        finishAll(*view);
        OffscreenApplication::drainEvents();
        expectSettled(*view);
        EXPECT_EQ(artworks(*view), std::vector<QWidget*>{newArt});
        EXPECT_TRUE(newArt->isVisible());
    }
}

TEST_F(OnboardingViewTest, ARedrawMidMoveKeepsTheNewArtHiddenAndAStageChangeEndsTheMove) {
    refreshWith(installed(true), readout());
    auto flow = newFlow();
    auto view = makeView(flow);
    flow->setStage(Stage::agents);
    QPointer<QAbstractAnimation> first = view->transitions().artMove;
    ASSERT_TRUE(first);
    first->setCurrentTime(100);

    // Redrawn within the stage: its new art is the one hidden, and the picture heads there.
    flow->setPermission(CoreDevicePermission::view);
    EXPECT_EQ(view->transitions().artMove, first.data());
    QWidget* agentsArt = view->findChild<QWidget*>("onboarding.agents.art");
    ASSERT_NE(agentsArt, nullptr);
    EXPECT_FALSE(agentsArt->isVisible());
    EXPECT_EQ(artworks(*view), std::vector<QWidget*>{agentsArt});

    // Another stage mid-move: the first move ends, one picture moves on from the agents' art.
    const QRect agentsPlace = placeIn(*view, *agentsArt);
    flow->setStage(Stage::addDevice);
    EXPECT_TRUE(!first || first->state() == QAbstractAnimation::Stopped);
    auto* second = qobject_cast<QPropertyAnimation*>(view->transitions().artMove);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->startValue().toRect(), agentsPlace);
    EXPECT_EQ(view->findChildren<QLabel*>("onboarding.view.art.moving").size(), 1);
    QWidget* addArt = view->findChild<QWidget*>("onboarding.add.art");
    ASSERT_NE(addArt, nullptr);
    EXPECT_FALSE(addArt->isVisible());
    // The new step's buttons are there to press at once.
    QPushButton* later = testing::buttonNamed(*view, "onboarding.add.later");
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->isEnabled());

    finishAll(*view);
    OffscreenApplication::drainEvents();
    expectSettled(*view);
    EXPECT_EQ(artworks(*view), std::vector<QWidget*>{addArt});
    EXPECT_TRUE(addArt->isVisible());
}

TEST_F(OnboardingViewTest, AStoppedOrFailedHostChangesTheArtMoodWithoutReplacingTheStep) {
    auto flow = newFlow();
    auto view = makeView(flow);
    refreshWith(installed(true), readout());
    EXPECT_EQ(view->artMood(), 1);
    QWidget* stage = view->stepView();
    const struct {
        const char* name;
        HostServiceInspection inspection;
        int mood;
    } cases[] = {
        {"stopped", installed(false), 2},
        {"failed", attention("The record is damaged."), 2},
        {"absent", absent(), 1},
    };
    for (const auto& c : cases) {
        refreshWith(c.inspection);
        OffscreenApplication::drainEvents();
        EXPECT_EQ(flow->stage(), Stage::running) << c.name;
        EXPECT_EQ(view->artMood(), c.mood) << c.name;
        const auto t = view->transitions();
        EXPECT_FALSE(t.stageIn || t.stageOut) << c.name;
        EXPECT_EQ(view->stepView(), stage) << c.name;
        EXPECT_EQ(view->node().children.back().id, "onboarding.running") << c.name;
        EXPECT_EQ(view->findChild<QLabel*>("onboarding.stage.leaving"), nullptr) << c.name;
    }
}

TEST_F(OnboardingViewTest, TheToastSlidesAndFadesOrOnlyFadesWithReducedMotion) {
    for (const MotionCase& c : kMotionCases) {
        SCOPED_TRACE(c.reduce ? "reduced motion" : "motion");
        reduceMotion_.set(c.reduce);
        announcer_.announced.clear();
        auto view = makeView(newFlow());
        QWidget* layer = view->toastLayer();
        EXPECT_FALSE(layer->isVisible());

        failWith("The host did not answer.");
        ASSERT_TRUE(controller_->error());
        const std::string error = *controller_->error();
        const QPoint place((view->width() - layer->width()) / 2, 0);
        auto t = view->transitions();
        ASSERT_TRUE(t.toastIn);
        auto* opacity = part(t.toastIn, "opacity");
        ASSERT_NE(opacity, nullptr);
        EXPECT_EQ(opacity->duration(), c.milliseconds);
        EXPECT_EQ(opacity->easingCurve(), Motion::easeOut());
        EXPECT_EQ(opacity->startValue().toDouble(), 0.0);
        EXPECT_EQ(opacity->endValue().toDouble(), 1.0);
        auto* slide = part(t.toastIn, "pos");
        EXPECT_EQ(slide != nullptr, c.offset != 0);
        if (slide) {
            EXPECT_EQ(slide->startValue().toPoint(), place - QPoint(0, c.offset));
            EXPECT_EQ(slide->endValue().toPoint(), place);
            EXPECT_EQ(slide->duration(), c.milliseconds);
        }
        finish(t.toastIn);
        OffscreenApplication::drainEvents();
        expectSettled(*view);
        EXPECT_TRUE(layer->isVisible());
        EXPECT_EQ(layer->pos(), place);

        // The toast: the error as a button along the top, 16 points in from the layer's edges.
        QPushButton* button = testing::buttonNamed(*view, "onboarding.error");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName().toStdString(), error);
        EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Dismisses this message"));
        EXPECT_EQ(button->mapTo(layer, QPoint(0, 0)),
                  QPoint(HostOnboardingView::kToastPadding, HostOnboardingView::kToastPadding));
        EXPECT_EQ(announcer_.announced, std::vector<std::string>{error});
        if (!c.reduce)
            testing::saveScreenshot(*view, "onboarding-toast", HostOnboardingView::kMinimumWidth);

        // Pressed away: the button goes at once, its picture fades (and slides up).
        button->click();
        EXPECT_FALSE(controller_->error());
        t = view->transitions();
        ASSERT_TRUE(t.toastOut);
        opacity = part(t.toastOut, "opacity");
        ASSERT_NE(opacity, nullptr);
        EXPECT_EQ(opacity->duration(), c.milliseconds);
        EXPECT_EQ(opacity->startValue().toDouble(), 1.0);
        EXPECT_EQ(opacity->endValue().toDouble(), 0.0);
        slide = part(t.toastOut, "pos");
        EXPECT_EQ(slide != nullptr, c.offset != 0);
        if (slide) {
            EXPECT_EQ(slide->endValue().toPoint(), place - QPoint(0, c.offset));
        }
        EXPECT_EQ(view->findChild<QPushButton*>("onboarding.error"), nullptr);
        EXPECT_FALSE(layer->isVisible());
        EXPECT_NE(view->findChild<QLabel*>("onboarding.toast.leaving"), nullptr);
        finish(t.toastOut);
        OffscreenApplication::drainEvents();
        expectSettled(*view);
        EXPECT_EQ(announcer_.announced.size(), 1u) << "a cleared error announces nothing";
    }
}

TEST_F(OnboardingViewTest, TheToastGoesEightSecondsAfterEachTextAnnouncedOnce) {
    auto view = makeView(newFlow());
    failWith("first");
    ASSERT_TRUE(controller_->error());
    const std::string first = *controller_->error();
    EXPECT_TRUE(findNode(view->node(), "onboarding.error"));
    finish(view->transitions().toastIn);
    advance(5);
    failWith("second");
    const std::string second = *controller_->error();
    // The refresh cleared the first before the second came: each is announced once.
    EXPECT_EQ(announcer_.announced, (std::vector<std::string>{first, second}));
    EXPECT_EQ(testing::buttonNamed(*view, "onboarding.error")->accessibleName().toStdString(),
              second);
    advance(5); // 10 s after the first, 5 after the second
    EXPECT_EQ(controller_->error(), second) << "the second text gets its own 8 seconds";
    advance(3);
    EXPECT_FALSE(controller_->error());
    EXPECT_FALSE(findNode(view->node(), "onboarding.error"));
    EXPECT_EQ(announcer_.announced.size(), 2u);

    // Pressed away before its time: the timer does nothing later, and nothing more is announced.
    failWith("third");
    EXPECT_EQ(announcer_.announced.size(), 3u);
    testing::pressButton(*view, "onboarding.error");
    EXPECT_FALSE(controller_->error());
    advance(8);
    EXPECT_FALSE(controller_->error());
    EXPECT_EQ(announcer_.announced.size(), 3u);
    finishAll(*view);
    OffscreenApplication::drainEvents();
    expectSettled(*view);
}

// The toast shows the controller's error only: cleared before its 8 seconds end, by a refresh or
// by the owner, it goes at once, and its timer does nothing later.
TEST_F(OnboardingViewTest, AnErrorClearedBeforeItsEightSecondsRemovesTheToast) {
    auto view = makeView(newFlow());
    failWith("The host did not answer.");
    ASSERT_TRUE(controller_->error());
    const std::string shown = *controller_->error();
    finish(view->transitions().toastIn);
    OffscreenApplication::drainEvents();
    ASSERT_TRUE(view->toastLayer()->isVisible());
    advance(1);
    ASSERT_TRUE(view->toastLayer()->isVisible());

    // The controller clears it: a refresh that passes.
    start(controller_->refresh());
    answer(service_->inspections, absent());
    answer(service_->administrations, page({}));
    OffscreenApplication::drainEvents();
    ASSERT_FALSE(controller_->error()) << "the refresh cleared it";
    EXPECT_FALSE(view->toastLayer()->isVisible());
    EXPECT_FALSE(findNode(view->node(), "onboarding.error"));
    EXPECT_EQ(view->findChild<QPushButton*>("onboarding.error"), nullptr);
    finishAll(*view);
    OffscreenApplication::drainEvents();

    // The same text again, 3 seconds later: a toast of its own with a full 8 seconds, which the
    // first toast's timer does not cut short.
    advance(3);
    failWith("The host did not answer.");
    ASSERT_EQ(controller_->error(), shown);
    EXPECT_TRUE(view->toastLayer()->isVisible());
    advance(5); // 9 s after the first appeared, 5 after the second
    EXPECT_EQ(controller_->error(), shown);
    EXPECT_TRUE(view->toastLayer()->isVisible());
    EXPECT_EQ(announcer_.announced, (std::vector<std::string>{shown, shown}));

    // Cleared by the owner through the controller: the toast goes, nothing else happens.
    controller_->clearError();
    OffscreenApplication::drainEvents();
    EXPECT_FALSE(view->toastLayer()->isVisible());
    advance(8);
    EXPECT_FALSE(controller_->error());
    EXPECT_EQ(announcer_.announced.size(), 2u);
    finishAll(*view);
    OffscreenApplication::drainEvents();
    expectSettled(*view);
}

// Without a systemd user session the host cannot start: the reason is on the screen, and
// copying the details says so.
TEST_F(OnboardingViewTest, AFailedStartShowsItsReasonAndCopyingTheDetailsSaysCopied) {
    const std::string reason = "A working systemd user service manager is required.";
    auto view = makeView(newFlow());
    refreshWith(attention(reason));
    OffscreenApplication::drainEvents();
    finishAll(*view);
    OffscreenApplication::drainEvents();
    auto* shown = view->findChild<QLabel*>("onboarding.running.reason");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text().toStdString(), reason);
    testing::saveScreenshot(*view, "onboarding-no-systemd", HostOnboardingView::kMinimumWidth);

    QPushButton* copy = testing::buttonNamed(*view, "onboarding.running.copy");
    ASSERT_NE(copy, nullptr);
    const QString label = copy->text();
    copy->click();
    EXPECT_EQ(pasteboard_.string(), reason);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    testing::saveScreenshot(*view, "onboarding-no-systemd-copied",
                            HostOnboardingView::kMinimumWidth);
    EXPECT_TRUE(testing::processEventsUntil([&] { return copy->text() == label; }, 5s))
        << "the label comes back";
}

// The approval hold: the device is approved, so neither button may act on it, and the hold's
// badge is drawn over the artwork.
TEST_F(OnboardingViewTest, DuringTheApprovalHoldBothButtonsAreOffAndTheBadgeShows) {
    auto flow = newFlow();
    flow->setStage(Stage::addDevice);
    const auto tablet = device(0x21, State::pending, CoreDevicePermission::view, 100, "Tablet");
    refreshWith(installed(true), readout({tablet}));
    auto view = makeView(flow);
    finishAll(*view);
    const auto button = [&](const char* id) { return testing::buttonNamed(*view, id); };
    ASSERT_NE(button("onboarding.approve.confirm"), nullptr);
    EXPECT_TRUE(button("onboarding.approve.confirm")->isEnabled());
    EXPECT_TRUE(button("onboarding.approve.deny")->isEnabled());
    EXPECT_EQ(view->findChild<QWidget*>("onboarding.approve.art.badge"), nullptr);

    start(flow->approveDevice(tablet));
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
    auto approved = tablet;
    approved.status.state = State::approved;
    answerReloadShowing(installed(), readout({approved}));
    OffscreenApplication::drainEvents();
    ASSERT_TRUE(flow->approving());
    ASSERT_NE(button("onboarding.approve.confirm"), nullptr) << "the approval screen stays";
    EXPECT_FALSE(button("onboarding.approve.confirm")->isEnabled());
    EXPECT_FALSE(button("onboarding.approve.deny")->isEnabled());
    auto* badge = view->findChild<QWidget*>("onboarding.approve.art.badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_GT(badge->width(), 0);

    clock_.advance(HostOnboardingFlow::kApprovalHold);
    settle();
    OffscreenApplication::drainEvents();
    EXPECT_EQ(flow->stage(), Stage::done);
    finishAll(*view);
    OffscreenApplication::drainEvents();
}

// Return presses the step's default action and Escape its cancel action; each new step, and a
// redraw that takes away the focused control, leaves the focus on the step's own action.
TEST_F(OnboardingViewTest, TheKeyboardPressesTheStepsActionsAndTheFocusFollowsTheStep) {
    reduceMotion_.set(true);
    int finished = 0;
    auto flow = newFlow();
    auto view = makeActiveView(flow, [&] { ++finished; });
    ASSERT_TRUE(view->isActiveWindow());
    const auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        return widget ? widget->objectName().toStdString() : std::string("nothing");
    };
    const auto key = [&](Qt::Key k) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : view.get(), k);
        finishAll(*view);
        OffscreenApplication::drainEvents();
    };

    // The host is not there yet: its install is the step's default, and has the focus.
    refreshWith(absent());
    OffscreenApplication::drainEvents();
    ASSERT_NE(view->findChild<QPushButton*>("onboarding.running.install"), nullptr);
    EXPECT_EQ(focused(), "onboarding.running.install");
    // The host runs: the focused install button is gone, and Continue takes the focus.
    refreshWith(installed(true), readout());
    OffscreenApplication::drainEvents();
    EXPECT_EQ(focused(), "onboarding.running.continue");

    key(Qt::Key_Return);
    ASSERT_EQ(flow->stage(), Stage::agents);
    // The agents step has neither a default nor a cancel action: the focus rests on its last
    // action, and only pressing that button itself moves on.
    EXPECT_EQ(focused(), "onboarding.agents.continue");
    key(Qt::Key_Escape);
    EXPECT_EQ(flow->stage(), Stage::agents);
    key(Qt::Key_Enter);
    EXPECT_EQ(flow->stage(), Stage::agents);
    key(Qt::Key_Return);
    EXPECT_EQ(flow->stage(), Stage::agents);
    key(Qt::Key_Space);
    ASSERT_EQ(flow->stage(), Stage::addDevice);

    // Return from another control still presses the default; Escape presses "Later".
    QPushButton* later = testing::buttonNamed(*view, "onboarding.add.later");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(focused(), controller_->canInvite() ? "onboarding.add.make" : "onboarding.add.later");
    later->setFocus();
    key(Qt::Key_Escape);
    EXPECT_EQ(finished, 1);
    view.reset();
    OffscreenApplication::drainEvents();
}

// The agents step's load lives as long as the step: moving on ends it, and no other step loads.
TEST_F(OnboardingViewTest, LeavingTheAgentsStepEndsItsLoad) {
    accounts_->holdLoads = true;
    auto flow = newFlow();
    auto view = makeView(flow);
    flow->setStage(Stage::agents);
    OffscreenApplication::drainEvents();
    ASSERT_EQ(accounts_->loads, 1);
    EXPECT_EQ(accounts_->loadsCancelled, 0);
    flow->setStage(Stage::addDevice);
    for (int round = 0; round < 3; ++round)
        OffscreenApplication::drainEvents();
    EXPECT_EQ(accounts_->loadsCancelled, 1);
    EXPECT_FALSE(controller_->error()) << "an ended load is no failure";
    flow->setStage(Stage::done);
    flow->setStage(Stage::addDevice);
    OffscreenApplication::drainEvents();
    EXPECT_EQ(accounts_->loads, 1) << "only the agents step loads";
    finishAll(*view);
    OffscreenApplication::drainEvents();
}

// The approval step opens with the focus on "Approve", drawn with its ring, and the ring stays
// through the redraws the step's poll brings and when Tab comes back to it from "Deny".
TEST_F(OnboardingViewTest, ApproveHoldsTheFocusAndShowsItsRingThroughRedraws) {
    reduceMotion_.set(true);
    auto flow = newFlow();
    flow->setStage(Stage::addDevice);
    const auto tablet = device(0x21, State::pending, CoreDevicePermission::view, 100, "Tablet");
    refreshWith(installed(true), readout({tablet}));
    auto view = makeActiveView(flow);
    ASSERT_TRUE(view->isActiveWindow());
    finishAll(*view);
    OffscreenApplication::drainEvents();
    // The ring's blue, which neither the capsule's ground nor its label uses.
    const auto ringDrawn = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        int ring = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                ring += c.blue() > 180 && c.red() < 80 && c.green() > 80 && c.green() < 140;
            }
        return ring > 20;
    };
    const auto approve = [&] { return testing::buttonNamed(*view, "onboarding.approve.confirm"); };
    ASSERT_NE(approve(), nullptr);
    EXPECT_TRUE(approve()->hasFocus()) << "the step's default action takes the focus";
    EXPECT_TRUE(ringDrawn(approve()));
    // Grabbed as it stands: a saved screenshot lays the window out again off the screen, where
    // it is no longer active and nothing in it has the focus.
    view->grab().save(QString::fromStdString(testing::screenshotFolder().toStdString() +
                                             "/onboarding-approve-focused.png"));

    for (int poll = 0; poll < 3; ++poll) {
        refreshWith(installed(true), readout({tablet}));
        finishAll(*view);
        OffscreenApplication::drainEvents();
        ASSERT_NE(approve(), nullptr);
        EXPECT_TRUE(approve()->hasFocus())
            << "poll " << poll << ": "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("nothing"));
        EXPECT_TRUE(ringDrawn(approve())) << "poll " << poll;
    }

    QPushButton* deny = testing::buttonNamed(*view, "onboarding.approve.deny");
    ASSERT_NE(deny, nullptr);
    deny->setFocus(Qt::TabFocusReason);
    OffscreenApplication::drainEvents();
    EXPECT_FALSE(ringDrawn(approve()));
    QTest::keyClick(deny, Qt::Key_Tab);
    OffscreenApplication::drainEvents();
    EXPECT_TRUE(approve()->hasFocus())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
    EXPECT_TRUE(ringDrawn(approve()));
    view.reset();
    OffscreenApplication::drainEvents();
}

// The approval step refreshes every 2 seconds while the device waits. A press on "Approve" that
// comes while such a refresh holds the controller is not lost: the buttons stay on through the
// refresh, and the approval goes to the host once the refresh has ended. Each way of pressing.
TEST_F(OnboardingViewTest, APressOnApproveDuringARefreshApprovesOnceTheRefreshEnds) {
    reduceMotion_.set(true);
    const auto tablet = device(0x21, State::pending, CoreDevicePermission::view, 100, "Tablet");
    auto approved = tablet;
    approved.status.state = State::approved;
    const std::pair<const char*, std::function<void(QPushButton&)>> presses[] = {
        {"Return", [](QPushButton& b) { QTest::keyClick(&b, Qt::Key_Return); }},
        {"Space", [](QPushButton& b) { QTest::keyClick(&b, Qt::Key_Space); }},
        {"click", [](QPushButton& b) { QTest::mouseClick(&b, Qt::LeftButton); }}};
    for (const auto& [how, press] : presses) {
        SCOPED_TRACE(how);
        auto flow = newFlow();
        flow->setStage(Stage::addDevice);
        refreshWith(installed(true), readout({tablet}));
        auto view = makeActiveView(flow);
        finishAll(*view);
        OffscreenApplication::drainEvents();
        const auto approve = [&] {
            return view->findChild<QPushButton*>("onboarding.approve.confirm");
        };
        ASSERT_TRUE(approve() && approve()->hasFocus());

        // A poll's refresh starts and has read the service; the host's reads are still on their
        // way.
        start(controller_->refresh());
        answer(service_->inspections, installed(true));
        OffscreenApplication::drainEvents();
        ASSERT_TRUE(controller_->busy());
        ASSERT_TRUE(approve());
        EXPECT_TRUE(approve()->isEnabled()) << "a refresh turns the buttons off";
        press(*approve());
        OffscreenApplication::drainEvents();
        EXPECT_TRUE(service_->dispatches.empty()) << "nothing is sent while the refresh runs";

        answer(service_->administrations, page({}));
        answer(service_->readouts, readout({tablet}));
        OffscreenApplication::drainEvents();
        ASSERT_EQ(service_->dispatches.size(), 1u) << "the press was lost";
        ASSERT_TRUE(service_->calls.back().intent);
        EXPECT_EQ(service_->calls.back().intent->kind, HostAdministrationIntent::Kind::approve);
        EXPECT_EQ(service_->calls.back().intent->subject, keyText(0x21));
        // What the press started runs on the window's executor: each answer is taken there.
        const auto reply = [&](auto& pending, auto value) {
            answer(pending, std::move(value));
            OffscreenApplication::drainEvents();
        };
        reply(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
        reply(service_->inspections, installed());
        reply(service_->administrations, page({}));
        reply(service_->readouts, readout({approved}));
        EXPECT_EQ(flow->approving(), keyText(0x21)) << "the approval hold follows";
        EXPECT_FALSE(controller_->error()) << controller_->error().value_or("");

        clock_.advance(HostOnboardingFlow::kApprovalHold);
        OffscreenApplication::drainEvents();
        EXPECT_EQ(flow->stage(), Stage::done);
        view.reset();
        OffscreenApplication::drainEvents();
        // The next round begins with the device pending again.
        refreshWith(installed(true), readout({}));
    }
}

// Deny from the keyboard opens its confirmation with the keyboard on "Back", never on the button
// that denies; Return there goes back, as Space does, to the approval with "Approve" focused.
TEST_F(OnboardingViewTest, TheDenyConfirmationOffersTheKeyboardItsWayBack) {
    reduceMotion_.set(true);
    auto flow = newFlow();
    flow->setStage(Stage::addDevice);
    const auto tablet = device(0x21, State::pending, CoreDevicePermission::view, 100, "Tablet");
    refreshWith(installed(true), readout({tablet}));
    auto view = makeActiveView(flow);
    finishAll(*view);
    OffscreenApplication::drainEvents();
    const auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        return widget ? widget->objectName().toStdString() : std::string("nothing");
    };
    QPushButton* deny = testing::buttonNamed(*view, "onboarding.approve.deny");
    ASSERT_NE(deny, nullptr);
    deny->setFocus(Qt::TabFocusReason);
    QTest::keyClick(deny, Qt::Key_Space);
    finishAll(*view);
    OffscreenApplication::drainEvents();
    ASSERT_EQ(flow->confirmingDeny(), keyText(0x21));
    EXPECT_EQ(focused(), "onboarding.deny.back");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    finishAll(*view);
    OffscreenApplication::drainEvents();
    EXPECT_FALSE(flow->confirmingDeny()) << "Return on Back goes back";
    EXPECT_TRUE(service_->dispatches.empty()) << "nothing was denied";
    EXPECT_EQ(focused(), "onboarding.approve.confirm");
    view.reset();
    OffscreenApplication::drainEvents();
}

TEST_F(OnboardingViewTest, AFailureOfATaskTheViewStartedShowsInTheToast) {
    accounts_->loadFailure =
        std::make_exception_ptr(HostServiceError::unavailable("The accounts could not be read."));
    auto flow = newFlow();
    auto view = makeView(flow);
    EXPECT_FALSE(findNode(view->node(), "onboarding.error"));
    flow->setStage(Stage::agents); // entering the agents step loads the accounts
    OffscreenApplication::drainEvents();
    ASSERT_EQ(accounts_->loads, 1);
    ASSERT_TRUE(controller_->error()) << "the failure is the controller's error";
    EXPECT_NE(controller_->errorDetails().value_or("").find("The accounts could not be read."),
              std::string::npos)
        << controller_->errorDetails().value_or("none");
    EXPECT_EQ(testing::buttonNamed(*view, "onboarding.error")->accessibleName().toStdString(),
              *controller_->error());
    EXPECT_EQ(announcer_.announced, std::vector<std::string>{*controller_->error()});
    finishAll(*view);
    OffscreenApplication::drainEvents();
}

} // namespace
} // namespace pelko::app
