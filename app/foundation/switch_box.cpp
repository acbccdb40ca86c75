#include "app/foundation/switch_box.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace pelko::app {

namespace {

// The box's corners are barely rounded, as the style's are.
constexpr qreal kCornerRadius = 1.5;
// An edge of a switch that is off shows at this opacity, so it reads quieter than one that is on,
// as the style's own text of a switch that is off does.
constexpr qreal kOffOpacity = 0.5;

} // namespace

SwitchBox::SwitchBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setSizePolicy(QSizePolicy::Maximum, sizePolicy().verticalPolicy());
}

void SwitchBox::setEdge(std::optional<QColor> edge) {
    if (edge_ == edge)
        return;
    edge_ = edge;
    update();
}

void SwitchBox::initStyleOption(QStyleOptionButton* option) const {
    QCheckBox::initStyleOption(option);
    // Still drawn as holding the keyboard, for its ring, but never as reached by Tab.
    option->state &= ~QStyle::State_KeyboardFocusChange;
}

void SwitchBox::paintEvent(QPaintEvent* event) {
    QCheckBox::paintEvent(event);
    if (!edge_)
        return;
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kOffOpacity);
    // A one-point line on the box's outermost pixels, where the style draws its own outline.
    painter.setPen(QPen(*edge_, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
}

} // namespace pelko::app
