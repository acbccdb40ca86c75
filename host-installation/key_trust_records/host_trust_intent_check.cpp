// The rules a saved host-key review keeps, checked before every write and after every read.

#include "host-installation/key_trust_records/host_trust_records.h"

#include <set>

namespace pelko {

namespace {

void require(bool rule) {
    if (!rule)
        throwInvalidTrustReadout();
}

} // namespace

void HostTrustIntent::validate() const {
    require(version == 1);
    require(id != retirementID);
    require(inspection.version == 1 && inspection.clean &&
            inspection.stateDirectory.starts_with('/') && isLowercaseHex(inspection.host, 16) &&
            isLowercaseHex(inspection.publicKey, 32));
    require(attempts.size() <= kMaxAttempts);
    std::set<Uuid> ids;
    for (const auto& attempt : attempts)
        require(ids.insert(attempt.id).second);
    require(!outcomeUncertain || !attempts.empty());
    require(!completionObserved.value_or(false) || status.has_value());
    require(!dismissed || (attempts.empty() && !status));
    for (const auto& attempt : attempts) {
        require((attempt.action == HostTrustAction::retire) == attempt.retirement.has_value());
        require(!attempt.contextDigest || isLowercaseHex(*attempt.contextDigest, 32));
        require(!attempt.retirement ||
                (attempt.contextDigest && isLowercaseHex(attempt.retirement->inventoryDigest, 32)));
    }
    if (status)
        status->validate(*this);
    if (retirement)
        retirement->validate(*this);
}

} // namespace pelko
