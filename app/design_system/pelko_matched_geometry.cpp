#include "app/design_system/pelko_matched_geometry.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QWidget>
#include <utility>

namespace pelko::app {

namespace {

constexpr char kProperty[] = "pelkoMatchedGeometry";

// Lays out `tree` now rather than on the next pass of the event loop, parents before children, so
// a widget just put in has its final place.
void layOut(QWidget& tree) {
    if (QLayout* layout = tree.layout())
        layout->activate();
    for (QWidget* child : tree.findChildren<QWidget*>())
        if (QLayout* layout = child->layout())
            layout->activate();
}

} // namespace

MatchedGeometry::MatchedGeometry(QWidget& container, std::string_view id)
    : container_(container), id_(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()))) {}

QWidget* MatchedGeometry::find(QWidget& tree) const {
    for (QWidget* widget : tree.findChildren<QWidget*>())
        if (widget->property(kProperty).toString() == id_ && widget->isVisible())
            return widget;
    return nullptr;
}

bool MatchedGeometry::take(QWidget& tree) {
    finish();
    taken_ = QPixmap();
    QWidget* element = find(tree);
    if (element == nullptr || element->size().isEmpty())
        return false;
    taken_ = element->grab();
    takenRect_ = QRect(element->mapTo(&container_, QPoint(0, 0)), element->size());
    // Fully transparent paints nothing; the tree holding it is about to be replaced.
    auto* effect = new QGraphicsOpacityEffect(element);
    effect->setOpacity(0.0);
    element->setGraphicsEffect(effect);
    return true;
}

void MatchedGeometry::hide(QWidget& element) {
    // Hidden but keeping its room, so the tree around it does not shift when it shows.
    QSizePolicy policy = element.sizePolicy();
    retained_ = policy.retainSizeWhenHidden();
    policy.setRetainSizeWhenHidden(true);
    element.setSizePolicy(policy);
    element.hide();
    hidden_ = &element;
}

QPointer<QAbstractAnimation> MatchedGeometry::moveInto(QWidget& tree, const MotionTiming& timing) {
    const QPixmap picture = std::exchange(taken_, QPixmap());
    QWidget* element = find(tree);
    if (picture.isNull() || element == nullptr || timing.milliseconds <= 0)
        return nullptr;
    layOut(tree);
    const QRect target(element->mapTo(&container_, QPoint(0, 0)), element->size());

    picture_ = floatingPicture(
        container_, picture,
        container_.objectName() + QLatin1Char('.') + id_ + QStringLiteral(".moving"), takenRect_);
    picture_->setScaledContents(true);
    hide(*element);

    auto* animation = new QPropertyAnimation(picture_, "geometry", picture_);
    animation->setDuration(timing.milliseconds);
    animation->setEasingCurve(timing.curve);
    animation->setStartValue(takenRect_);
    animation->setEndValue(target);
    QObject::connect(animation, &QAbstractAnimation::finished, &container_, [this] { arrived(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    move_ = animation;
    return animation;
}

void MatchedGeometry::follow(QWidget& tree) {
    auto* animation = qobject_cast<QPropertyAnimation*>(move_.data());
    if (animation == nullptr || animation->state() == QAbstractAnimation::Stopped)
        return;
    QWidget* element = find(tree);
    if (element == nullptr || element == hidden_)
        return;
    hide(*element);
    layOut(tree);
    animation->setEndValue(QRect(element->mapTo(&container_, QPoint(0, 0)), element->size()));
}

void MatchedGeometry::arrived() {
    // Only an element still in the container shows: one of a replaced tree is parentless and
    // would become a window of its own.
    if (hidden_ && container_.isAncestorOf(hidden_)) {
        hidden_->show();
        QSizePolicy policy = hidden_->sizePolicy();
        policy.setRetainSizeWhenHidden(retained_);
        hidden_->setSizePolicy(policy);
    }
    hidden_ = nullptr;
    if (QLabel* picture = picture_.data()) {
        // Out of the container at once; its animation is still finishing.
        picture->hide();
        picture->setParent(nullptr);
        picture->deleteLater();
    }
    picture_ = nullptr;
}

void MatchedGeometry::finish() {
    if (move_ && move_->state() != QAbstractAnimation::Stopped)
        move_->setCurrentTime(move_->totalDuration());
}

} // namespace pelko::app
