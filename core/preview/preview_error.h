#pragma once

// The errors of web previews, each with its text for people.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko {

enum class CorePreviewErrorCase {
    invalid,
    changed,
    unresolved,
    unavailable,
    expired,
    secretUnavailable,
};

class CorePreviewError final : public CaseError<CorePreviewErrorCase> {
  public:
    using Case = CorePreviewErrorCase;
    using CaseError::CaseError;

    static std::string_view name(Case c);

    // Looked up in the strings table by its key; secretUnavailable has no key of its own.
    std::string description() const override;
    std::string_view descriptionKey() const;
    std::string_view domain() const override { return "CorePreviewError"; }
};

} // namespace pelko
