#pragma once

// Failures the client database swallows (a replica page reported as rolled back, a rollback that
// failed after an error) still go to the storage log, worded only by their domain and code.

#include <exception>

namespace pelko::storage {

void logStorageFailure(const char* operation, std::exception_ptr error) noexcept;

} // namespace pelko::storage
