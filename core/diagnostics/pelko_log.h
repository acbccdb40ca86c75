#pragma once

// The engine's loggers (subsystem "ai.vornhale.pelko", one per category) and the one failure
// logger, which words an error only by its kind and numeric code, never by its own message.
//
//   pelko_log::storage().error("%{public}s failed", {"open"});
//   try { ... } catch (...) {
//       pelko_log::logFailure(pelko_log::storage(), "database open", std::current_exception());
//       throw;
//   }
//
// Error kinds for failureDescription: pelko::Error values whose domain() is one of the domains
// below, std::system_error / boost::system::system_error (system category: I/O; Asio's network
// categories and Beast: network; std::filesystem::filesystem_error: storage); anything else is
// "operation failed". Cancellation (pelko::Cancelled, an aborted operation, a network error with
// kNetworkCancelledCode) is logged as "%{public}s cancelled" at debug level; only the task's own
// cancellation is worded "cancelled", a cancelled load stays "network error (-999)".

#include "core/platform/logger.h"

#include <exception>
#include <string>
#include <string_view>

namespace pelko::pelko_log {

inline constexpr std::string_view subsystem = "ai.vornhale.pelko";

// Domains an area's pelko::Error may report so the failure logger words it with its code.
inline constexpr std::string_view kNetworkErrorDomain = "pelko.network";
inline constexpr std::string_view kSystemStorageErrorDomain = "pelko.system-storage";
inline constexpr std::string_view kPosixErrorDomain = "pelko.posix";
// The code a network error carries when its request was cancelled.
inline constexpr int kNetworkCancelledCode = -999;

const platform::Logger& relay();
const platform::Logger& sync();
const platform::Logger& host();
const platform::Logger& conversation();
const platform::Logger& storage();
const platform::Logger& voice();
const platform::Logger& voiceTrace();
const platform::Logger& voiceCore();
const platform::Logger& push();
const platform::Logger& pairing();
const platform::Logger& lifecycle();
const platform::Logger& attachments();
const platform::Logger& billing();
const platform::Logger& ui();

// "cancelled", "network error (N)", "system storage error (N)", "system I/O error (N)" or
// "operation failed".
std::string failureDescription(const std::exception_ptr& error);
bool isCancellationForLog(const std::exception_ptr& error);

// Never throws: logging does not fail its caller.
void logFailure(const platform::Logger& logger, std::string_view operation,
                const std::exception_ptr& error) noexcept;

} // namespace pelko::pelko_log
