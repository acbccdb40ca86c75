#pragma once

// The privacy gate's error. Each case has a stable strings-table key and an English default
// text; `unavailable` has no key of its own and carries the device's unlock instruction.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko::storage {

enum class CorePrivacyErrorCase {
    unavailable = 0,
    deleting = 1,
    changed = 2,
    busy = 3,
    closed = 4,
    confirmationRequired = 5,
    staleReview = 6,
    recoveryAcknowledgmentRequired = 7,
    cleanupIncomplete = 8,
    activityInProgress = 9,
    restartRequired = 10,
};

class CorePrivacyError final : public CaseError<CorePrivacyErrorCase> {
  public:
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CorePrivacyError"; }
    // The strings-table key of the description; empty for `unavailable`.
    std::string_view descriptionKey() const;
};

} // namespace pelko::storage
