#include "core-client/session_controller/core_session_controller.h"

namespace pelko {

using async::Awaitable;

// The texts of sends awaiting confirmation are read by the send path, which keeps them.
Awaitable<void> CoreSessionController::refreshUnconfirmedTexts() {
    co_return;
}

} // namespace pelko
