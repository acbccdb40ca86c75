#include "app/foundation/qt_main_executor.h"

#include "core/async/main_executor.h"

namespace pelko::app {

static_assert(std::is_constructible_v<async::MainExecutor, QtMainExecutor>);

namespace detail {

QEvent::Type QtMainEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool QtMainReceiver::event(QEvent* event) {
    if (event->type() == QtMainEvent::eventType()) {
        static_cast<QtMainEvent*>(event)->run();
        return true;
    }
    return QObject::event(event);
}

} // namespace detail

QtMainContext::QtMainContext() : receiver_(std::make_unique<detail::QtMainReceiver>()) {}

QtMainContext::~QtMainContext() {
    // As an io_context ends: the services stop first (dropping the operations they hold), then
    // the queued work is dropped while the services still exist, since what it releases (a
    // coroutine frame with a timer in it) calls back into them; only then are they destroyed.
    // Dropping work can queue more, which the next pass drops.
    shutdown();
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::removePostedEvents(receiver_.get(), detail::QtMainEvent::eventType());
    receiver_.reset();
    destroy();
}

} // namespace pelko::app
