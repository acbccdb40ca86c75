/*
 * Builds a style sheet whose border carries the focus ring and sets it on a widget. ringFocus()
 * first stores the rules in a dynamic property, and ringFocusAgain() rebuilds the sheet from them
 * for another ground, so both must keep the same order of the four strings.
 */
#include "app/foundation/focus_ring.h"

#include "app/foundation/secondary_ink.h"

#include <QPalette>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace pelko::app {

namespace {

// What ringFocus keeps on the widget: its rules, the radius last.
constexpr const char* kRinged = "pelkoFocusRing";

} // namespace

QColor focusRingColor(const QColor& ground) {
    return readableShade(kFocusRing, ground, kMarkContrast);
}

QString focusRingStyle(const FocusRingRules& rules, const QColor& ground) {
    // The last three go in through one arg() call, so a percent sign and digit inside `own` are
    // not taken for a later placeholder.
    return QStringLiteral("%1 { border: 2px solid transparent; border-radius: %2px; outline: none; "
                          "%3 } %1:focus { border-color: %4; } %5")
        .arg(rules.type)
        .arg(rules.radius)
        .arg(rules.own, focusRingColor(ground).name(QColor::HexRgb), rules.more);
}

void ringFocus(QWidget& widget, const FocusRingRules& rules, std::optional<QColor> ground) {
    widget.setProperty(
        kRinged, QStringList{rules.type, rules.own, rules.more, QString::number(rules.radius)});
    ringFocusAgain(widget, ground.value_or(widget.palette().color(QPalette::Window)));
}

void ringFocusAgain(QWidget& widget, const QColor& ground) {
    const QStringList kept = widget.property(kRinged).toStringList();
    // A widget without the property yields an empty list and keeps its style sheet.
    if (kept.size() != 4)
        return;
    widget.setStyleSheet(focusRingStyle(
        {.type = kept[0], .own = kept[1], .more = kept[2], .radius = kept[3].toInt()}, ground));
}

} // namespace pelko::app
