#pragma once

// A host's trust status for device tests: the builder's rotation of host 0x11... to generation
// 1 (id 0x44..., key 0x66...), reported as authenticated by that generation.

#include "core-client/devices/trust_status.h"
#include "core/trust/testing/trust_record_builder.h"

namespace pelko::devices_test {

inline CoreTrustStatus
trustStatus(CoreTrustContext::Stage stage = CoreTrustContext::Stage::retiring,
            std::uint64_t grantRevision = 1) {
    const testing::TrustRecordBuilder builder;
    CoreTrustStatus status;
    status.context = CoreTrustContext::fromCanonical(builder.build());
    status.stage = stage;
    status.authenticatedKind = CoreTrustGeneration::Kind::generation;
    status.authenticatedID = Bytes(16, builder.candidateId);
    status.authenticatedSerial = builder.candidateSerial;
    status.grantRevision = grantRevision;
    return status;
}

} // namespace pelko::devices_test
