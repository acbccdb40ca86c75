#pragma once

// For the start-up benchmark: when PELKO_FIRST_PAINT_FD names an open file descriptor, the
// window's first paint writes one byte to it and ends the application's event loop, so a parent
// process times the start to the first painted window. Without the variable nothing happens.
//
//   window->show();
//   reportFirstPaint(*window);
//   application.exec();

class QWidget;

namespace pelko::app {

void reportFirstPaint(QWidget& window);

} // namespace pelko::app
