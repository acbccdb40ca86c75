/*
 * Checks how the exceptions and error codes of a connection attempt are turned into one
 * CoreConnectionFailure. Each table pairs an error with the failure expected of it and passes it
 * through classify(), which hands it on as a plain std::exception. A hello, when given, supplies
 * the host's version, and can turn an unsupported protocol from a host update into an app update.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core-client/host/connection_failure_reading.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/relay/core_relay_connection_failure.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace pelko {
namespace {

using Failure = CoreConnectionFailure;
using FailureCase = CoreConnectionFailure::Case;

// Takes the base class, so the reading has to recognise the concrete type of the error by itself.
// By default there is neither a hello nor a state directory.
Failure classify(const std::exception& error, const CoreHostHello* hello = nullptr,
                 std::optional<std::string> stateDirectory = std::nullopt) {
    return coreConnectionFailure(error, hello, std::move(stateDirectory));
}

TEST(ConnectionFailureReading, ConnectionErrors) {
    using Case = CoreConnectionErrorCase;
    struct Row {
        Case error;
        Failure failure;
    };
    // The first five errors have a failure case of their own; the others become other with a text.
    // Two of those texts are spelled out, which pins the wording, and the rest follow
    // errorDescription().
    const Row rows[] = {
        {Case::networkUnavailable, Failure::simple(FailureCase::unreachable)},
        {Case::hostIdentityChanged, Failure::simple(FailureCase::hostIdentityChanged)},
        {Case::devicePending, Failure::simple(FailureCase::devicePending)},
        {Case::deviceRevoked, Failure::simple(FailureCase::deviceRevoked)},
        {Case::pairingNotRecognized, Failure::simple(FailureCase::pairingNotRecognized)},
        {Case::invalidProfile,
         Failure::other("This Pelko host connection is invalid. Check its address and identity.")},
        {Case::credentialUnavailable,
         Failure::other(CoreConnectionError(Case::credentialUnavailable).errorDescription())},
        {Case::invalidInvitation,
         Failure::other(CoreConnectionError(Case::invalidInvitation).errorDescription())},
        {Case::invitationExpired,
         Failure::other(CoreConnectionError(Case::invitationExpired).errorDescription())},
        {Case::permissionDenied,
         Failure::other("This device does not have permission for that host operation.")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(classify(CoreConnectionError(row.error)), row.failure)
            << static_cast<int>(row.error);
}

TEST(ConnectionFailureReading, RelayFailures) {
    using Case = CoreRelayConnectionFailureCase;
    const auto unreachable = Failure::simple(FailureCase::unreachable);
    // Expected failure for cases that have no counterpart: other, with the case's own name as its
    // text.
    auto diagnostic = [](Case c) {
        return Failure::other(std::string(CoreRelayConnectionFailure::name(c)));
    };
    struct Row {
        Case failure;
        Failure expected;
    };
    // Without a hello, unsupportedProtocol asks for a host update with no host version to name.
    const Row rows[] = {
        {Case::deviceOffline, unreachable},
        {Case::networkUnavailable, unreachable},
        {Case::secureConnectionFailed, diagnostic(Case::secureConnectionFailed)},
        {Case::connectionTimedOut, unreachable},
        {Case::hostDisconnected, unreachable},
        {Case::hostTimedOut, unreachable},
        {Case::backendUnavailable, unreachable},
        {Case::backendRestarting, unreachable},
        {Case::mailboxUnavailable, Failure::simple(FailureCase::pairingNotRecognized)},
        {Case::routingAccessRevoked, Failure::simple(FailureCase::deviceRevoked)},
        {Case::routingAuthorizationRejected, diagnostic(Case::routingAuthorizationRejected)},
        {Case::pairingPaused, diagnostic(Case::pairingPaused)},
        {Case::rateLimited, unreachable},
        {Case::unsupportedProtocol,
         Failure::hostUpdateRequired(std::nullopt, Failure::latestKnownHostVersion())},
        {Case::invalidBackendResponse, diagnostic(Case::invalidBackendResponse)},
        {Case::receiveBufferFull, unreachable},
        {Case::hostBusy, unreachable},
        {Case::networkIntercepted, unreachable},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(classify(CoreRelayConnectionFailure(row.failure)), row.expected)
            << CoreRelayConnectionFailure::name(row.failure);
    }
    // The rows above take their text from name() itself, so one name is spelled out here to pin
    // what it returns.
    EXPECT_EQ(diagnostic(Case::secureConnectionFailed).text, "secureConnectionFailed");
    // The deadline has no effect on the failure, whether 0, 1 or the largest 64-bit value.
    for (std::uint64_t deadline : {0ull, 1ull, ~0ull})
        EXPECT_EQ(classify(CoreRelayConnectionFailure::rateLimitedUntil(deadline)), unreachable);
    // With a release protocol of 999 in the hello the same error asks for an app update instead,
    // and carries the host's version 9.0.0.
    CoreHostHello newer;
    newer.version = "9.0.0";
    newer.releaseProtocol = 999;
    EXPECT_EQ(classify(CoreRelayConnectionFailure(Case::unsupportedProtocol), &newer),
              Failure::appUpdateRequired("9.0.0"));
}

TEST(ConnectionFailureReading, ClientErrors) {
    const auto unreachable = Failure::simple(FailureCase::unreachable);
    struct Row {
        LocalCoreError error;
        Failure expected;
    };
    // host() and refused() errors are read by their code, and a code without a case of its own,
    // such as Unknown, becomes the text. repositoryFilterRefused keeps only its name: filter.lfs
    // does not appear in the result.
    const Row rows[] = {
        {LocalCoreError::host("DeviceRevoked"), Failure::simple(FailureCase::deviceRevoked)},
        {LocalCoreError::refused("WrongHost"), Failure::simple(FailureCase::hostIdentityChanged)},
        {LocalCoreError::host("IncompatibleHostState"), Failure::storageResetRequired("/state")},
        {LocalCoreError::refused("Unknown"), Failure::other("Unknown")},
        {LocalCoreError::repositoryFilterRefused("filter.lfs"),
         Failure::other("RepositoryFilterRefused")},
        {LocalCoreError::unavailable(), unreachable},
        {LocalCoreError::peerIdentity(), Failure::other("peerIdentity")},
        {LocalCoreError::invalidEnvelope(), Failure::other("invalidEnvelope")},
        {LocalCoreError::wrongResponse(), Failure::other("wrongResponse")},
        {LocalCoreError::disconnected(), unreachable},
        {LocalCoreError::timedOut(), unreachable},
        {LocalCoreError::alreadyReserved(), Failure::other("alreadyReserved")},
    };
    // Every row gets the state directory, yet only storageResetRequired carries it.
    for (const auto& row : rows)
        EXPECT_EQ(classify(row.error, nullptr, "/state"), row.expected)
            << row.error.errorDescription();
    const auto confirmation = classify(
        LocalCoreError::confirmationRequired(CoreRepoRisk{true, "reason", "action"}, "git push"));
    EXPECT_EQ(confirmation.failure, FailureCase::other);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(confirmation.text.rfind("confirmationRequired(", 0), 0u);
}

TEST(ConnectionFailureReading, CodesWithAHello) {
    // The hello has a version but no release protocol, so here the code alone decides which side
    // must update.
    CoreHostHello hello;
    hello.version = "0.0.9";
    EXPECT_EQ(coreConnectionFailure("HostUpgradeRequired", &hello, std::nullopt),
              Failure::hostUpdateRequired("0.0.9", Failure::latestKnownHostVersion()));
    EXPECT_EQ(coreConnectionFailure("ClientUpgradeRequired", &hello, std::nullopt),
              Failure::appUpdateRequired("0.0.9"));
    EXPECT_EQ(coreConnectionFailure("ProviderSettingsUpgradeRequired", &hello, std::nullopt),
              Failure::hostUpdateRequired("0.0.9", Failure::latestKnownHostVersion()));
}

TEST(ConnectionFailureReading, OtherErrorsUseTheirOwnDescription) {
    // A runtime_error is none of the client's own error types, so what() becomes the text
    // unchanged.
    EXPECT_EQ(classify(std::runtime_error("socket closed")), Failure::other("socket closed"));
    const CoreRelayVersionError version;
    EXPECT_EQ(classify(version), Failure::other(version.description()));
}

} // namespace
} // namespace pelko
