// Arbitrary bytes as the daemon's trust status and retirement review and as a saved host-key
// review: each reader either gives a value or refuses with one of the engine's errors; it never
// crashes and never throws anything else. A value that is read must survive being written in the
// saved form and read again, and its checks must refuse or pass without crashing.
#include "core/base/error.h"
#include "host-installation/key_trust_records/host_trust_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pelko;

namespace {

// A review of a stopped host, to check the readouts against; its status has a digest so that
// a retirement review reaches its grants.
HostTrustIntent review() {
    HostTrustIntent r;
    r.id = *Uuid::parse("E6E6E6E6-E6E6-E6E6-E6E6-E6E6E6E6E6E6");
    r.retirementID = *Uuid::parse("33333333-3333-3333-3333-333333333333");
    r.inspection.version = 1;
    r.inspection.stateDirectory = "/home/ana/.local/share/Pelko/host";
    r.inspection.host = std::string(16, '1') + std::string(16, 'a');
    r.inspection.publicKey = std::string(64, 'c');
    r.inspection.clean = true;
    r.completionObserved = false;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const HostTrustIntent base = review();
    ByteView bytes(data, size);
    try {
        auto status = readHostTrustStatus(bytes);
        if (HostTrustStatus::fromJSON(status.toJSON()) != status)
            std::abort();
        try {
            (void)status.trustContext();
            status.validate(base);
        } catch (const Error&) {
        }
    } catch (const Error&) {
    }
    try {
        auto retirement = readHostTrustRetirementReview(bytes);
        if (HostTrustRetirementReview::fromJSON(retirement.toJSON()) != retirement)
            std::abort();
        if (retirement.grants)
            for (const auto& grant : *retirement.grants)
                (void)grant.id();
        HostTrustIntent withStatus = base;
        withStatus.status.emplace();
        withStatus.status->contextDigest = retirement.contextDigest;
        withStatus.status->context = "AAAA";
        try {
            retirement.validate(withStatus);
        } catch (const Error&) {
        }
    } catch (const Error&) {
    }
    try {
        auto intent = readHostTrustIntent(bytes);
        if (HostTrustIntent::fromJSON(intent.toJSON()) != intent)
            std::abort();
        (void)intent.isFinished();
    } catch (const Error&) {
    }
    return 0;
}
