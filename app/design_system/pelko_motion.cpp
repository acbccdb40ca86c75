/*
 * Builds the fades and slides of widgets from Qt property animations. Motion turns a token into a
 * duration and curve, and a duration of zero makes both transitions return null without animating.
 * transitionIn animates the real widget through an opacity effect, while transitionOut animates a
 * label holding a grabbed picture, so the widget itself is left alone. Each runs its animations in
 * a parallel group that cleans up when it finishes and then deletes itself, which is why callers
 * get a QPointer.
 */
#include "app/design_system/pelko_motion.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

namespace pelko::app {

namespace {

// Object name given to the group of an entering widget, so that the next transitionIn can find it
// among the widget's direct children.
constexpr char kEntering[] = "pelkoTransitionIn";

QPropertyAnimation* propertyAnimation(QObject& target, const char* property, const QVariant& from,
                                      const QVariant& to, const MotionTiming& timing) {
    // The target owns the animation only until addAnimation hands it to the group.
    auto* animation = new QPropertyAnimation(&target, property);
    animation->setDuration(timing.milliseconds);
    animation->setEasingCurve(timing.curve);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace

QLabel* floatingPicture(QWidget& parent, const QPixmap& picture, const QString& name,
                        const QRect& geometry) {
    auto* label = new QLabel(&parent);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setPixmap(picture);
    label->setGeometry(geometry);
    label->show();
    label->raise();
    return label;
}

QEasingCurve Motion::easeOut() {
    // The usual ease-out: a cubic Bézier from (0, 0) through (0, 0) and (0.58, 1) to (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

MotionTiming Motion::animation(MotionToken token, bool reduceMotion) {
    switch (token) {
    case MotionToken::stateChange:
        return {.milliseconds = reduceMotion ? 0 : 180,
                .delayMilliseconds = 0,
                .curve = QEasingCurve(QEasingCurve::Linear)};
    case MotionToken::stepChange:
        return {
            .milliseconds = reduceMotion ? 150 : 240, .delayMilliseconds = 0, .curve = easeOut()};
    }
    return {};
}

QPointer<QAbstractAnimation> transitionIn(QWidget& widget, const MotionTiming& timing, int offset) {
    // Jumping to the end emits finished at once, so the old effect is removed and the widget is
    // back in its place before that place is read below. Stopped groups are skipped because their
    // deletion is deferred and they may still be children.
    for (auto* running : widget.findChildren<QAbstractAnimation*>(QString::fromLatin1(kEntering),
                                                                  Qt::FindDirectChildrenOnly))
        if (running->state() != QAbstractAnimation::Stopped)
            running->setCurrentTime(running->totalDuration());
    if (timing.milliseconds <= 0)
        return nullptr;

    auto* effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(0.0);
    widget.setGraphicsEffect(effect);
    auto* group = new QParallelAnimationGroup(&widget);
    group->setObjectName(QString::fromLatin1(kEntering));
    group->addAnimation(propertyAnimation(*effect, "opacity", 0.0, 1.0, timing));
    if (offset != 0) {
        const QPoint place = widget.pos();
        // With an offset of 8 and a place at y = 100, the widget starts at 92 and slides down to
        // 100.
        widget.move(place - QPoint(0, offset));
        group->addAnimation(
            propertyAnimation(widget, "pos", place - QPoint(0, offset), place, timing));
    }
    // The effect goes with the animation, so a settled widget paints without it.
    QObject::connect(group, &QAbstractAnimation::finished, &widget,
                     [target = QPointer<QWidget>(&widget), effect = QPointer(effect)] {
                         // Another effect may have been set on the widget meanwhile; only the one
                         // made here is removed.
                         if (target && effect && target->graphicsEffect() == effect)
                             target->setGraphicsEffect(nullptr);
                     });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    return group;
}

QPointer<QAbstractAnimation> transitionOut(QWidget& widget, const MotionTiming& timing,
                                           int offset) {
    QWidget* parent = widget.parentWidget();
    if (timing.milliseconds <= 0 || parent == nullptr || !widget.isVisible() ||
        widget.size().isEmpty())
        return nullptr;
    QLabel* picture =
        floatingPicture(*parent, widget.grab(), widget.objectName() + QStringLiteral(".leaving"),
                        widget.geometry());

    auto* effect = new QGraphicsOpacityEffect(picture);
    picture->setGraphicsEffect(effect);
    // Owned by the picture, so destroying the parent widget early takes picture and animation with
    // it.
    auto* group = new QParallelAnimationGroup(picture);
    group->addAnimation(propertyAnimation(*effect, "opacity", 1.0, 0.0, timing));
    if (offset != 0)
        group->addAnimation(propertyAnimation(*picture, "pos", picture->pos(),
                                              picture->pos() - QPoint(0, offset), timing));
    QObject::connect(group, &QAbstractAnimation::finished, picture, [picture] {
        picture->hide();
        // Deletion waits for the event loop because the picture owns the group that is still
        // emitting finished.
        picture->deleteLater();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    return group;
}

} // namespace pelko::app
