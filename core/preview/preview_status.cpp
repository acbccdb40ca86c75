/*
 * Compares a host's status with the review field by field before running the access and generation
 * checks, so that a plain difference is reported as changed.
 */
#include "core/preview/preview_status.h"

#include "core/preview/preview_error.h"

namespace pelko {

void CorePreviewStatus::verify(const CorePreviewReview& review) const {
    const auto changed = [] { throw CorePreviewError(CorePreviewErrorCase::changed); };
    if (generation != review.browser.generation)
        changed();
    if (access.id != review.grantID || access.scope != review.scope ||
        access.browser != review.browser.publicKey) {
        changed();
    }
    // The order is tested first because the unsigned difference wraps and could equal the lifetime
    // even with the expiry below the issue time.
    if (access.issuedAt >= access.expiresAt ||
        access.expiresAt - access.issuedAt != review.scope.lifetime) {
        changed();
    }
    access.check(access.issuedAt, true);
    if (generation)
        generation->verify(access, review.browser.hostPublicKey);
    if (active ? !mailboxToken || mailboxToken->size() != 32 : mailboxToken.has_value())
        changed();
}

} // namespace pelko
