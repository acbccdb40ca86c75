// The rules a saved host-key review keeps, checked before every write and after every read.

#include "host-installation/key_trust_records/host_trust_records.h"

#include <set>

namespace pelko {

void HostTrustIntent::validate() const {
    requireTrustRule(version == 1);
    requireTrustRule(id != retirementID);
    requireTrustRule(
        inspection.version == 1 && inspection.clean && inspection.stateDirectory.starts_with('/') &&
        isLowercaseHex(inspection.host, 16) && isLowercaseHex(inspection.publicKey, 32));
    requireTrustRule(attempts.size() <= kMaxAttempts);
    std::set<Uuid> ids;
    for (const auto& attempt : attempts)
        requireTrustRule(ids.insert(attempt.id).second);
    requireTrustRule(!outcomeUncertain || !attempts.empty());
    requireTrustRule(!completionObserved.value_or(false) || status.has_value());
    requireTrustRule(!dismissed || (attempts.empty() && !status));
    for (const auto& attempt : attempts) {
        requireTrustRule((attempt.action == HostTrustAction::retire) ==
                         attempt.retirement.has_value());
        requireTrustRule(!attempt.contextDigest || isLowercaseHex(*attempt.contextDigest, 32));
        requireTrustRule(
            !attempt.retirement ||
            (attempt.contextDigest && isLowercaseHex(attempt.retirement->inventoryDigest, 32)));
    }
    if (status)
        status->validate(*this);
    if (retirement)
        retirement->validate(*this);
}

} // namespace pelko
