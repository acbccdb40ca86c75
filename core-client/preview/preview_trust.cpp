/*
 * Reduces the review's optional generation to its trust context and compares that alone with the
 * connection's, so nothing else in the generation counts here.
 */
#include "core-client/preview/preview_trust.h"

#include "core/preview/preview_error.h"

namespace pelko {

void checkPreviewTrust(const CoreConnectionProfile& connection, const CorePreviewReview& review) {
    const std::optional<CoreTrustContext> reviewed =
        review.browser.generation ? std::optional(review.browser.generation->trust) : std::nullopt;
    if (reviewed != connection.trust())
        throw CorePreviewError(CorePreviewErrorCase::changed);
}

} // namespace pelko
