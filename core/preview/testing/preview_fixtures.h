#pragma once

// A valid preview review, with or without a generation bound to the trust record builder's
// rotation, for tests that change one field of it.

#include "core/preview/preview_grant.h"
#include "core/trust/core_trust_context.h"
#include "native/testing/trust_record_builder.h"

namespace pelko::test_support {

inline CoreTrustContext previewTrustContext() {
    return CoreTrustContext::fromCanonical(TrustRecordBuilder{}.build());
}

// The host of the trust record builder, so that a bound generation verifies.
inline CoreSessionTarget previewTarget() {
    std::array<std::uint8_t, 16> host{}, session{}, incarnation{};
    host.fill(0x11);
    session.fill(0x12);
    incarnation.fill(0x13);
    return {CoreIdentity(host), CoreIdentity(session), CoreIdentity(incarnation)};
}

inline CorePreviewReview previewReview(bool withGeneration = false) {
    CorePreviewReview review;
    review.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    std::array<std::uint8_t, 16> grant{};
    grant.fill(0x21);
    review.grantID = CoreIdentity(grant);
    review.scope = CorePreviewScope{previewTarget(), 5173, false, 300, "/"};
    review.browser.publicKey = Bytes(32, 0x31);
    review.browser.hostPublicKey = Bytes(32, TrustRecordBuilder{}.candidateKey);
    review.browser.relay = Bytes{'{', '}'};
    review.labels = {"Agent", "~/project", "Studio"};
    if (withGeneration)
        review.browser.generation = CorePreviewGeneration(previewTrustContext(), Bytes(32, 0x41));
    return review;
}

} // namespace pelko::test_support
