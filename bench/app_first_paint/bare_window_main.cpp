// The yardstick of the start-up benchmark: a Qt program that opens one empty window of the setup
// application's size and reports its first paint the same way.

#include "app/foundation/first_paint_report.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(760, 820);
    pelko::app::reportFirstPaint(window);
    window.show();
    return QApplication::exec();
}
