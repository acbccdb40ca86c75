#pragma once

// The recovery class of every failure met while talking to a host: it decides whether a read is
// sent once more, how long to wait first, and whether the connection or the host's identity
// failed.

#include "core/reachability/core_recovery.h"

#include <cstdint>
#include <exception>
#include <string_view>

namespace pelko {

// A host refusal code, compared exactly.
CoreRecovery::Event refusalClass(std::string_view code);
CoreRecovery::Event errorClass(const std::exception_ptr& error);
// Milliseconds to wait before a retry, given the monotonic milliseconds now.
std::uint64_t retryDelay(const std::exception_ptr& error, std::uint64_t nowMilliseconds);
bool isConnectionFailure(const std::exception_ptr& error);

} // namespace pelko
