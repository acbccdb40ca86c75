#include "core-storage/journals/journal_errors.h"

namespace pelko {

std::string CoreEnrollmentRecoveryError::description() const {
    switch (errorCase()) {
    case Case::invalid:
        return "This saved access request is invalid. Its identity and commands were not changed.";
    case Case::changed:
        return "This saved access request changed. Review it again before it continues.";
    case Case::attempted:
        return "This saved access request was already sent once.";
    case Case::quota:
        return "Too many saved access requests are waiting.";
    }
    return "This saved access request cannot be used.";
}

std::string CoreRelayUpgradeError::description() const {
    switch (errorCase()) {
    case Case::changed:
        return "The reviewed connection changed. Its original profile and saved work remain "
               "available.";
    case Case::quota:
        return "Too many reviewed connection changes are waiting.";
    case Case::unverified:
        return "The reviewed connection could not be verified.";
    }
    return "The reviewed connection cannot be used.";
}

std::string CoreTrustAdoptionError::description() const {
    switch (errorCase()) {
    case Case::changed:
        return "This host key review changed. The original connections, keys and commands "
               "remain saved.";
    case Case::unverified:
        return "This host key review could not be verified.";
    case Case::quota:
        return "Too many host key reviews are waiting.";
    case Case::checkOnly:
        return "This host key review can only be checked here.";
    case Case::reviewRequired:
        return "Review this host key change before it is used.";
    }
    return "This host key review cannot be used.";
}

} // namespace pelko
