#include "core-storage/database/storage_log.h"

#include "core/diagnostics/pelko_log.h"

namespace pelko::storage {

void logStorageFailure(const char* operation, std::exception_ptr error) noexcept {
    try {
        PelkoLog::logFailure(PelkoLog::storage(), operation, error);
    } catch (...) {
        // Logging never fails its caller.
    }
}

} // namespace pelko::storage
