/*
 * Turns the case of a decision error into its text: the raw value picks a row of one table,
 * `description` localizes that row and `descriptionKey` returns just its key. Both go through
 * `textOf`, so key and text cannot come from different rows. The rows have to stay in the order of
 * the enum's values.
 */
#include "core-storage/decisions/core_decision_error.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko::storage {

namespace {

using platform::LocalizedText;

constexpr const char* kComment = "CoreReviewedDecision: errorDescription.";

// Indexed by raw value.
constexpr std::array<LocalizedText, 5> kTexts{{
    {"g.86ff68b1b595606a78c3", "The complete current request must be reviewed before deciding.",
     kComment},
    {"g.f274195676e44410a3c2",
     "Configure this secret on the host. It cannot be saved or sent as a remote answer.", kComment},
    {"g.be31583bf3e96274668e",
     "An earlier decision may have been delivered. Check its saved receipt before making "
     "another.",
     kComment},
    {"g.1302653e1171f1755f1c",
     "This request or its reviewed decision changed. Review the current request again.", kComment},
    {"g.e7db580c210c876b543b",
     "This decision was already attempted. Only its saved receipt can be checked.", kComment},
}};

// A value past the table gets row 0, the text of `invalidReview`: with five rows, raw value 5 does
// so instead of reading out of bounds.
const LocalizedText& textOf(CoreDecisionErrorCase c) {
    const auto raw = static_cast<std::size_t>(c);
    return raw < kTexts.size() ? kTexts[raw] : kTexts[0];
}

} // namespace

std::string CoreDecisionError::description() const {
    return platform::localized(textOf(errorCase()));
}

std::string_view CoreDecisionError::descriptionKey() const {
    return textOf(errorCase()).key;
}

} // namespace pelko::storage
