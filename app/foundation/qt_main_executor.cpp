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
    // Services (timers among them) go first, while the receiver still takes their completions;
    // dropping the receiver then discards whatever is still queued for it.
    shutdown();
    destroy();
    receiver_.reset();
}

} // namespace pelko::app
