#pragma once

// The error of the conversation projection.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko {

enum class CoreProjectionErrorCase {
    invalidConfiguration,
    invalidState,
    wrongTarget,
    sequenceGap,
    memoryOrRecordLimit,
    historyNeeded,
    unsupportedVersion,
    malformedRecord,
    busy,
};

class CoreProjectionError final : public CaseError<CoreProjectionErrorCase> {
  public:
    using Case = CoreProjectionErrorCase;
    using CaseError::CaseError;

    // The case's own name, e.g. "malformedRecord".
    static std::string_view name(Case c);

    std::string description() const override;
    std::string_view domain() const override { return "CoreProjectionError"; }
};

} // namespace pelko
