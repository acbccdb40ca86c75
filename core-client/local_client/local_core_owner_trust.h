#pragma once

// Device administration while a rotation of the host's key is under review.

#include "core-client/addressing/host_identity.h"
#include "core-client/devices/device_inventory.h"
#include "core-client/local_client/local_core_client.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko::local_client::owner_trust {

// The six of devices under the trust context of a key rotation under review: only over the local
// socket (else the refusal "LocalAdminRequired"), to the context's host (else
// CoreConnectionError hostIdentityChanged, nothing sent), under the candidate generation
// ("trust_generation"), and only a reply whose "trust" proves that rotation counts: none or
// another context is hostIdentityChanged, a report the context refuses NoiseError malformed.
// The inventory never names this device; invitations always ask for the self-certifying
// route.
async::Awaitable<LocalCoreRequest> ownerTrustRequest(LocalCoreClient& client, std::string operation,
                                                     CoreTrustContext trust, Uuid id);
async::Awaitable<CoreHostIdentity> hostIdentity(LocalCoreClient& client, CoreTrustContext trust);
async::Awaitable<CoreDeviceInventory> deviceList(LocalCoreClient& client, CoreTrustContext trust);
async::Awaitable<CoreEnrollmentInvitation>
inviteDevice(LocalCoreClient& client, CoreTrustContext trust, CoreDevicePermission permission,
             std::uint16_t expiresIn, std::optional<std::string> name, Uuid commandID,
             ReservedHook onReserved = {});
async::Awaitable<CoreDeviceStatus> approveDevice(LocalCoreClient& client, CoreTrustContext trust,
                                                 Bytes publicKey, CoreDevicePermission permission,
                                                 Uuid commandID, ReservedHook onReserved = {});
async::Awaitable<CoreDeviceStatus> revokeDevice(LocalCoreClient& client, CoreTrustContext trust,
                                                Bytes publicKey, Uuid commandID,
                                                ReservedHook onReserved = {});
async::Awaitable<CorePendingCommand> revokeInvitation(LocalCoreClient& client,
                                                      CoreTrustContext trust,
                                                      std::string invitationID, Uuid commandID,
                                                      ReservedHook onReserved = {});

} // namespace pelko::local_client::owner_trust
