#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The two connection failures a host's refusal code can stand for: the host must be updated (to
// the version this client carries), or this application must be.
struct CoreConnectionFailure {
    enum class Case { hostUpdateRequired, appUpdateRequired };

    Case failure;
    // The host's own version, when known; a refusal code never tells it.
    std::optional<std::string> hostVersion;
    // For hostUpdateRequired: the host version that this client carries.
    std::optional<std::string> updateTo;

    // Reads a refusal code; nothing for codes that are not about versions.
    static std::optional<CoreConnectionFailure> fromRefusalCode(std::string_view code,
                                                                std::string_view carriedVersion);
};

} // namespace pelko
