#include "app/foundation/link_button.h"

#include "app/foundation/focus_ring.h"
#include "app/foundation/secondary_ink.h"

#include <QPalette>

namespace pelko::app {

LinkButton::LinkButton(const QString& text)
    : QPushButton(text), words_(palette().color(QPalette::Active, QPalette::ButtonText)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    // Its words' width in a stack or a row: a button's room to grow would stretch it across.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    inkFor(palette().color(QPalette::Window));
}

void LinkButton::inkFor(const QColor& ground) {
    // Its words and ring are for the ground, and so is the ring of any control (focus_ring.h).
    setStyleSheet(focusRingStyle(
        {.type = QStringLiteral("QPushButton"),
         .own = QStringLiteral("background: transparent; color: %1; padding: 2px 4px;")
                    .arg(readableShade(words_, ground, kTextContrast).name(QColor::HexRgb)),
         .more = QStringLiteral("QPushButton:disabled { color: %1; }")
                     .arg(palette()
                              .color(QPalette::Disabled, QPalette::ButtonText)
                              .name(QColor::HexRgb))},
        ground));
}

} // namespace pelko::app
