#pragma once

// The "preview" a host answers "preview.read" with for a reviewed grant: every field as the
// review has it, issued at `issuedAt` for the reviewed lifetime, active exactly when it carries
// a mailbox token.

#include "core/bytes/byte_helpers.h"
#include "core/preview/preview_grant.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace pelko::test_support {

inline boost::json::object previewGrantReply(const CorePreviewReview& review,
                                             std::uint64_t issuedAt,
                                             std::optional<std::string> mailboxToken) {
    const CoreSessionTarget& at = review.scope.target;
    boost::json::object grant{{"id", review.grantID.text()},
                              {"target",
                               {{"host", at.host.text()},
                                {"session", at.session.text()},
                                {"incarnation", at.incarnation.text()}}},
                              {"port", review.scope.port},
                              {"ipv6", review.scope.ipv6},
                              {"active", mailboxToken.has_value()},
                              {"browser_key", coreHexString(review.browser.publicKey)},
                              {"host_key", coreHexString(review.browser.hostPublicKey)},
                              {"issued_at", issuedAt},
                              {"expires_at", issuedAt + review.scope.lifetime}};
    if (mailboxToken)
        grant["mailbox_token"] = *mailboxToken;
    return {{"preview", std::move(grant)}};
}

} // namespace pelko::test_support
