#pragma once

// The one error of every voice policy step, and the mapping from a native voice status to it.
//
//   CoreVoicePolicyError::check(pelko_voice_policy_confirm(...));   // throws unless status 0

#include "core/base/error.h"

#include <pelko/status.h>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreVoicePolicyErrorCase {
    invalid,
    unavailable,
    clarify,
    ambiguous,
    expired,
    changedContext,
    permission,
    stale,
    limit,
};

class CoreVoicePolicyError final : public CaseError<CoreVoicePolicyErrorCase> {
  public:
    using Case = CoreVoicePolicyErrorCase;
    using CaseError::CaseError;

    // The case of a non-zero native status: the voice statuses PELKO_CLARIFY to PELKO_STALE name
    // their own case, PELKO_OUTPUT_TOO_SMALL and PELKO_OVER_LIMIT are `limit`, PELKO_WRONG_TARGET
    // is `unavailable`, and everything else is `invalid`.
    static Case caseFor(pelko_status status);
    // Returns for PELKO_OK; throws the case of any other status.
    static void check(pelko_status status) {
        if (status != PELKO_OK)
            throw CoreVoicePolicyError(caseFor(status));
    }

    static std::string_view name(Case c);

    std::string description() const override;
    std::string_view domain() const override { return "CoreVoicePolicyError"; }
};

} // namespace pelko
