#pragma once

// Which host, host key, relay endpoint and trust generation a browser preview of one session
// is bound to. Every new review is made against one, and a review whose fields no longer match
// the context of its session is refused as changed.

#include "core-client/addressing/relay_endpoint.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/preview/preview_grant.h"

#include <optional>

namespace pelko {

struct CorePreviewContext {
    CoreIdentity host;
    Bytes publicKey;
    CoreRelayEndpoint relay;
    // Present when the host is reached under a trust context.
    std::optional<CorePreviewGeneration> generation;

    // Field by field; two absent generations are equal.
    friend bool operator==(const CorePreviewContext&, const CorePreviewContext&) = default;
};

} // namespace pelko
