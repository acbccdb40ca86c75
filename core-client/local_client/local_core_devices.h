#pragma once

// The host's identity and its devices: two reads the host may hold for the owner's proof, and
// four commands that invite, approve and revoke devices and withdraw invitations.

#include "core-client/addressing/host_identity.h"
#include "core-client/devices/device_inventory.h"
#include "core-client/local_client/local_core_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::local_client::devices {

// The reads go out like sendProvingOwner's first attempt, without its retry; the commands
// are reserved commands under the caller's command id. A reply that does not fit the
// connected host is `wrongResponse`; a command's row keeps what its receipt recorded.
async::Awaitable<CoreHostIdentity> hostIdentity(LocalCoreClient& client);
async::Awaitable<CoreDeviceInventory> deviceList(LocalCoreClient& client);
// A `lifetime` outside 1 to CoreClientLimits::inviteLifetime() seconds throws
// CoreConnectionError invalidInvitation before anything is reserved.
async::Awaitable<CoreEnrollmentInvitation>
inviteDevice(LocalCoreClient& client, CoreDevicePermission permission, std::uint16_t lifetime,
             std::optional<CoreRelayEndpoint::Version> relayVersion,
             std::optional<std::string> name, Uuid commandID, ReservedHook onReserved = {});
// A key of another length than 32 bytes throws CoreConnectionError invalidProfile before
// anything is reserved. The state is the host's, whatever it is.
async::Awaitable<CoreDeviceStatus> approveDevice(LocalCoreClient& client, Bytes publicKey,
                                                 CoreDevicePermission permission, Uuid commandID,
                                                 ReservedHook onReserved = {});
async::Awaitable<CoreDeviceStatus> revokeDevice(LocalCoreClient& client, Bytes publicKey,
                                                Uuid commandID, ReservedHook onReserved = {});
// `invitationID` is hexadecimal text of 16 bytes in either case, sent in lower case; anything
// else throws CoreConnectionError invalidInvitation before anything is reserved.
async::Awaitable<CorePendingCommand> revokeInvitation(LocalCoreClient& client,
                                                      std::string invitationID, Uuid commandID,
                                                      ReservedHook onReserved = {});

// The checks the commands make before anything is reserved, for the owner trust's too.
void checkInviteLifetime(std::uint16_t lifetime);
void checkDeviceKey(const Bytes& publicKey);
std::string checkedInvitationID(std::string_view invitationID);

} // namespace pelko::local_client::devices
