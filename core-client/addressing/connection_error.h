#pragma once

// The error the addressing records and their connectors throw; every case has one sentence.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko {

enum class CoreConnectionErrorCase {
    invalidProfile,
    credentialUnavailable,
    invalidInvitation,
    invitationExpired,
    networkUnavailable,
    hostIdentityChanged,
    devicePending,
    deviceRevoked,
    permissionDenied,
    pairingNotRecognized,
};

class CoreConnectionError final : public CaseError<CoreConnectionErrorCase> {
  public:
    using Case = CoreConnectionErrorCase;
    using CaseError::CaseError;

    std::string errorDescription() const;
    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "CoreConnectionError"; }

    friend bool operator==(const CoreConnectionError& a, const CoreConnectionError& b) {
        return a.errorCase() == b.errorCase();
    }
};

// Throws CoreConnectionError invalidProfile: the one failure of every addressing rule.
[[noreturn]] void throwInvalidProfile();

} // namespace pelko
