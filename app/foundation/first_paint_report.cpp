/*
 * Installs an event filter that waits for the window's first paint event, then writes a byte to
 * the given descriptor, closes it and quits from a queued call.
 */
#include "app/foundation/first_paint_report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace pelko::app {

namespace {

class FirstPaintReporter final : public QObject {
  public:
    FirstPaintReporter(QWidget& window, int fd) : QObject(&window), fd_(fd) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            // Set before the queued call runs, so a second paint in between does not queue another
            // write to a descriptor already closed.
            reported_ = true;
            // Queued, so the byte goes out once this paint has been drawn.
            QTimer::singleShot(0, this, [fd = fd_] {
                const char byte = 'p';
                (void)!::write(fd, &byte, 1);
                ::close(fd);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    int fd_;
    bool reported_ = false;
};

} // namespace

void reportFirstPaint(QWidget& window) {
    const char* value = std::getenv("PELKO_FIRST_PAINT_FD");
    if (value == nullptr)
        return;
    const std::string_view text(value);
    int fd = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    // The whole text must be a number from 0 up: "7" passes, while "7x", "-1" and an empty value
    // install nothing.
    if (error != std::errc() || end != text.data() + text.size() || fd < 0)
        return;
    window.installEventFilter(new FirstPaintReporter(window, fd));
}

} // namespace pelko::app
