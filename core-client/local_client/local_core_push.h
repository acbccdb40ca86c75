#pragma once

// Push notices and live activities: the host's push configuration, its authorisation of this
// device's push subject, and registering, handing over live-activity tokens and turning push
// off as commands.
//
//   CorePushAuthorization a = co_await local_client::push::authorizePush(*client, registration);

#include "core-client/attention/push_records.h"
#include "core-client/local_client/local_core_client.h"

namespace pelko::local_client::push {

// The host's push configuration; a reply without one is `wrongResponse`.
async::Awaitable<CorePushHostStatus> pushStatus(LocalCoreClient& client);
// The host's authorisation of `registration`, returned as received when it names this device's
// token, topic and environment and the route the client reaches the host over (never over the
// local socket); otherwise `wrongResponse`. Its proof is not checked here.
async::Awaitable<CorePushAuthorization> authorizePush(LocalCoreClient& client,
                                                      CorePushRegistration registration);
async::Awaitable<CorePendingCommand> registerPush(LocalCoreClient& client,
                                                  CorePushRegistration registration, Uuid commandID,
                                                  ReservedHook authorizeDispatch = {});
// Registers `tokens` beside the device's push registration, of which only the token, topic and
// environment are sent.
async::Awaitable<CorePendingCommand> registerLiveActivities(LocalCoreClient& client,
                                                            CoreLiveActivityTokens tokens,
                                                            const CorePushRegistration& beside,
                                                            Uuid commandID,
                                                            ReservedHook authorizeDispatch = {});
async::Awaitable<CorePendingCommand> disablePush(LocalCoreClient& client, Uuid commandID,
                                                 ReservedHook authorizeDispatch = {});

// Whether an authorisation answers `sent` for a client that reaches its host over `connection`.
bool authorizationMatches(const CoreConnectionProfile& connection, const CorePushRegistration& sent,
                          const CorePushAuthorization& authorization);

} // namespace pelko::local_client::push
