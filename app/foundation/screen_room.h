#pragma once

// How much of the screen a window may take. A window opens at the size its design asks for
// where the screen has room for it, and otherwise at the room there is, its content scrolling
// inside: a window taller than the screen hides what lies below the edge (a step's only button)
// until the owner thinks of maximising it. The least sizes a view asks for are held within the
// room the same way, or the window manager would open it past the edge anyway.
//
//   window->resize(withinScreen(*window, {760, 820}));
//   view->setMinimumSize(withinScreen(*view, {900, 600}));

#include <QSize>

class QWidget;

namespace pelko::app {

// What a desktop's window frame takes around a window's content: its title bar above, a border
// around.
inline constexpr QSize kWindowFrame{16, 48};

// The room for a window's content on the screen `widget` is on (the screen of its window's
// parent for a dialog, the primary screen before it is shown), less the window's frame.
QSize screenRoom(const QWidget& widget);
// `wanted`, no wider and no taller than the room of `widget`'s screen.
QSize withinScreen(const QWidget& widget, QSize wanted);

} // namespace pelko::app
