#include "core-client/session_controller/core_session_controller.h"

namespace pelko {

using async::Awaitable;

// The texts of sends awaiting confirmation are read by the send path, which keeps them.
Awaitable<void> CoreSessionController::refreshUnconfirmedTexts() {
    co_return;
}

// The composer's commands and queue are read by the composer, which keeps them.
Awaitable<void> CoreSessionController::refreshSlashCommands() {
    co_return;
}

// Responses are measured by the send path, which arms the measurement.
void CoreSessionController::reportResponse(const CoreConversationUpdate&) {}

} // namespace pelko
