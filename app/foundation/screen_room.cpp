/*
 * Measures the free screen area left for a window's content and caps wanted sizes to it.
 */
#include "app/foundation/screen_room.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace pelko::app {

QSize screenRoom(const QWidget& widget) {
    const QWidget* window = widget.window();
    if (window->parentWidget() != nullptr)
        window = window->parentWidget()->window();
    QScreen* screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // A free area of 1280x800 leaves 1264x752; a tiny one is held at 1x1, never negative.
    return (screen->availableGeometry().size() - kWindowFrame).expandedTo(QSize(1, 1));
}

QSize withinScreen(const QWidget& widget, QSize wanted) {
    return wanted.boundedTo(screenRoom(widget));
}

} // namespace pelko::app
