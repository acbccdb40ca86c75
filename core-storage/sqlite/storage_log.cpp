#include "core-storage/sqlite/storage_log.h"

#include "core/base/error.h"

#include <string>
#include <syslog.h>

namespace pelko::storage::detail {

void logStorageFailure(std::string_view operation, const std::exception& error) noexcept {
    try {
        const std::string name(operation);
        if (const auto* known = dynamic_cast<const pelko::Error*>(&error)) {
            const std::string domain(known->domain());
            ::syslog(LOG_ERR, "%s failed: %s %d", name.c_str(), domain.c_str(), known->code());
        } else {
            ::syslog(LOG_ERR, "%s failed: unknown", name.c_str());
        }
    } catch (...) {
    }
}

} // namespace pelko::storage::detail
