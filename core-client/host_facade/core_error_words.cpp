#include "core-client/host_facade/core_error_words.h"

#include "core/base/error.h"
#include "core/diagnostics/pelko_log.h"
#include "core/platform/strings_table.h"

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr std::string_view kComment =
    "CoreErrorWords: words. What a person reads for an error: Pelko's own errors say what "
    "happened in their own words; anything from the system (a file, the network, a database) "
    "gets a plain sentence instead of its raw description, which can carry codes, paths and "
    "jargon. Nothing here sends, retries or hides that something failed.";

constexpr LocalizedText kCancelled{"g.aed2a64e75734139ac89", "It stopped before it finished.",
                                   kComment};
constexpr LocalizedText kNetwork{"g.1a0690d362b55c9ab541",
                                 "Pelko couldn’t reach the network. Nothing was sent.", kComment};
constexpr LocalizedText kSomethingWrong{
    "g.36ba8e544970fdb5d2ef", "Something went wrong on this device. Nothing was sent.", kComment};

// The domains under which platform errors (network, storage, POSIX) travel as pelko::Error; they
// are not the system's own words.
bool isPlatformDomain(std::string_view domain) {
    return domain == pelko_log::kNetworkErrorDomain ||
           domain == pelko_log::kSystemStorageErrorDomain || domain == pelko_log::kPosixErrorDomain;
}

// The own description of one of the system's errors, when it has one.
std::string ownDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& own) {
        if (isPlatformDomain(own.domain()))
            return {};
        try {
            return own.description();
        } catch (...) {
            // A description that cannot be made is no description: the caller words the error
            // itself.
            return {};
        }
    } catch (...) {
        // Not one of the system's own errors: it has no own description.
        return {};
    }
}

} // namespace

std::string CoreErrorWords::words(const std::exception_ptr& error) {
    if (!error)
        return platform::localized(kSomethingWrong);
    const auto logged = pelko_log::failureDescription(error);
    if (logged == "cancelled")
        return platform::localized(kCancelled);
    if (auto own = ownDescription(error); !own.empty())
        return own;
    if (logged.starts_with("network error"))
        return platform::localized(kNetwork);
    return platform::localized(kSomethingWrong);
}

} // namespace pelko
