#pragma once

// Why a relay connection failed, as the engine tells people and classifies for them.

#include "core/base/bytes.h"
#include "core/base/error.h"

#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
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
        failure.monotonicMilliseconds_ = deadlineMilliseconds;
        return failure;
    }

    // The monotonic deadline in milliseconds of rateLimitedUntil.
    std::optional<std::uint64_t> monotonicMilliseconds() const { return monotonicMilliseconds_; }

    // The case's name, e.g. "secureConnectionFailed".
    static std::string_view name(Case c);

    // The relay's error codes, in table order, with the status each is recognised at.
    static constexpr std::size_t kCodeCount = 11;
    // The position of a code in the table (0 to 10), or 11 when unknown. Case-sensitive.
    static std::size_t codeIndex(std::string_view code);

    // A relay reply that failed: a 429 with a Retry-After value waits (against `now` and the
    // uptime), else a known code at its own status, else the status alone. Never throws.
    static CoreRelayConnectionFailure fromResponse(int status, ByteView body,
                                                   const std::optional<std::string>& retryAfter,
                                                   std::chrono::system_clock::time_point now,
                                                   std::uint64_t uptimeMilliseconds);
    // The body of a websocket error message: a known code of at most 128 bytes, else
    // invalidBackendResponse.
    static CoreRelayConnectionFailure fromErrorMessage(ByteView body);
    // The delay a Retry-After value asks for: whole seconds or an HTTP date, each capped at one
    // hour; nothing when the text is neither.
    static std::optional<std::uint64_t>
    retryAfterMilliseconds(std::string_view value, std::chrono::system_clock::time_point now);
    // The longest wait a relay may ask for; a longer one would hold every retry back for good.
    static constexpr std::uint64_t kMaxRetryAfterMilliseconds = 3'600'000;

    // The error a transport failure is thrown as: no network or route deviceOffline, TLS and
    // certificates secureConnectionFailed, time-outs connectionTimedOut, an aborted operation
    // pelko::Cancelled, any other error networkUnavailable.
    static std::exception_ptr mapTransportError(const boost::system::error_code& error);
    // The same for a thrown error: pelko::Cancelled and anything that carries no error code
    // come back unchanged.
    static std::exception_ptr mapTransportError(std::exception_ptr error);

    std::string errorDescription() const;
    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "CoreRelayConnectionFailure"; }

    friend bool operator==(const CoreRelayConnectionFailure& a,
                           const CoreRelayConnectionFailure& b) {
        return a.errorCase() == b.errorCase() &&
               a.monotonicMilliseconds_ == b.monotonicMilliseconds_;
    }

  private:
    std::optional<std::uint64_t> monotonicMilliseconds_;
};

// The sentence of unsupportedProtocol; it also advises an update of this application.
const platform::LocalizedText& coreRelayUnsupportedProtocolText();

} // namespace pelko
