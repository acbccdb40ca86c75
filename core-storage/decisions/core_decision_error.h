#pragma once

// The error of reviewed decisions: a decision that may not be sent, recorded or sealed.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko::storage {

enum class CoreDecisionErrorCase {
    invalidReview = 0, // the decision does not answer the complete current request
    secret = 1,        // the request asks for a secret, which is never sent as a remote answer
    unresolved = 2,    // an earlier decision may have been delivered
    changed = 3,       // the request or the reviewed decision changed
    attempted = 4,     // the decision was already recorded or sealed
};

class CoreDecisionError final : public CaseError<CoreDecisionErrorCase> {
  public:
    using Case = CoreDecisionErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreDecisionError"; }
    std::string_view descriptionKey() const;
};

} // namespace pelko::storage
