#pragma once

// Following a session controller's feed: a restore, then every update of the feed's stream
// until it ends, fails, is cancelled or a new revision outdates it. Confined to the controller's
// main executor, like the controller.
//
//   co_await CoreSessionFollowing::follow(*controller);   // returns once its pass has ended
//   CoreSessionFollowing::restartFollowing(*controller);  // the running pass stops at its next
//   step

#include "core-client/session_controller/core_session_controller.h"
#include "core/async/task.h"
#include "core/base/uuid.h"

namespace pelko {

struct CoreSessionFollowing {
    using Controller = CoreSessionController;
    using State = CoreSessionController::State;
    using Snapshot = CoreSessionController::Snapshot;

    // Never retries: a connection failure is worded and handed to `connectionFailed`. Never
    // throws.
    static async::Awaitable<void> follow(Controller& c);
    // Outdates the running pass at its next step; the next follow() follows anew.
    static void restartFollowing(Controller& c);
    static void setFollowAvailability(Controller& c, bool available);
    static bool hasFollowTask(const Controller& c) { return c.followTask_.has_value(); }

  private:
    static async::Awaitable<void> followPass(Controller& c, Uuid revision);
};

} // namespace pelko
