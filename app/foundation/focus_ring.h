#pragma once

// The one mark a control of the design system shows while it holds the keyboard, however the
// keyboard came to it: a 2-point ring in the shade of the focus colour (kFocusRing) that stands out
// from the control's ground as a mark must (kMarkContrast). The ring is the control's style sheet
// border, always there and clear until the control holds the keyboard, so the control keeps its
// size; the style's own focus box, a faint one on most palettes, is left out for it.
//
//   ringFocus(*button, {.type = "QToolButton", .own = "padding: 2px;"});
//   ringFocusAgain(*button, cardGround); // drawn on a card after all
//
// A capsule's ring is its edge and takes the same colour (focusRingColor).

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

namespace pelko::app {

// The ring's colour on `ground`.
QColor focusRingColor(const QColor& ground);

// What a ringed widget's style sheet says besides its ring.
struct FocusRingRules {
    // The Qt class its rules select ("QPushButton").
    QString type;
    // What its main rule says besides the border (padding, colour, background).
    QString own = {};
    // Rules of its own after that one (a hovered or disabled look).
    QString more = {};
    // How much the ring's corners are rounded, in points.
    int radius = 4;
};

// The style sheet of a widget ringed on `ground`.
QString focusRingStyle(const FocusRingRules& rules, const QColor& ground);

// Gives `widget` the ring on `ground` (its palette's window when none is given), keeping its rules
// on it so that a frame drawing a ground of its own behind it can ring it again.
void ringFocus(QWidget& widget, const FocusRingRules& rules,
               std::optional<QColor> ground = std::nullopt);
// Rings a widget that ringFocus gave the ring again, for `ground`; any other is left as it is.
void ringFocusAgain(QWidget& widget, const QColor& ground);

} // namespace pelko::app
