#pragma once

// The storage logger's failure line: the operation's name and the error's kind and code only,
// never the error's own message. Failures the storage layer swallows (a rollback that failed after
// an error, a replica page reported as rolled back) still go here. Called from inside a catch
// block or with a caught error; never fails its caller.

#include <exception>
#include <string_view>

namespace pelko::storage {

void logStorageFailure(std::string_view operation, const std::exception_ptr& error) noexcept;

} // namespace pelko::storage
