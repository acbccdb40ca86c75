#pragma once

// The storage logger's failure line: the operation's name and the error's kind and code only,
// never the error's own message. Called from inside a catch block or with a caught error.

#include <exception>
#include <string_view>

namespace pelko::storage::detail {

void logStorageFailure(std::string_view operation, const std::exception_ptr& error) noexcept;

} // namespace pelko::storage::detail
