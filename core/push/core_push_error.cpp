/*
 * Maps each refusal case to the sentence shown to people. Each sentence is a constant entry
 * holding a string-table key, its English wording and one shared comment, and `errorDescription`
 * hands the entry for its case to the platform lookup.
 */
#include "core/push/core_push_error.h"

#include "core/platform/strings_table.h"

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr std::string_view kComment = "CorePush: errorDescription.";

constexpr LocalizedText kInvalid{
    "g.422d68ceb2a25bf2896b",
    "This notification could not be verified. Open the attention inbox to refresh.", kComment};
constexpr LocalizedText kExpired{"g.268e66ee7d6510001dab",
                                 "This notification expired. Open the attention inbox to refresh.",
                                 kComment};
constexpr LocalizedText kUntrusted{"g.4d3155fed7eafe6d339c",
                                   "This notification does not belong to an enabled, paired host.",
                                   kComment};
constexpr LocalizedText kUnavailable{
    "g.9abe1adcd2703d1f1319", "Remote notifications are not configured for this host.", kComment};

} // namespace

std::string CorePushError::errorDescription() const {
    switch (case_) {
    case Case::invalid:
        return platform::localized(kInvalid);
    case Case::expired:
        return platform::localized(kExpired);
    case Case::untrusted:
        return platform::localized(kUntrusted);
    case Case::unavailable:
        return platform::localized(kUnavailable);
    }
    // Reached only if `case_` holds a number outside the four enumerators, as a cast could give;
    // control would otherwise run off the end. With no `default` above, compilers that warn on
    // unhandled enumerators can point out a new case.
    return platform::localized(kInvalid);
}

} // namespace pelko
