#pragma once

// The device and host-identity records a host's reply carries, checked against the host and device
// the client expects. Every broken rule is LocalCoreError wrongResponse, except a "host" that is no
// identity (CoreSyncError invalidTarget) and a body the JSON layer cannot read (its JsonError).

#include "core-client/addressing/host_identity.h"
#include "core-client/devices/device_inventory.h"
#include "core-client/devices/device_status.h"
#include "core-client/devices/device_wire.h"
#include "core-client/protocol/local_core_response.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <optional>

namespace pelko {

// `host` with `publicKey`, both checked by the caller, and the endpoints the reply names: a
// "direct" of version 1 whose address validates (another version is CoreConnectionError
// invalidProfile, a bad address the endpoint's error) and a "relay" with its registration
// state (a route that is no endpoint throws the endpoint conversion's error).
CoreHostIdentity hostIdentityOfReply(const LocalCoreResponse& reply, const CoreIdentity& host,
                                     Bytes publicKey);

// The status of one device record.
CoreDeviceStatus deviceStatusOfWire(const CoreDeviceWire& wire, const CoreIdentity& host,
                                    const std::optional<Bytes>& device = {});
// The reply's "device_status", whose own "trust" must be absent or the reply's "trust"; the
// reply's trust is the one the status keeps.
CoreDeviceStatus deviceStatusOfReply(const LocalCoreResponse& reply, const CoreIdentity& host,
                                     const std::optional<Bytes>& device = {});
// A status the reply carries in its own "host", "device", "state", "permission",
// "enrollment_command_id" and "trust".
CoreDeviceStatus deviceStatusOfFields(const LocalCoreResponse& reply, const CoreIdentity& host,
                                      const std::optional<Bytes>& device = {});

// The body's "using_now": nothing when absent or null.
std::optional<CoreDeviceUsingNow> decodeUsingNow(ByteView body);

// How a device list's "viewer" is taken.
enum class CoreViewerReading { read, ignored };

// The inventory of a "device.list" reply at `host` (which the client must know). One device that
// does not fit fails the whole inventory. With `ignored`, "viewer" is not read and `thisDevice`
// stays empty; without a body, `usingNow` stays empty too.
CoreDeviceInventory deviceInventoryOfReply(const LocalCoreResponse& reply,
                                           std::optional<ByteView> body,
                                           const std::optional<CoreIdentity>& host,
                                           CoreViewerReading viewer = CoreViewerReading::read);

} // namespace pelko
