// Every relay failure's class as the recovery planner sees it, and that each is a connection
// failure.
#include "core-client/local_client/core_error_class.h"
#include "core/relay/core_relay_connection_failure.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(RelayFailureClass, EveryCaseHasItsRecoveryEvent) {
    using Case = CoreRelayConnectionFailureCase;
    using Event = CoreRecovery::Event;
    const struct {
        Case failure;
        Event expected;
    } rows[] = {
        {Case::rateLimitedUntil, Event::unavailable},
        {Case::deviceOffline, Event::unavailable},
        {Case::networkUnavailable, Event::unavailable},
        {Case::secureConnectionFailed, Event::unavailable},
        {Case::connectionTimedOut, Event::timeout},
        {Case::hostDisconnected, Event::unavailable},
        {Case::hostTimedOut, Event::timeout},
        {Case::backendUnavailable, Event::unavailable},
        {Case::backendRestarting, Event::unavailable},
        {Case::mailboxUnavailable, Event::unavailable},
        {Case::routingAccessRevoked, Event::identity},
        {Case::routingAuthorizationRejected, Event::identity},
        {Case::pairingPaused, Event::invalidProtocol},
        {Case::rateLimited, Event::unavailable},
        {Case::unsupportedProtocol, Event::invalidProtocol},
        {Case::invalidBackendResponse, Event::invalidProtocol},
        {Case::receiveBufferFull, Event::interrupted},
        {Case::hostBusy, Event::busy},
        {Case::networkIntercepted, Event::unavailable},
    };
    static_assert(std::size(rows) == 19);
    for (const auto& row : rows) {
        const auto failure = row.failure == Case::rateLimitedUntil
                                 ? CoreRelayConnectionFailure::rateLimitedUntil(125'000)
                                 : CoreRelayConnectionFailure(row.failure);
        const auto error = std::make_exception_ptr(failure);
        EXPECT_EQ(errorClass(error), row.expected) << CoreRelayConnectionFailure::name(row.failure);
        EXPECT_TRUE(isConnectionFailure(error)) << CoreRelayConnectionFailure::name(row.failure);
    }
}

} // namespace
} // namespace pelko
