#include "core-client/session_controller/core_session_controller.h"

namespace pelko {

using async::Awaitable;

// The decisions on view are paged by the decision path, which keeps them.
Awaitable<void> CoreSessionController::reloadDecisions() {
    co_return;
}

} // namespace pelko
