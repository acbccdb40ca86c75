#include "core-client/addressing/connection_failure.h"

namespace pelko {

std::optional<CoreConnectionFailure>
CoreConnectionFailure::fromRefusalCode(std::string_view code, std::string_view carriedVersion) {
    if (code == "HostUpgradeRequired" || code == "TerminalHostUpgradeRequired" ||
        code == "RequiredCapabilityUnavailable") {
        return CoreConnectionFailure{Case::hostUpdateRequired, std::nullopt,
                                     std::string(carriedVersion)};
    }
    if (code == "ClientUpgradeRequired" || code == "TerminalClientUpgradeRequired") {
        return CoreConnectionFailure{Case::appUpdateRequired, std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

} // namespace pelko
