#include "core/reachability/core_recovery.h"

#include <pelko/recovery.h>

namespace pelko {

CoreRecovery::Link CoreRecovery::resolveLink(std::uint32_t phase, bool path,
                                             std::uint64_t waitMilliseconds, Link current,
                                             bool seenOnline) {
    std::uint32_t out = 0;
    if (pelko_recovery_link(phase, path ? 1 : 0, waitMilliseconds,
                            static_cast<std::uint32_t>(current), seenOnline ? 1 : 0,
                            &out) != PELKO_OK ||
        out > static_cast<std::uint32_t>(Link::offline)) {
        return Link::offline;
    }
    return static_cast<Link>(out);
}

} // namespace pelko
