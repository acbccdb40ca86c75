#pragma once

// The colour of secondary text (captions, hints, muted lines, the secondary tone), taken from the
// palette's own text and ground so that it reads on any palette, light or dark. Not the
// palette's PlaceholderText: a desktop theme may leave that at Qt's half-transparent black, which
// all but vanishes on a dark window (a KDE dark colour scheme does).
//
// secondaryInk(text, ground) gives the colour; inkSecondary(label) draws a label's text in it on
// the label's own window colour, and inkSecondary(label, cardGround) inks it again for a label
// drawn on a card's ground. The same search gives a coloured word or mark the shade of its hue
// that reads on its ground (readableShade) and a control the edge that stands out from it
// (towardsContrast). kFocusRing is the colour a control holding the keyboard is ringed in.

#include <QColor>
#include <optional>

class QWidget;

namespace pelko::app {

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// `color` as it shows over the opaque `ground`: its transparency blended in.
QColor composited(const QColor& color, const QColor& ground);

// The least contrast text keeps with its ground: what WCAG asks of body text. Secondary text
// keeps it too.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kSecondaryContrast = kTextContrast;
// The least contrast a mark (an icon, a check, the edge of a control) keeps with its ground: what
// WCAG asks of the graphics a person needs to see.
inline constexpr double kMarkContrast = 3.0;

// The colour of the ring round a control that holds the keyboard, apart from every capsule's
// ground and from the window's.
inline constexpr QColor kFocusRing{0x1a, 0x6f, 0xe0};

// `from` moved towards `to` no further than it takes to read at `least` on `ground`: `from` when
// it reads already, `to` when nothing on the way does.
QColor towardsContrast(const QColor& from, const QColor& to, const QColor& ground, double least);

// `color` made darker on a light ground or lighter on a dark one, keeping its hue, until it reads
// at `least` on `ground`; a colour that reads already is left as it is.
QColor readableShade(const QColor& color, const QColor& ground, double least);

// `text` moved part of the way towards `ground`, so it reads quieter than the text beside it, but
// no further than keeps kSecondaryContrast with the ground; a text that has less than that
// already is left as it is.
QColor secondaryInk(const QColor& text, const QColor& ground);

// Draws the widget's text (its palette's WindowText) in secondaryInk on `ground`, or on its
// palette's Window when none is given. The text colour it started from is kept on the widget, so
// a frame that draws a ground of its own behind the widget can ink it again for that ground;
// clearSecondaryInk forgets it, for a widget whose text takes another colour after all.
void inkSecondary(QWidget& widget, std::optional<QColor> ground = std::nullopt);
bool hasSecondaryInk(const QWidget& widget);
void clearSecondaryInk(QWidget& widget);

} // namespace pelko::app
