#pragma once

// Enrolling this device with a host and following where it stands: each operation runs on an
// auxiliary client over a status-only connector, or, for the status stream, on a connection of
// its own.
//
//   CoreEnrollmentResult result = co_await local_client::enrollment::enrollDevice(
//       *client, invitation, "Kitchen phone", Uuid::random(), CoreDeviceKind::iphone);

#include "core-client/devices/enrollment_result.h"
#include "core-client/local_client/local_core_client.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelko::local_client::enrollment {

// What one enrollment operation needs: the profile's host and credential reference, the
// connector's credential store and its status-only copy for this operation.
struct CoreEnrollmentConfiguration {
    CoreIdentity host;
    Uuid reference;
    std::shared_ptr<CoreCredentialStore> credentials;
    std::shared_ptr<CoreFrameConnector> connector;
};
// CoreConnectionError invalidProfile for a connector that makes no enrollment connections or a
// local socket profile; the enrollment connector's own errors pass on.
CoreEnrollmentConfiguration
enrollmentConfiguration(const LocalCoreClient& client,
                        const std::optional<CoreEnrollmentInvitation>& invitation);
template <class R>
using EnrollmentBody = std::function<async::Awaitable<R>(std::shared_ptr<LocalCoreClient>,
                                                         CoreIdentity, NoiseKeyPair)>;
// Runs `body` on a fresh auxiliary client over the status-only connector, registered with
// `client` for as long as it lives and always disconnected again; `disconnected` when `client`
// disconnects meanwhile, even after the host answered. R: CoreEnrollmentResult or
// CoreDeviceStatus.
template <class R>
async::Awaitable<R> withEnrollmentClient(LocalCoreClient& client,
                                         std::optional<CoreEnrollmentInvitation> invitation,
                                         EnrollmentBody<R> body);
// "device.enroll" as a reserved command under `commandID`; a name that is no display name is
// CoreConnectionError invalidProfile and reserves nothing.
async::Awaitable<CoreEnrollmentResult>
enrollDevice(LocalCoreClient& client, CoreEnrollmentInvitation invitation, std::string name,
             Uuid commandID, CoreDeviceKind kind, ReservedHook onReserved = {});
// Where the enrollment under `commandID` stands, with its kept command and receipt.
async::Awaitable<CoreEnrollmentResult> enrollmentStatus(LocalCoreClient& client, Uuid commandID);
async::Awaitable<CoreDeviceStatus> deviceStatus(LocalCoreClient& client);
// This device's status as the host pushes it, newest first held; failures end the stream, a
// consumer that stops ends the subscription. Holds the client weakly.
std::shared_ptr<async::AsyncStream<CoreDeviceStatus>> deviceStatusUpdates(LocalCoreClient& client);
// How many auxiliary clients `client` holds now.
async::Awaitable<std::size_t> auxiliaryClientCount(LocalCoreClient& client);

} // namespace pelko::local_client::enrollment
