#include "core/overview/core_overview_page_admission.h"

#include "core/errors/noise_error.h"

#include <pelko/overview_admission.h>

namespace pelko {

CoreOverviewPageAdmission CoreOverviewPageAdmission::admit(
    std::optional<std::uint64_t> storedRevision, std::optional<std::uint64_t> storedNextAfter,
    std::uint64_t revision, std::uint64_t after, std::optional<std::uint64_t> nextAfter) {
    return fromRaw(pelko_overview_page_admission(storedRevision.value_or(0),
                                                 storedNextAfter.value_or(0), revision, after,
                                                 nextAfter.value_or(0)));
}

CoreOverviewPageAdmission CoreOverviewPageAdmission::fromRaw(std::uint32_t raw) {
    if (raw > revalidate)
        throw NoiseError(NoiseError::Case::outOfOrder);
    return static_cast<Value>(raw);
}

} // namespace pelko
