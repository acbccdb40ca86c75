/*
 * Maps an exception or a bare refusal code to a CoreConnectionFailure. The exception overload
 * finds the concrete type by dynamic_cast and passes it to the mapping function for that type;
 * client errors that carry a refusal code go on to the code overload. The hello is optional and
 * only supplies version facts.
 */
#include "core-client/host/connection_failure_reading.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/relay/core_relay_connection_failure.h"

namespace pelko {
namespace {

using Failure = CoreConnectionFailure;
using FailureCase = CoreConnectionFailure::Case;

Failure fromConnectionError(const CoreConnectionError& error) {
    using Case = CoreConnectionError::Case;
    switch (error.errorCase()) {
    case Case::networkUnavailable:
        return Failure::simple(FailureCase::unreachable);
    case Case::hostIdentityChanged:
        return Failure::simple(FailureCase::hostIdentityChanged);
    case Case::devicePending:
        return Failure::simple(FailureCase::devicePending);
    case Case::deviceRevoked:
        return Failure::simple(FailureCase::deviceRevoked);
    case Case::pairingNotRecognized:
        return Failure::simple(FailureCase::pairingNotRecognized);
    // Cases not listed above survive only as their description.
    default:
        return Failure::other(error.errorDescription());
    }
}

Failure fromRelayFailure(const CoreRelayConnectionFailure& error, const CoreHostHello* hello) {
    using Case = CoreRelayConnectionFailure::Case;
    switch (error.errorCase()) {
    case Case::mailboxUnavailable:
        return Failure::simple(FailureCase::pairingNotRecognized);
    case Case::routingAccessRevoked:
        return Failure::simple(FailureCase::deviceRevoked);
    case Case::secureConnectionFailed:
    case Case::routingAuthorizationRejected:
    case Case::pairingPaused:
    case Case::invalidBackendResponse:
        return Failure::other(std::string(CoreRelayConnectionFailure::name(error.errorCase())));
    case Case::unsupportedProtocol: {
        // Keeps the facts in a local because versionMismatch takes a pointer, which is null when
        // there is no hello.
        auto facts = hello ? std::optional(hello->versionFacts()) : std::nullopt;
        return Failure::versionMismatch(facts ? &*facts : nullptr);
    }
    // Relay cases not named above count as an unreachable host, not as other.
    default:
        return Failure::simple(FailureCase::unreachable);
    }
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

Failure fromClientError(const LocalCoreError& error, const CoreHostHello* hello,
                        std::optional<std::string> stateDirectory) {
    using Case = LocalCoreError::Case;
    // Without a default label, a compiler that checks enum switches can point out a newly added
    // case. The cases that break share the unreachable result below.
    switch (error.errorCase()) {
    case Case::host:
    case Case::refused:
        return coreConnectionFailure(error.refusalCode(), hello, std::move(stateDirectory));
    case Case::confirmationRequired: {
        const auto& risk = error.risk();
        // Spells the risk out as text: a destructive one with reason x, action y and no line gives
        // confirmationRequired(CoreRepoRisk(destructive: true, reason: "x", action: "y"), nil).
        return Failure::other("confirmationRequired(CoreRepoRisk(destructive: " +
                              std::string(risk.destructive ? "true" : "false") + ", reason: " +
                              quoted(risk.reason) + ", action: " + quoted(risk.action) + "), " +
                              (error.line() ? quoted(*error.line()) : std::string("nil")) + ")");
    }
    case Case::repositoryFilterRefused:
        return Failure::other("RepositoryFilterRefused");
    case Case::peerIdentity:
        return Failure::other("peerIdentity");
    case Case::invalidEnvelope:
        return Failure::other("invalidEnvelope");
    case Case::wrongResponse:
        return Failure::other("wrongResponse");
    case Case::alreadyReserved:
        return Failure::other("alreadyReserved");
    case Case::unavailable:
    case Case::disconnected:
    case Case::timedOut:
        break;
    }
    return Failure::simple(FailureCase::unreachable);
}

} // namespace

CoreConnectionFailure coreConnectionFailure(std::string_view code, const CoreHostHello* hello,
                                            std::optional<std::string> stateDirectory) {
    // The local copy keeps the pointer valid for the whole fromCode call.
    auto facts = hello ? std::optional(hello->versionFacts()) : std::nullopt;
    return Failure::fromCode(code, facts ? &*facts : nullptr, std::move(stateDirectory));
}

CoreConnectionFailure coreConnectionFailure(const std::exception& error, const CoreHostHello* hello,
                                            std::optional<std::string> stateDirectory) {
    // The specific types are tried before Error, because one that also derives from Error would be
    // caught there and lose its own mapping. Exceptions of foreign types end at what().
    if (const auto* connection = dynamic_cast<const CoreConnectionError*>(&error))
        return fromConnectionError(*connection);
    if (const auto* relay = dynamic_cast<const CoreRelayConnectionFailure*>(&error))
        return fromRelayFailure(*relay, hello);
    // Only this branch passes stateDirectory on; the others have no use for it.
    if (const auto* client = dynamic_cast<const LocalCoreError*>(&error))
        return fromClientError(*client, hello, std::move(stateDirectory));
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return Failure::other(own->description());
    return Failure::other(error.what());
}

} // namespace pelko
