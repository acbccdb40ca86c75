#pragma once

// What a command that acts on one session carries from the read of that session to its send:
// the very connection that carried the read, the connection generation of that moment and the
// session. The client refuses the send with "DispatchConnectionChanged" once any of them no
// longer holds, so a command never goes out over a connection other than the one its session
// was seen on.

#include "core-client/frame_connection/core_frame_connection.h"
#include "core-client/protocol/local_core_request.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <memory>
#include <optional>

namespace pelko {

struct LocalCoreDispatchPreparation {
    // Compared by identity, never by value.
    std::shared_ptr<CoreFrameConnection> connection;
    Uuid generation;
    CoreSessionTarget target;
};

// The identities of the session a request names, or none; a text that is not 32 hexadecimal
// digits throws the identity parser's error.
std::optional<CoreSessionTarget> requestTarget(const LocalCoreRequest& request);

} // namespace pelko
