#pragma once

// Why a relay connection failed, as the engine tells people and classifies for them.

#include "core/base/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

namespace platform {
struct LocalizedText;
}

enum class CoreRelayConnectionFailureCase {
    rateLimitedUntil,
    deviceOffline,
    networkUnavailable,
    secureConnectionFailed,
    connectionTimedOut,
    hostDisconnected,
    hostTimedOut,
    backendUnavailable,
    backendRestarting,
    mailboxUnavailable,
    routingAccessRevoked,
    routingAuthorizationRejected,
    pairingPaused,
    rateLimited,
    unsupportedProtocol,
    invalidBackendResponse,
    receiveBufferFull,
    hostBusy,
    networkIntercepted,
};

class CoreRelayConnectionFailure final : public CaseError<CoreRelayConnectionFailureCase> {
  public:
    using Case = CoreRelayConnectionFailureCase;

    // Every case but rateLimitedUntil, which carries its deadline.
    explicit CoreRelayConnectionFailure(Case c) : CaseError(c) {}
    static CoreRelayConnectionFailure rateLimitedUntil(std::uint64_t deadlineMilliseconds) {
        CoreRelayConnectionFailure failure(Case::rateLimitedUntil);
        failure.deadline_ = deadlineMilliseconds;
        return failure;
    }

    // The monotonic deadline in milliseconds of rateLimitedUntil.
    std::optional<std::uint64_t> deadline() const { return deadline_; }

    // The case's name, e.g. "secureConnectionFailed".
    static std::string_view name(Case c);

    std::string errorDescription() const;
    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "CoreRelayConnectionFailure"; }

    friend bool operator==(const CoreRelayConnectionFailure& a,
                           const CoreRelayConnectionFailure& b) {
        return a.errorCase() == b.errorCase() && a.deadline_ == b.deadline_;
    }

  private:
    std::optional<std::uint64_t> deadline_;
};

// The sentence of unsupportedProtocol; it also advises an update of this application.
const platform::LocalizedText& coreRelayUnsupportedProtocolText();

} // namespace pelko
