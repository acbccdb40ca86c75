/*
 * Turns a failure of any exception type into a short log line. classify() rethrows the stored
 * exception to learn its type and reduces it to a kind and a number. failureDescription() and
 * isCancellationForLog() both read that result, and logFailure() uses the second to choose between
 * a debug and an error line, then the first for the words. The error's own message is not read on
 * this path, so its text does not reach the log.
 */
#include "core/diagnostics/pelko_log.h"

#include "core/base/error.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <filesystem>
#include <system_error>

namespace pelko::pelko_log {
namespace {

enum class Kind { cancelled, network, storage, posix, other };

// The code counts only for network, storage and posix; the other kinds leave it 0 and their
// wording omits it.
struct Classified {
    Kind kind;
    long long code = 0;
    // A URL-loading error with the loading system's cancellation code: worded as the network
    // error it is, but logged as a cancellation.
    bool cancelledLoad = false;
};

// Matching by prefix takes in a whole family of categories, such as "asio.netdb", which carries
// host_not_found.
bool isNetworkCategory(std::string_view name) {
    return name.starts_with("asio.") || name.starts_with("beast.");
}

Classified classify(const std::exception_ptr& error) {
    // std::rethrow_exception requires a non-null pointer, so an empty one is settled here and ends
    // up as "operation failed".
    if (!error)
        return {Kind::other};
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return {Kind::cancelled};
    } catch (const Error& e) {
        auto domain = e.domain();
        if (domain == kNetworkErrorDomain) {
            return {Kind::network, e.code(), e.code() == kNetworkCancelledCode};
        }
        if (domain == kSystemStorageErrorDomain)
            return {Kind::storage, e.code()};
        if (domain == kPosixErrorDomain)
            return {Kind::posix, e.code()};
        // An Error from any other domain loses its code as well: "pelko.database" with code 3 is
        // worded just "operation failed".
        return {Kind::other};
    } catch (const std::filesystem::filesystem_error& e) {
        // filesystem_error derives from std::system_error, so this handler has to come before that
        // one; otherwise a generic-category code would be classed as posix.
        return {Kind::storage, e.code().value()};
    } catch (const boost::system::system_error& e) {
        // Must come before the category tests: on POSIX platforms operation_aborted is ECANCELED
        // in the system category and would otherwise be worded as an I/O error.
        if (e.code() == boost::asio::error::operation_aborted)
            return {Kind::cancelled};
        const auto& category = e.code().category();
        if (category == boost::system::system_category() ||
            category == boost::system::generic_category())
            return {Kind::posix, e.code().value()};
        if (isNetworkCategory(category.name()))
            return {Kind::network, e.code().value()};
        return {Kind::other};
    } catch (const std::system_error& e) {
        // The std categories are compared here and the Boost ones above, each exception type
        // against its own library's category objects.
        const auto& category = e.code().category();
        if (category == std::system_category() || category == std::generic_category())
            return {Kind::posix, e.code().value()};
        return {Kind::other};
    } catch (...) {
        return {Kind::other};
    }
}

} // namespace

// Each logger is made once, on first use (thread-safe static initialisation).
const platform::Logger& relay() {
    // Callers may keep the returned reference, since the static lives until the program exits.
    static const platform::Logger l(std::string(subsystem), "relay");
    return l;
}
const platform::Logger& sync() {
    static const platform::Logger l(std::string(subsystem), "sync");
    return l;
}
const platform::Logger& host() {
    static const platform::Logger l(std::string(subsystem), "host");
    return l;
}
const platform::Logger& conversation() {
    static const platform::Logger l(std::string(subsystem), "conversation");
    return l;
}
const platform::Logger& storage() {
    static const platform::Logger l(std::string(subsystem), "storage");
    return l;
}
const platform::Logger& voice() {
    static const platform::Logger l(std::string(subsystem), "voice");
    return l;
}
const platform::Logger& voiceTrace() {
    static const platform::Logger l(std::string(subsystem), "voice.trace");
    return l;
}
const platform::Logger& voiceCore() {
    static const platform::Logger l(std::string(subsystem), "voice.core");
    return l;
}
const platform::Logger& push() {
    static const platform::Logger l(std::string(subsystem), "push");
    return l;
}
const platform::Logger& pairing() {
    static const platform::Logger l(std::string(subsystem), "pairing");
    return l;
}
const platform::Logger& lifecycle() {
    static const platform::Logger l(std::string(subsystem), "lifecycle");
    return l;
}
const platform::Logger& attachments() {
    static const platform::Logger l(std::string(subsystem), "attachments");
    return l;
}
const platform::Logger& billing() {
    static const platform::Logger l(std::string(subsystem), "billing");
    return l;
}
const platform::Logger& ui() {
    static const platform::Logger l(std::string(subsystem), "ui");
    return l;
}

// Wider than Kind::cancelled: a network error with kNetworkCancelledCode also counts, although
// failureDescription() words it with its code.
bool isCancellationForLog(const std::exception_ptr& error) {
    const Classified c = classify(error);
    return c.kind == Kind::cancelled || c.cancelledLoad;
}

std::string failureDescription(const std::exception_ptr& error) {
    auto c = classify(error);
    switch (c.kind) {
    case Kind::cancelled:
        return "cancelled";
    case Kind::network:
        return "network error (" + std::to_string(c.code) + ")";
    case Kind::storage:
        return "system storage error (" + std::to_string(c.code) + ")";
    case Kind::posix:
        return "system I/O error (" + std::to_string(c.code) + ")";
    // Leaves the switch for the return below; without a default label, compilers that warn about
    // unhandled enumerators can point out a new Kind here.
    case Kind::other:
        break;
    }
    return "operation failed";
}

void logFailure(const platform::Logger& logger, std::string_view operation,
                const std::exception_ptr& error) noexcept {
    try {
        // Decided before either level test, because the answer picks which level is asked about.
        if (isCancellationForLog(error)) {
            if (!logger.isEnabled(platform::LogLevel::debug))
                return;
            logger.debug("%{public}s cancelled", {operation});
            return;
        }
        // Tested before the description is built, so a disabled level costs no string work.
        if (!logger.isEnabled(platform::LogLevel::error))
            return;
        auto words = failureDescription(error);
        logger.error("%{public}s failed: %{public}s", {operation, words});
    } catch (...) {
        // Out of memory while logging: the record is dropped.
    }
}

} // namespace pelko::pelko_log
