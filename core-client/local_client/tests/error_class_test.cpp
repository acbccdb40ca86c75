/*
 * Pins how errors met by the client turn into recovery decisions. Errors are wrapped as exception
 * pointers, then checked against the event they map to, whether they count as a connection
 * failure, and how long to wait before a retry. Refusals are also checked by their code string
 * alone. The last test feeds such events to the read recovery, which decides whether a given
 * method may run again. Each test builds its own data, so their order does not matter.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/core_error_class.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/errors/noise_error.h"
#include "core/reachability/core_read_recovery.h"
#include "core/relay/core_relay_connection_failure.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Event = CoreRecovery::Event;

// The exception pointer captures the static type E, so pass the concrete error: one passed through
// a base reference would be sliced and classified as its base.
template <class E> std::exception_ptr failure(E error) {
    return std::make_exception_ptr(std::move(error));
}

// Matching is by whole string and case: "storagebusy" and "Busy" both miss "StorageBusy" and fall
// to invalidProtocol, as an unknown code does.
TEST(ErrorClass, RefusalCodesAreComparedExactly) {
    struct Row {
        const char* code;
        Event expected;
    } rows[] = {{"HostCapacity", Event::busy},           {"StorageBusy", Event::busy},
                {"storagebusy", Event::invalidProtocol}, {"WrongHost", Event::identity},
                {"UnknownDevice", Event::identity},      {"StorageFull", Event::storage},
                {"Busy", Event::invalidProtocol}};
    for (const auto& row : rows)
        EXPECT_EQ(refusalClass(row.code), row.expected) << row.code;
}

TEST(ErrorClass, EveryKindOfFailure) {
    using Relay = CoreRelayConnectionFailure;
    using Connection = CoreConnectionError;
    struct Row {
        const char* why;
        std::exception_ptr error;
        Event expected;
        // Independent of the event, so neither can be derived from the other: disconnected and
        // Cancelled are both interrupted, yet the flag is true for the first and false for the
        // second. For refusals the code decides it: WrongHost true, StorageFull false.
        bool connectionFailure;
    } rows[] = {
        {"unavailable", failure(LocalCoreError::unavailable()), Event::unavailable, true},
        {"peerIdentity", failure(LocalCoreError::peerIdentity()), Event::identity, true},
        {"disconnected", failure(LocalCoreError::disconnected()), Event::interrupted, true},
        {"timedOut", failure(LocalCoreError::timedOut()), Event::timeout, true},
        {"wrongResponse", failure(LocalCoreError::wrongResponse()), Event::invalidProtocol, false},
        {"invalidEnvelope", failure(LocalCoreError::invalidEnvelope()), Event::invalidProtocol,
         false},
        {"refused WrongHost", failure(LocalCoreError::refused("WrongHost")), Event::identity, true},
        {"refused StorageFull", failure(LocalCoreError::refused("StorageFull")), Event::storage,
         false},
        {"noise", failure(NoiseError(NoiseError::Case::malformed)), Event::invalidProtocol, true},
        {"replaced host", failure(CoreLocalHostReplaced(CoreIdentity{})), Event::identity, true},
        {"cancelled", failure(Cancelled{}), Event::interrupted, false},
        {"credentialUnavailable", failure(Connection(Connection::Case::credentialUnavailable)),
         Event::storage, true},
        {"pairingNotRecognized", failure(Connection(Connection::Case::pairingNotRecognized)),
         Event::unavailable, true},
        {"relay deviceOffline", failure(Relay(Relay::Case::deviceOffline)), Event::unavailable,
         true},
        {"relay connectionTimedOut", failure(Relay(Relay::Case::connectionTimedOut)),
         Event::timeout, true},
        {"relay pairingPaused", failure(Relay(Relay::Case::pairingPaused)), Event::invalidProtocol,
         true},
        {"relay receiveBufferFull", failure(Relay(Relay::Case::receiveBufferFull)),
         Event::interrupted, true},
        {"relay hostBusy", failure(Relay(Relay::Case::hostBusy)), Event::busy, true},
        {"relay networkIntercepted", failure(Relay(Relay::Case::networkIntercepted)),
         Event::unavailable, true},
        {"anything else", failure(std::runtime_error("disk")), Event::storage, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorClass(row.error), row.expected) << row.why;
        EXPECT_EQ(isConnectionFailure(row.error), row.connectionFailure) << row.why;
    }
}

TEST(ErrorClass, RetryDelays) {
    using Relay = CoreRelayConnectionFailure;
    // The limit ends at 5,000 and now is 4,000, which leaves 1,000 to wait.
    EXPECT_EQ(retryDelay(failure(Relay::rateLimitedUntil(5'000)), 4'000), 1'000u);
    // The limit has already passed, so the delay stops at 0 instead of going to -4,000.
    EXPECT_EQ(retryDelay(failure(Relay::rateLimitedUntil(5'000)), 9'000), 0u);
    // A busy host gives no deadline, so a fixed delay applies; the HostCapacity refusal below gets
    // the same.
    EXPECT_EQ(retryDelay(failure(Relay(Relay::Case::hostBusy)), 0), 1'000u);
    EXPECT_EQ(retryDelay(failure(LocalCoreError::refused("HostCapacity")), 0), 1'000u);
    EXPECT_EQ(retryDelay(failure(LocalCoreError::timedOut()), 0), 0u);
}

TEST(CoreReadRecoveryTest, OneRetryOfAReadForPassingFailures) {
    CoreReadRecovery recovery;
    // A refused retry does not use up the allowance: the next call on the same object is still
    // granted.
    EXPECT_FALSE(recovery.mayRetry("session.list", Event::identity));
    EXPECT_TRUE(recovery.mayRetry("session.list", Event::interrupted));
    EXPECT_EQ(recovery.recoveries, 1u);
    // Same method and event as the granted call, so the spent retry is what refuses it.
    EXPECT_FALSE(recovery.mayRetry("session.list", Event::interrupted));
    // A fresh object, so the refusal comes from the method and not from a spent retry.
    CoreReadRecovery command;
    EXPECT_FALSE(command.mayRetry("session.input", Event::timeout));
    CoreReadRecovery refused;
    // An unknown method throws rather than answering false.
    EXPECT_THROW(refused.mayRetry("no.such.method", Event::timeout), NoiseError);
    // The method is accepted above, so here the event value 18 causes the throw.
    EXPECT_THROW(refused.mayRetry("session.list", 18u), NoiseError);
}

} // namespace
} // namespace pelko
