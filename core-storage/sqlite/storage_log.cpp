#include "core-storage/sqlite/storage_log.h"

#include "core/base/error.h"

#include <string>
#include <syslog.h>

namespace pelko::storage::detail {

void logStorageFailure(std::string_view operation, const std::exception_ptr& failure) noexcept {
    try {
        const std::string name(operation);
        try {
            std::rethrow_exception(failure);
        } catch (const pelko::Error& known) {
            const std::string domain(known.domain());
            ::syslog(LOG_ERR, "%s failed: %s %d", name.c_str(), domain.c_str(), known.code());
        } catch (...) {
            ::syslog(LOG_ERR, "%s failed: operation failed", name.c_str());
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

} // namespace pelko::storage::detail
