/*
 * Runs checkPreviewTrust over connections and reviews with and without a trust context, then over
 * a pair whose contexts differ in one digest byte. The direct hosts and the reviews come from the
 * same fixture, so trust is what varies between the direct-host rows.
 */
#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/network_endpoint.h"
#include "core-client/preview/preview_trust.h"
#include "core/base/testing/error_case.h"
#include "core/preview/preview_error.h"
#include "core/preview/testing/preview_fixtures.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using test_support::previewReview;
using test_support::previewTrustContext;

// The fixture review only lends its host identity and key; the trust under test comes from the
// parameter.
CoreConnectionProfile directHost(std::optional<CoreTrustContext> trust) {
    const auto review = previewReview();
    return CoreConnectionProfile::direct(
        CoreDirectHost(CoreNetworkEndpoint("192.0.2.7", 7000), review.scope.target.host,
                       review.browser.hostPublicKey,
                       *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"), std::move(trust)));
}

TEST(CheckPreviewTrust, NeedsTheSameTrustContextOnBothSidesOrNone) {
    struct Row {
        const char* name;
        CoreConnectionProfile connection;
        bool boundReview;
        std::optional<CorePreviewErrorCase> expected;
    };
    // Both sides present, both absent and each side alone are covered; nullopt stands for a call
    // that throws no CorePreviewError.
    const Row rows[] = {
        {"local socket, unbound review", CoreConnectionProfile::localSocket("/tmp/p.sock"), false,
         std::nullopt},
        {"host without trust, bound review", directHost(std::nullopt), true,
         CorePreviewErrorCase::changed},
        {"host with trust, unbound review", directHost(previewTrustContext()), false,
         CorePreviewErrorCase::changed},
        {"host with the same trust, bound review", directHost(previewTrustContext()), true,
         std::nullopt},
    };
    for (const auto& row : rows) {
        const auto review = previewReview(row.boundReview);
        EXPECT_EQ(errorCaseOf<CorePreviewError>([&] { checkPreviewTrust(row.connection, review); }),
                  row.expected)
            << row.name;
    }
    // Equal only field by field: another digest is another context.
    auto review = previewReview(true);
    // Flipping a bit changes the byte whatever the fixture holds, while a fixed value might happen
    // to equal it. The dereference needs the bound review made above.
    review.browser.generation->trust.digest[0] ^= 1;
    EXPECT_EQ(errorCaseOf<CorePreviewError>(
                  [&] { checkPreviewTrust(directHost(previewTrustContext()), review); }),
              CorePreviewErrorCase::changed);
}

} // namespace
} // namespace pelko
