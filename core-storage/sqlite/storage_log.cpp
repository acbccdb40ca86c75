#include "core-storage/sqlite/storage_log.h"

#include "core/diagnostics/pelko_log.h"

namespace pelko::storage {

void logStorageFailure(std::string_view operation, const std::exception_ptr& error) noexcept {
    try {
        pelko_log::logFailure(pelko_log::storage(), operation, error);
    } catch (...) {
        // Logging never fails its caller.
    }
}

} // namespace pelko::storage
