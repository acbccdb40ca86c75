// The motion tokens' timing with and without reduced motion, and the two transitions: a widget
// fading (and sliding) in to its place with no effect left at the end, and a picture of a widget
// fading (and sliding) out and then going; matched geometry moves nothing unless both trees
// show the element. Driven through the animations' own clock.

#include "app/design_system/pelko_design_system.h"
#include "app/design_system/pelko_matched_geometry.h"
#include "app/design_system/pelko_motion.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/testing/offscreen_harness.h"

#include <QAnimationGroup>
#include <QLabel>
#include <QPropertyAnimation>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

// Searches only the direct children of a group. A null transition, or one that is not a group,
// fails the cast and gives null, so callers can use the result both to reach an animation and to
// ask whether it exists. The property name is a QByteArray, so the comparison is by characters and
// not by pointer.
QPropertyAnimation* part(QAbstractAnimation* transition, const char* property) {
    auto* group = qobject_cast<QAnimationGroup*>(transition);
    for (int i = 0; group && i < group->animationCount(); ++i)
        if (auto* animation = qobject_cast<QPropertyAnimation*>(group->animationAt(i));
            animation && animation->propertyName() == property)
            return animation;
    return nullptr;
}

TEST(Motion, EachTokenHasItsTimingWithAndWithoutReducedMotion) {
    // Reduced motion shortens a step change from 240 to 150 ms but takes a state change down to 0.
    // The curve stays the same in both rows of a token.
    const struct {
        MotionToken token;
        bool reduce;
        int milliseconds;
        QEasingCurve curve;
    } cases[] = {
        {MotionToken::stepChange, false, 240, Motion::easeOut()},
        {MotionToken::stepChange, true, 150, Motion::easeOut()},
        {MotionToken::stateChange, false, 180, QEasingCurve(QEasingCurve::Linear)},
        {MotionToken::stateChange, true, 0, QEasingCurve(QEasingCurve::Linear)},
    };
    for (const auto& c : cases) {
        const MotionTiming timing = Motion::animation(c.token, c.reduce);
        // The loop sets no trace, so the token's number and the flag are printed to tell which row
        // failed.
        EXPECT_EQ(timing.milliseconds, c.milliseconds) << static_cast<int>(c.token) << c.reduce;
        EXPECT_EQ(timing.delayMilliseconds, 0);
        EXPECT_EQ(timing.curve, c.curve);
    }
    EXPECT_EQ(Motion::toastOffset(false), 8);
    EXPECT_EQ(Motion::toastOffset(true), 0);
    // Ease-out: from 0 to 1, ahead of a steady pace all the way.
    const QEasingCurve curve = Motion::easeOut();
    EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
    // The ends are left out because the curve meets the straight line at 0 and 1, where a strict
    // comparison would fail.
    for (double t : {0.1, 0.25, 0.5, 0.75, 0.9})
        EXPECT_GT(curve.valueForProgress(t), t) << t;
}

TEST(Transitions, InFadesAndSlidesToThePlaceAndOutLeavesAPictureThatGoes) {
    QWidget host;
    // The host counts as visible without a window on the screen. Visibility matters here, since a
    // hidden widget gets no transition out, as the end of this test checks.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.resize(400, 300);
    auto* widget = new QLabel(QStringLiteral("Toast"), &host);
    widget->setObjectName("toast");
    widget->setGeometry(100, 20, 200, 40);
    host.show();
    const MotionTiming timing = Motion::animation(MotionToken::stepChange, false);
    // Offset 8 fades and slides, offset 0 only fades. Both rounds use the same widget, so the
    // second also depends on the first having put it back in its place.
    for (int offset : {8, 0}) {
        SCOPED_TRACE(offset);
        // QPointer becomes null when its object is deleted, which is how the checks below see that
        // a finished transition is gone.
        QPointer<QAbstractAnimation> in = transitionIn(*widget, timing, offset);
        ASSERT_TRUE(in);
        // For offset 8 the start is y = 20 - 8 = 12; for offset 0 it is the final 20.
        EXPECT_EQ(widget->pos(), QPoint(100, 20 - offset)) << "it starts above its place";
        EXPECT_NE(widget->graphicsEffect(), nullptr);
        EXPECT_EQ(part(in, "pos") != nullptr, offset != 0);
        // Moves the animation's clock by hand, so nothing waits for real time. Half way leaves it
        // running, which gives the next transition something to interrupt.
        in->setCurrentTime(in->totalDuration() / 2);
        EXPECT_EQ(in->state(), QAbstractAnimation::Running);
        // A second transition in takes the first to its end before it starts.
        QPointer<QAbstractAnimation> again = transitionIn(*widget, timing, offset);
        // The first animation may already be deleted or merely stopped at this point; both are
        // accepted. After the events are drained it has to be gone.
        EXPECT_TRUE(!in || in->state() == QAbstractAnimation::Stopped);
        again->setCurrentTime(again->totalDuration());
        testing::OffscreenApplication::drainEvents();
        EXPECT_FALSE(in);
        EXPECT_FALSE(again);
        EXPECT_EQ(widget->pos(), QPoint(100, 20));
        EXPECT_EQ(widget->graphicsEffect(), nullptr) << "a settled widget paints without effect";

        QPointer<QAbstractAnimation> out = transitionOut(*widget, timing, offset);
        ASSERT_TRUE(out);
        // The picture is a separate label in the host, found by the widget's object name with
        // ".leaving" added.
        QPointer<QLabel> picture = host.findChild<QLabel*>("toast.leaving");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->geometry(), widget->geometry());
        // Clicks go through the fading picture to whatever lies under it.
        EXPECT_TRUE(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The slide out ends where the slide in began, at y = 12 for offset 8. A missing slide is
        // accepted only for offset 0.
        if (auto* slide = part(out, "pos")) {
            EXPECT_EQ(slide->endValue().toPoint(), QPoint(100, 20 - offset));
        } else {
            EXPECT_EQ(offset, 0);
        }
        out->setCurrentTime(out->totalDuration());
        testing::OffscreenApplication::drainEvents();
        EXPECT_FALSE(picture);
        EXPECT_FALSE(out);
    }
    // Nothing to move: no duration, a hidden widget.
    EXPECT_FALSE(transitionIn(*widget, Motion::animation(MotionToken::stateChange, true)));
    // Hidden only after the check for no duration, so each of the two refusals is tested by its
    // own cause.
    widget->hide();
    EXPECT_FALSE(transitionOut(*widget, timing));
}

TEST(MatchedGeometry, NothingMovesUnlessBothTreesShowTheElement) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    const auto stepWith = [](std::string id, bool art) {
        StepValues values{.title = "Title",
                          .message = std::nullopt,
                          .progress = std::nullopt,
                          .artwork = std::nullopt,
                          .content = literal(id + ".content", NodeRole::Text, ""),
                          .actions = {}};
        if (art)
            values.artwork = literal(id + ".art", NodeRole::Symbol, "");
        // The id is moved from only here, because the lines above still read it to build the child
        // ids.
        return step(std::move(id), std::move(values));
    };
    // The pair of true and true is left out, as there both trees show the element and a move is
    // possible.
    const struct {
        bool before;
        bool after;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after));
        QWidget container;
        // The name is needed below: the moving picture is looked for as "container.art.moving".
        container.setObjectName("container");
        container.setAttribute(Qt::WA_DontShowOnScreen);
        auto* view = new NodeView(renderer, &container);
        view->resize(400, 300);
        view->setNode(stepWith("old", c.before));
        container.resize(400, 300);
        container.show();
        testing::OffscreenApplication::drainEvents();
        MatchedGeometry art(container, kStepArtworkGeometry);
        EXPECT_EQ(art.find(*view) != nullptr, c.before);

        // Has to come before the new node is set, while the old tree is still in the view. The
        // result tells whether there was art to take.
        EXPECT_EQ(art.take(*view), c.before);
        view->setNode(stepWith("new", c.after));
        // The timing has a real duration of 240 ms, so the refusal comes from the missing art and
        // not from reduced motion.
        EXPECT_FALSE(art.moveInto(*view, Motion::animation(MotionToken::stepChange, false)));
        EXPECT_EQ(art.running(), nullptr);
        EXPECT_EQ(container.findChild<QLabel*>("container.art.moving"), nullptr);
        // With no move to wait for, art that is only in the new tree has to be visible at once and
        // without an effect left on it.
        if (c.after) {
            QWidget* shown = container.findChild<QWidget*>("new.art");
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->isVisible());
            EXPECT_EQ(shown->graphicsEffect(), nullptr);
        }
    }
}

} // namespace
} // namespace pelko::app
