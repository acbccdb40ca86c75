/*
 * Tests the status check by building a status that matches the fixture review, changing one side
 * or both, and comparing the resulting error case. Most rows change the status alone and expect
 * changed. The rows that change both sides alike get past the comparison and reach the access
 * check, whose own case then comes through. A separate test does the same for the generation
 * check.
 */
#include "core/base/testing/error_case.h"
#include "core/preview/preview_error.h"
#include "core/preview/preview_status.h"
#include "core/preview/testing/preview_fixtures.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Case = CorePreviewErrorCase;
using test_support::errorCaseOf;
using test_support::previewReview;

// The status a host gives for `review` when everything matches: active, issued at 1,000.
CorePreviewStatus matchingStatus(const CorePreviewReview& review) {
    // The expiry is derived from the review's lifetime, 1,000 + 300 = 1,300 for the fixture, so
    // the span matches exactly.
    CorePreviewAccess access{review.grantID, review.scope, review.browser.publicKey, 1000,
                             1000u + review.scope.lifetime};
    return {std::move(access), true, Bytes(32, 0x77), review.browser.generation};
}

TEST(CorePreviewStatus, VerifyRefusesEveryDifferenceFromTheReview) {
    struct Row {
        const char* name;
        bool boundReview;
        // Receives the review as well, for the rows that have to keep both sides equal.
        std::function<void(CorePreviewStatus&, CorePreviewReview&)> change;
        std::optional<Case> expected;
    };
    // The window rows work on 1,000 to 1,300: one second more or less gives a span of 301 or 299
    // instead of 300, and the swapped times put the expiry before the issue.
    const Row rows[] = {
        {"matching, unbound", false, [](auto&, auto&) {}, std::nullopt},
        {"matching, bound", true, [](auto&, auto&) {}, std::nullopt},
        {"inactive without a token", false,
         [](auto& s, auto&) {
             // Both steps are needed: an inactive status must carry no token, and a later row
             // shows that one which keeps it is changed.
             s.active = false;
             s.mailboxToken.reset();
         },
         std::nullopt},
        {"generation only in the review", true, [](auto& s, auto&) { s.generation.reset(); },
         Case::changed},
        {"generation only in the status", false,
         [](auto& s, auto&) { s.generation = previewReview(true).browser.generation; },
         Case::changed},
        {"generations that differ", true,
         [](auto& s, auto&) { s.generation->creator.generation.serial += 1; }, Case::changed},
        {"another grant id", false,
         [](auto& s, auto&) { s.access.id = CoreIdentity::fromHex(std::string(32, '3')); },
         Case::changed},
        {"another port", false, [](auto& s, auto&) { s.access.scope.port += 1; }, Case::changed},
        {"another path", false, [](auto& s, auto&) { s.access.scope.path = "/other"; },
         Case::changed},
        {"another browser key", false, [](auto& s, auto&) { s.access.browser[0] ^= 1; },
         Case::changed},
        {"one second longer", false, [](auto& s, auto&) { s.access.expiresAt += 1; },
         Case::changed},
        {"one second shorter", false, [](auto& s, auto&) { s.access.expiresAt -= 1; },
         Case::changed},
        {"expiry before issue", false,
         [](auto& s, auto&) { std::swap(s.access.issuedAt, s.access.expiresAt); }, Case::changed},
        {"active with a 31-byte token", false,
         [](auto& s, auto&) { s.mailboxToken = Bytes(31, 0x77); }, Case::changed},
        {"active with a 33-byte token", false,
         [](auto& s, auto&) { s.mailboxToken = Bytes(33, 0x77); }, Case::changed},
        {"active without a token", false, [](auto& s, auto&) { s.mailboxToken.reset(); },
         Case::changed},
        {"inactive with a token", false, [](auto& s, auto&) { s.active = false; }, Case::changed},
        // The comparison holds, the access check refuses the form on its own terms.
        {"a lifetime of 30 seconds", false,
         [](auto& s, auto& r) {
             // All three values move together. Leaving out either scope's lifetime or the expiry
             // would stop at the comparison with changed, before the access check could refuse 30
             // as below its minimum of 60.
             r.scope.lifetime = 30;
             s.access.scope.lifetime = 30;
             s.access.expiresAt = s.access.issuedAt + 30;
         },
         Case::invalid},
        {"port 0 on both sides", false,
         [](auto& s, auto& r) {
             r.scope.port = 0;
             s.access.scope.port = 0;
         },
         Case::invalid},
    };
    for (const auto& row : rows) {
        CorePreviewReview review = previewReview(row.boundReview);
        // Built before the row's change, so that a change to one side becomes a difference between
        // the two.
        CorePreviewStatus status = matchingStatus(review);
        row.change(status, review);
        EXPECT_EQ(errorCaseOf<CorePreviewError>([&] { status.verify(review); }), row.expected)
            << row.name;
    }
}

TEST(CorePreviewStatus, VerifyRunsTheGenerationCheckOfABoundStatus) {
    // Equal generations that no longer bind the access to the reviewed host key.
    CorePreviewReview review = previewReview(true);
    CorePreviewStatus status = matchingStatus(review);
    // Replaced after the status is built. A status holds no host key to compare, so only the
    // generation check can notice this.
    review.browser.hostPublicKey = Bytes(32, 0x01);
    EXPECT_EQ(errorCaseOf<CorePreviewError>([&] { status.verify(review); }), Case::changed);
}

} // namespace
} // namespace pelko
