#pragma once

// What the engine's invitation reader makes of a "device.invite" reply. It stands in a file of
// its own because the client's headers declare a status-only invitation under the same name.

#include "core-client/addressing/relay_endpoint.h"
#include "core-client/devices/device_permission.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <optional>
#include <string>

namespace pelko::test_support {

struct InvitationFacts {
    CoreIdentity host;
    Bytes hostPublicKey;
    CoreDevicePermission permission = CoreDevicePermission::view;
    std::optional<CoreRelayEndpoint> relay;
    std::optional<std::string> hostName;
    std::string id;
};

// Throws the reader's errors.
InvitationFacts readInvitation(ByteView replyBody);

} // namespace pelko::test_support
