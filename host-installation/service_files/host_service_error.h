#pragma once

// The one error of host service management. `invalid` is a refusal (a rule is broken, or the
// installation is foreign, damaged or different): the caller must change something.
// `unavailable` says the service manager, a file or a command could not be reached or failed.
// `interruptionRequired` asks for leave to stop running agents.
//
//   throw HostServiceError::invalid(platform::localized(kSomeRule));
//   host_service::refuse(kSomeRule);                        // the same

#include "core/base/error.h"
#include "core/platform/strings_table.h"

#include <string>
#include <string_view>

namespace pelko {

enum class HostServiceErrorCase {
    invalid = 1,
    unavailable,
    interruptionRequired,
};

class HostServiceError final : public CaseError<HostServiceErrorCase> {
  public:
    static HostServiceError invalid(std::string message) {
        return {HostServiceErrorCase::invalid, std::move(message)};
    }
    static HostServiceError unavailable(std::string message) {
        return {HostServiceErrorCase::unavailable, std::move(message)};
    }
    static HostServiceError interruptionRequired() {
        return {HostServiceErrorCase::interruptionRequired, {}};
    }

    // The message of `invalid` and `unavailable`; empty for `interruptionRequired`.
    const std::string& message() const { return message_; }

    std::string description() const override;
    std::string_view domain() const override { return "pelko.host.service"; }

    friend bool operator==(const HostServiceError& a, const HostServiceError& b) {
        return a.errorCase() == b.errorCase() && a.message_ == b.message_;
    }

  private:
    HostServiceError(HostServiceErrorCase c, std::string message)
        : CaseError(c), message_(std::move(message)) {}

    std::string message_;
};

namespace host_service {

// Throws the refusal `invalid`, worded in the person's language.
[[noreturn]] void refuse(const platform::LocalizedText& text);

} // namespace host_service

} // namespace pelko
