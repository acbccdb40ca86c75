#pragma once

// A connector that can also make connections limited to enrollment: the direct and relay
// connectors, and the best-path connector through its primary one. Such a connection opens
// with the device status instead of the greeting and carries the invitation, when there is one,
// in its handshake.

#include "core-client/addressing/connection_profile.h"
#include "core-client/credentials/core_credential_store.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core-client/frame_connection/core_frame_connector.h"

#include <memory>
#include <optional>

namespace pelko {

class CoreEnrollmentConnector : public CoreFrameConnector {
  public:
    virtual std::shared_ptr<CoreCredentialStore> credentials() const = 0;
    // A status-only copy for `profile`'s host, carrying `invitation` (and none when none is
    // given). CoreConnectionError invalidProfile when the profile names another host; the
    // invitation's own check fails with hostIdentityChanged or invitationExpired.
    virtual std::shared_ptr<CoreFrameConnector>
    enrollmentConnector(const CoreHostProfile& profile,
                        const std::optional<CoreEnrollmentInvitation>& invitation) const = 0;
};

} // namespace pelko
