#pragma once

// A host's status of one grant, checked against the review it was issued for.

#include "core/base/bytes.h"
#include "core/preview/preview_grant.h"

#include <optional>

namespace pelko {

struct CorePreviewStatus {
    CorePreviewAccess access;
    bool active = false;
    std::optional<Bytes> mailboxToken; // 32 bytes when present
    std::optional<CorePreviewGeneration> generation;

    // Whether this status is the reviewed grant: changed for any difference, or the access or
    // generation check's own case when one of them refuses first.
    void verify(const CorePreviewReview& review) const;

    friend bool operator==(const CorePreviewStatus&, const CorePreviewStatus&) = default;
};

} // namespace pelko
