#pragma once

// Whether a stored review still belongs to the trust context of the connection in use.

#include "core-client/addressing/connection_profile.h"
#include "core/preview/preview_grant.h"

namespace pelko {

// Passes when the review's generation and the connection's direct or relay host carry the same
// trust context, or neither carries one; throws CorePreviewError changed otherwise.
void checkPreviewTrust(const CoreConnectionProfile& connection, const CorePreviewReview& review);

} // namespace pelko
