#pragma once

// What a client asks for its connections. The local connector opens the host service's Unix
// socket; the best-path connector of reachability races the direct and relay paths.

#include "core-client/enrollment/enrollment_invitation.h"
#include "core-client/frame_connection/core_frame_connection.h"
#include "core/async/clock.h"

#include <memory>
#include <optional>

namespace pelko {

class CoreFrameConnector {
  public:
    virtual ~CoreFrameConnector() = default;

    // A connector that may only read its device status.
    virtual bool statusOnly() const { return false; }
    virtual std::optional<CoreEnrollmentInvitation> invitation() const { return std::nullopt; }
    // Waits on the boot clock, which keeps counting while the computer sleeps; Cancelled when
    // the caller is cancelled.
    virtual async::Awaitable<void> sleep(async::Clock::Duration duration) {
        return async::BootClock::shared().sleep(duration);
    }
    virtual async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() = 0;
};

} // namespace pelko
