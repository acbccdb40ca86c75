#include "core-storage/journals/journal_errors.h"

namespace pelko {

std::string CoreEnrollmentRecoveryError::description() const {
    switch (errorCase()) {
    case Case::invalid:
        return "This saved access request is invalid. Its identity and commands were not changed.";
    case Case::changed:
        return "The saved access request changed. Check its original result before continuing.";
    case Case::attempted:
        return "This access request was already attempted. Check its result or review a new "
               "invitation.";
    case Case::quota:
        return "The saved access request journal is full. Existing requests and keys remain "
               "saved.";
    }
    return "This saved access request cannot be used.";
}

std::string CoreRelayUpgradeError::description() const {
    switch (errorCase()) {
    case Case::changed:
        return "The reviewed connection changed. Its original profile and saved work remain "
               "available.";
    case Case::quota:
        return "Saved connection reviews are full. Existing reviews and connection profiles "
               "remain saved.";
    case Case::unverified:
        return "Verify this connection against the original host identity before saving it.";
    }
    return "The reviewed connection cannot be used.";
}

std::string CoreTrustAdoptionError::description() const {
    switch (errorCase()) {
    case Case::changed:
        return "This host key review changed. The original connections, keys and commands "
               "remain saved.";
    case Case::unverified:
        return "Verify and review the new host pin before requesting access to this "
               "generation.";
    case Case::quota:
        return "The host key review journal is full. Existing keys and recovery records remain "
               "saved.";
    case Case::checkOnly:
        return "This access request was already prepared. Check its original result; it will "
               "not be resent.";
    case Case::reviewRequired:
        return "Open Saved host key reviews to verify and save this separate generation "
               "connection.";
    }
    return "This host key review cannot be used.";
}

} // namespace pelko
