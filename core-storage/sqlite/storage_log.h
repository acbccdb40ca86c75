#pragma once

// The storage logger's failure line: the operation's name and the error's domain and code only,
// never the error's own message.

#include <exception>
#include <string_view>

namespace pelko::storage::detail {

void logStorageFailure(std::string_view operation, const std::exception_ptr& error) noexcept;

} // namespace pelko::storage::detail
