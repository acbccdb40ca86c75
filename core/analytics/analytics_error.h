#pragma once

// The one error of product analytics: a refusal of the native queue, a snapshot file that is not
// acceptable or cannot be written, or an upload answered with anything but 204.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko {

enum class CoreAnalyticsErrorCase { invalid };

class CoreAnalyticsError final : public CaseError<CoreAnalyticsErrorCase> {
  public:
    using Case = CoreAnalyticsErrorCase;
    CoreAnalyticsError() : CaseError(Case::invalid) {}

    std::string description() const override;
    std::string_view domain() const override { return "CoreAnalyticsError"; }
};

} // namespace pelko
