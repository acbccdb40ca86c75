#pragma once

// The "PLKH" records a host answers "fleet.next" with: the newest position of each of its
// sessions, read by the native fleet family.
//
//   for (const CoreFleetHead& head : CoreFleetHead::read(frame.body, host)) ...

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <cstdint>
#include <pelko/fleet.h>
#include <vector>

namespace pelko {

// What a host says is the newest position of one session.
struct CoreFleetHead {
    CoreSessionTarget target;
    std::uint64_t cursor = 0;

    // The heads of one "PLKH" record of `host`, in record order. NoiseError malformed for any
    // fault of the record, another host's record among them.
    static std::vector<CoreFleetHead> read(ByteView record, const CoreIdentity& host);

    friend bool operator==(const CoreFleetHead&, const CoreFleetHead&) = default;
};

// The heads of a "PLKH" record of the host `hostID`, at most `capacity` (128 at most). Throws
// CoreSyncError: wrongTarget for another host, malformedMessage for a bad record, bufferTooSmall
// past the capacity.
std::vector<CoreFleetHead> coreDecodeHeadRecord(ByteView record, const CoreIdentity& hostID,
                                                std::size_t capacity = PELKO_FLEET_MAX_HEADS);

} // namespace pelko
