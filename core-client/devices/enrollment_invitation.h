#pragma once

// The invitation a status-only connector enrolls with. The client only asks whether one is
// present; enrollment reads its contents.

#include "core/base/bytes.h"

namespace pelko {

struct CoreEnrollmentInvitation {
    Bytes encoded;
    friend bool operator==(const CoreEnrollmentInvitation&,
                           const CoreEnrollmentInvitation&) = default;
};

} // namespace pelko
