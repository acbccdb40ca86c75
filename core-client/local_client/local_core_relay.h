#pragma once

// The host's relay route: its status, enabling the upgraded route and retiring the legacy one.

#include "core-client/local_client/local_core_client.h"

#include <functional>

namespace pelko::local_client::relay {

// A "relay_status" whose key differs from the one a direct or relay profile pinned throws
// CoreConnectionError hostIdentityChanged. The two changes go only over the local socket (else
// the refusal "LocalAdminRequired") and return the settled command; a review of another host
// than the connected one throws hostIdentityChanged, one without a wire form `wrongResponse`,
// both before anything is reserved.
async::Awaitable<CoreRelayStatus> relayStatus(LocalCoreClient& client);
// On the strand: the same read, whose reply names its host in lower-case hexadecimal (else
// `wrongResponse`) and hands that host to `checkHost` before anything else of the reply is read;
// the status is of the host the reply names.
using ReportedHostCheck = std::function<void(const CoreIdentity& reported)>;
async::Awaitable<CoreRelayStatus> relayStatusOnStrand(LocalCoreClient& client,
                                                      ReportedHostCheck checkHost);
async::Awaitable<CorePendingCommand>
enableUpgradedRelay(LocalCoreClient& client, Uuid commandID,
                    LocalCoreClient::ReservedHook onReserved = {});
async::Awaitable<CorePendingCommand>
retireLegacyRelay(LocalCoreClient& client, CoreRelayRetirementReview review, Uuid commandID,
                  LocalCoreClient::ReservedHook onReserved = {});

} // namespace pelko::local_client::relay
