/*
 * Turns a symbol name into a QIcon through one constant table, whose entries pair the name with
 * theme icon names and a drawing. symbolIcon tries the theme names in order and paints the drawing
 * when none is there; fallbackSymbolIcon goes straight to the painting. A name outside the table
 * ends as a dot in both. Painted icons are pixmaps inked from the application palette at that
 * moment, so one made before a palette change keeps its old colour until it is asked for again.
 */
#include "app/foundation/symbol_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <array>

namespace pelko::app {

namespace {

// The shapes draw() can paint. No table entry uses `dot`: it is kept for unknown symbols.
enum class Drawing {
    warning,
    menu,
    plus,
    person,
    copy,
    check,
    tick,
    pause,
    pauseCircle,
    networkSlash,
    cross,
    refresh,
    link,
    info,
    dot
};

struct SymbolEntry {
    std::string_view symbol;
    // Tried from left to right, so the preferred name comes first; empty when the theme is not to
    // be asked.
    std::string_view themeNames; // space separated
    Drawing drawing;
};

constexpr std::array kSymbols{
    SymbolEntry{"exclamationmark.triangle", "dialog-warning", Drawing::warning},
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning", Drawing::warning},
    SymbolEntry{"ellipsis.circle", "view-more-symbolic open-menu-symbolic open-menu",
                Drawing::menu},
    SymbolEntry{"plus", "list-add", Drawing::plus},
    SymbolEntry{"person.crop.circle.badge.checkmark", "avatar-default system-users",
                Drawing::person},
    SymbolEntry{"doc.on.doc", "edit-copy", Drawing::copy},
    SymbolEntry{"checkmark.circle", "emblem-ok-symbolic dialog-ok", Drawing::check},
    SymbolEntry{"checkmark.circle.fill", "emblem-ok-symbolic dialog-ok", Drawing::check},
    // Our own drawings alone: the status of the host reads the same on every desktop.
    SymbolEntry{"checkmark", "", Drawing::tick},
    SymbolEntry{"pause", "", Drawing::pause},
    SymbolEntry{"pause.circle", "", Drawing::pauseCircle},
    SymbolEntry{"network.slash", "", Drawing::networkSlash},
    SymbolEntry{"xmark.circle", "dialog-error window-close", Drawing::cross},
    SymbolEntry{"arrow.clockwise", "view-refresh", Drawing::refresh},
    SymbolEntry{"link", "insert-link", Drawing::link},
    SymbolEntry{"info.circle", "dialog-information", Drawing::info},
};

// Exact match only. The pointer leads into the constant table, so it stays valid and is not to be
// freed.
const SymbolEntry* entryOf(std::string_view symbol) {
    for (const SymbolEntry& entry : kSymbols)
        if (entry.symbol == symbol)
            return &entry;
    return nullptr;
}

// Two upright bars `gap` either side of the middle, `half` above and below it (of the size `s`).
void pauseBars(QPainter& painter, qreal s, qreal gap, qreal half) {
    // At size 50, a gap of 0.16 and a half of 0.3 put the bars at x 17 and 33, from y 10 to 40.
    for (const qreal x : {0.5 - gap, 0.5 + gap})
        painter.drawLine(QPointF(s * x, s * (0.5 - half)), QPointF(s * x, s * (0.5 + half)));
}

// Coordinates are fractions of the side, with y growing downwards, so one set of numbers serves
// every size.
QPixmap draw(Drawing drawing, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A quiet grey on the theme's ground: a dark one on a light window, a light one on a dark
    // window, where the dark grey all but vanished.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const QColor ink = dark ? QColor(0xc4, 0xc4, 0xca) : QColor(0x55, 0x55, 0x5c);
    // The stroke is a tenth of the side: 1.6 pixels at 16, 4.8 at 48. The round cap makes
    // drawPoint leave a round dot as wide as the stroke, which several drawings rely on.
    QPen pen(ink, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Inset by a tenth, so the half of the stroke that falls outside the outline (a twentieth) is
    // not clipped.
    const QRectF box(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
    switch (drawing) {
    case Drawing::warning: {
        QPainterPath path;
        path.moveTo(s * 0.5, s * 0.1);
        path.lineTo(s * 0.92, s * 0.88);
        path.lineTo(s * 0.08, s * 0.88);
        path.closeSubpath();
        painter.drawPath(path);
        painter.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.62));
        painter.drawPoint(QPointF(s * 0.5, s * 0.76));
        break;
    }
    case Drawing::menu:
        painter.drawEllipse(box);
        for (qreal x : {0.3, 0.5, 0.7})
            painter.drawPoint(QPointF(s * x, s * 0.5));
        break;
    case Drawing::plus:
        painter.drawLine(QPointF(s * 0.5, s * 0.15), QPointF(s * 0.5, s * 0.85));
        painter.drawLine(QPointF(s * 0.15, s * 0.5), QPointF(s * 0.85, s * 0.5));
        break;
    case Drawing::person:
        painter.drawEllipse(box);
        painter.drawEllipse(QRectF(s * 0.38, s * 0.25, s * 0.24, s * 0.24));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the upper half of the ellipse.
        painter.drawArc(QRectF(s * 0.28, s * 0.55, s * 0.44, s * 0.4), 0, 180 * 16);
        break;
    case Drawing::copy:
        painter.drawRect(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5));
        painter.drawRect(QRectF(s * 0.35, s * 0.35, s * 0.5, s * 0.5));
        break;
    case Drawing::check:
        painter.drawEllipse(box);
        painter.drawPolyline(QPolygonF(
            {QPointF(s * 0.3, s * 0.5), QPointF(s * 0.45, s * 0.65), QPointF(s * 0.7, s * 0.35)}));
        break;
    case Drawing::tick:
        painter.drawPolyline(QPolygonF({QPointF(s * 0.18, s * 0.52), QPointF(s * 0.4, s * 0.75),
                                        QPointF(s * 0.84, s * 0.26)}));
        break;
    case Drawing::pause:
        pauseBars(painter, s, 0.16, 0.3);
        break;
    case Drawing::pauseCircle:
        painter.drawEllipse(box);
        pauseBars(painter, s, 0.09, 0.16);
        break;
    case Drawing::networkSlash:
        // Three linked points, struck through.
        painter.drawLine(QPointF(s * 0.25, s * 0.7), QPointF(s * 0.5, s * 0.25));
        painter.drawLine(QPointF(s * 0.5, s * 0.25), QPointF(s * 0.75, s * 0.7));
        painter.drawLine(QPointF(s * 0.25, s * 0.7), QPointF(s * 0.75, s * 0.7));
        // Filled only now and drawn over the lines, so the points cover the line ends; the strike
        // goes on last, above them all.
        painter.setBrush(pen.color());
        for (const QPointF& point :
             {QPointF(s * 0.25, s * 0.7), QPointF(s * 0.5, s * 0.25), QPointF(s * 0.75, s * 0.7)})
            painter.drawEllipse(point, s * 0.08, s * 0.08);
        painter.drawLine(QPointF(s * 0.12, s * 0.12), QPointF(s * 0.88, s * 0.88));
        break;
    case Drawing::cross:
        painter.drawEllipse(box);
        painter.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
        painter.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
        break;
    case Drawing::refresh:
        // From 60 degrees, 300 anticlockwise to three o'clock: the gap is at the upper right, and
        // the short line below marks the arc's start, near x 0.7.
        painter.drawArc(box, 60 * 16, 300 * 16);
        painter.drawLine(QPointF(s * 0.7, s * 0.12), QPointF(s * 0.72, s * 0.3));
        break;
    case Drawing::link:
        // The two links overlap from 0.45 to 0.55 of the width; a radius of half their height
        // rounds their ends fully.
        painter.drawRoundedRect(QRectF(s * 0.1, s * 0.35, s * 0.45, s * 0.3), s * 0.15, s * 0.15);
        painter.drawRoundedRect(QRectF(s * 0.45, s * 0.35, s * 0.45, s * 0.3), s * 0.15, s * 0.15);
        break;
    case Drawing::info:
        painter.drawEllipse(box);
        painter.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.72));
        painter.drawPoint(QPointF(s * 0.5, s * 0.3));
        break;
    case Drawing::dot:
        painter.setBrush(pen.color());
        painter.drawEllipse(QRectF(s * 0.35, s * 0.35, s * 0.3, s * 0.3));
        break;
    }
    return pixmap;
}

// Each size is painted afresh rather than scaled from another, so the strokes stay in proportion;
// QIcon picks the pixmap that suits the size asked for.
QIcon iconOf(Drawing drawing) {
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(draw(drawing, size));
    return icon;
}

} // namespace

bool isKnownSymbol(std::string_view symbol) {
    return entryOf(symbol) != nullptr;
}

QIcon fallbackSymbolIcon(std::string_view symbol) {
    const SymbolEntry* entry = entryOf(symbol);
    return iconOf(entry ? entry->drawing : Drawing::dot);
}

QIcon symbolIcon(std::string_view symbol) {
    const SymbolEntry* entry = entryOf(symbol);
    if (entry == nullptr)
        return iconOf(Drawing::dot);
    // Skipping empty parts turns an empty themeNames into an empty list, so the loop below does
    // nothing and the symbol is drawn here on every desktop.
    const QStringList names = QString::fromUtf8(entry->themeNames.data(),
                                                static_cast<qsizetype>(entry->themeNames.size()))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Asked first because fromTheme gives a null icon for a name the theme lacks, and that would
    // show nothing.
    for (const QString& name : names)
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    return iconOf(entry->drawing);
}

} // namespace pelko::app
