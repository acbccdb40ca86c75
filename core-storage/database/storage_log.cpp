#include "core-storage/database/storage_log.h"

#include "core/base/error.h"

#include <syslog.h>

namespace pelko::storage {

void logStorageFailure(const char* operation, std::exception_ptr error) noexcept {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const Cancelled&) {
        syslog(LOG_DEBUG, "%s cancelled", operation);
    } catch (const Error& e) {
        // Worded by domain and code only: a message may carry user data.
        std::string domain(e.domain());
        syslog(LOG_ERR, "%s failed: %s (%d)", operation, domain.c_str(), e.code());
    } catch (...) {
        syslog(LOG_ERR, "%s failed: operation failed", operation);
    }
}

} // namespace pelko::storage
