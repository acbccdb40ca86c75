#pragma once

// Where a session controller's view continues: a destination taken from a link or a notice, the
// destination's item found in the shown conversation, and the item the view last showed.
// Confined to the controller's main executor, like the controller.
//
//   CoreSessionContinuation::continueAt(*controller, destination);
//   CoreSessionContinuation::viewedItem(*controller, itemID);   // the view scrolled

#include "core-client/session_controller/core_session_controller.h"
#include "core/conversation/core_continuation_destination.h"

#include <optional>
#include <string>

namespace pelko {

struct CoreSessionContinuation {
    using Controller = CoreSessionController;
    using State = CoreSessionController::State;

    // Throws CoreContinuationError wrongTarget for another conversation (an attention list
    // included) or invalid for a destination without a link, and then changes nothing.
    static void continueAt(Controller& c, const CoreContinuationDestination& destination);
    // Finds the destination's item in the shown conversation: the scroll target once per
    // destination, and the line saying why it cannot scroll there (yet).
    static void resolveContinuation(Controller& c);
    static void viewedItem(Controller& c, const std::optional<std::string>& itemID);
};

} // namespace pelko
