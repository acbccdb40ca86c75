/*
 * Turns the case of a draft submission error into a localized message or its lookup key, both
 * taken from one table.
 */
#include "core-storage/drafts/draft_submission_error.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko::storage {

namespace {

using platform::LocalizedText;

// Indexed by case.
constexpr std::array<LocalizedText, 3> kTexts{{
    {"g.71d2c8156b64d3fc17b7",
     "This draft revision was already submitted. Check its saved receipt.",
     "CoreDraftSubmissionError: errorDescription. The revision was sent by another command."},
    {"g.9a48a95c1342ba6dd776", "Another edit is current. Your text remains in Draft History.",
     "CoreDraftSubmissionError: errorDescription. The draft changed since it was read."},
    {"g.31587832f0058c4fc004",
     "This draft may already have been sent. Archive it before starting an empty draft.",
     "CoreDraftSubmissionError: errorDescription. A partly delivered command holds the draft."},
}};

} // namespace

// The case value is used directly as an index with no range check, so the entries of `kTexts` must
// follow the order of the cases, and a new case needs its entry at the same position.
std::string CoreDraftSubmissionError::description() const {
    return platform::localized(kTexts[static_cast<std::size_t>(errorCase())]);
}

// The view stays valid after the error object is gone, since it refers to the constant table.
std::string_view CoreDraftSubmissionError::descriptionKey() const {
    return kTexts[static_cast<std::size_t>(errorCase())].key;
}

} // namespace pelko::storage
