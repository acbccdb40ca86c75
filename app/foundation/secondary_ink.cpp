#include "app/foundation/secondary_ink.h"

#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace pelko::app {

namespace {

// The property that keeps the text colour a widget was inked from.
constexpr const char* kInkedFrom = "pelkoSecondaryText";

// How far towards its ground a secondary text goes when the contrast allows it, in hundredths:
// about the weight of a caption beside body text.
constexpr int kQuietestStep = 45;

double luminance(const QColor& color) {
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double fraction) {
    const auto blend = [fraction](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * fraction));
    };
    return QColor(blend(from.red(), to.red()), blend(from.green(), to.green()),
                  blend(from.blue(), to.blue()));
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composited(const QColor& color, const QColor& ground) {
    return mixed(ground, color, color.alphaF());
}

QColor towardsContrast(const QColor& from, const QColor& to, const QColor& ground, double least) {
    const QColor opaqueGround = composited(ground, Qt::black);
    const QColor start = composited(from, opaqueGround);
    const QColor end = composited(to, opaqueGround);
    for (int step = 0; step <= 100; ++step) {
        const QColor shade = mixed(start, end, step / 100.0);
        if (contrastRatio(shade, opaqueGround) >= least)
            return shade;
    }
    return end;
}

QColor readableShade(const QColor& color, const QColor& ground, double least) {
    const QColor opaqueGround = composited(ground, Qt::black);
    // Mixed with black or white a colour keeps its hue; whichever stands further from the ground
    // gets there first.
    const QColor extreme =
        contrastRatio(Qt::black, opaqueGround) >= contrastRatio(Qt::white, opaqueGround)
            ? QColor(Qt::black)
            : QColor(Qt::white);
    return towardsContrast(color, extreme, opaqueGround, least);
}

QColor secondaryInk(const QColor& text, const QColor& ground) {
    // Every secondary label of a redraw asks with the same two colours: the last answer is kept,
    // so the search below runs once per palette rather than once per label.
    thread_local QColor lastText;
    thread_local QColor lastGround;
    thread_local std::optional<QColor> lastInk;
    if (lastInk && lastText == text && lastGround == ground)
        return *lastInk;
    const QColor opaqueGround = composited(ground, Qt::black);
    const QColor ink = composited(text, opaqueGround);
    // From the quietest it may be back towards the text, until it reads.
    const QColor chosen = towardsContrast(mixed(ink, opaqueGround, kQuietestStep / 100.0), ink,
                                          opaqueGround, kSecondaryContrast);
    lastText = text;
    lastGround = ground;
    lastInk = chosen;
    return chosen;
}

void inkSecondary(QWidget& widget, std::optional<QColor> ground) {
    QPalette palette = widget.palette();
    const QVariant kept = widget.property(kInkedFrom);
    const QColor text = kept.isValid() ? kept.value<QColor>() : palette.color(QPalette::WindowText);
    widget.setProperty(kInkedFrom, text);
    palette.setColor(QPalette::WindowText,
                     secondaryInk(text, ground.value_or(palette.color(QPalette::Window))));
    widget.setPalette(palette);
}

bool hasSecondaryInk(const QWidget& widget) {
    return widget.property(kInkedFrom).isValid();
}

void clearSecondaryInk(QWidget& widget) {
    widget.setProperty(kInkedFrom, QVariant());
}

} // namespace pelko::app
