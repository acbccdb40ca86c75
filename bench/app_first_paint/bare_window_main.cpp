// The yardsticks of the start-up benchmark: a Qt program that opens one window of the setup
// application's size and reports its first paint the same way, empty, or with one line of text
// drawn in a QLabel when started with the argument "text" (the least a first screen shows).

#include "app/foundation/first_paint_report.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <string_view>

int main(int argc, char** argv) {
    const bool text = argc > 1 && std::string_view(argv[1]) == "text";
    QApplication application(argc, argv);
    QWidget window;
    window.resize(760, 820);
    if (text) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Set up this computer as a host")));
    }
    pelko::app::reportFirstPaint(window);
    window.show();
    return QApplication::exec();
}
