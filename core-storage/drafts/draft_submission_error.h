#pragma once

// The refusals of sending or applying over a draft: its revision was sent already, another edit
// is current, or the draft is held for review.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko::storage {

enum class CoreDraftSubmissionErrorCase { alreadySubmitted, changed, reviewRequired };

class CoreDraftSubmissionError final : public CaseError<CoreDraftSubmissionErrorCase> {
  public:
    using Case = CoreDraftSubmissionErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreDraftSubmissionError"; }
    std::string_view descriptionKey() const;
};

} // namespace pelko::storage
