#include "app/foundation/link_button.h"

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
    // The ring's border is always there, clear until it has the keyboard, so the link keeps its
    // size; the style's own focus box, which it draws only after Tab, is left out for the ring.
    setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid "
                       "transparent; border-radius: 4px; padding: 2px 4px; outline: none; } "
                       "QPushButton:focus { border-color: %2; } QPushButton:disabled { color: "
                       "%3; }")
            .arg(readableShade(words_, ground, kTextContrast).name(QColor::HexRgb),
                 readableShade(kFocusRing, ground, kMarkContrast).name(QColor::HexRgb),
                 palette().color(QPalette::Disabled, QPalette::ButtonText).name(QColor::HexRgb)));
}

} // namespace pelko::app
