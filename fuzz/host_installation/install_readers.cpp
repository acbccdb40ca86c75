// Arbitrary bytes as an install record, a security policy or a payload manifest: each reader
// either gives a value or refuses with one of the installer's errors; it never crashes and never
// throws anything else. A value that is read must also survive being written and read again.
#include "core/json/json_reader.h"
#include "host-installation/payload/host_setup_payload.h"
#include "host-installation/service/host_service_record.h"
#include "host-installation/service/host_service_security_policy.h"
#include "host-installation/service/validated_relay.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelko::ByteView bytes(data, size);
    try {
        auto record = pelko::HostServiceRecord::decode(bytes);
        if (pelko::HostServiceRecord::decode(record.encode()) != record)
            std::abort();
        (void)record.securityReport();
    } catch (const pelko::Error&) {
    }
    try {
        auto policy = pelko::HostServiceSecurityPolicy::fromJSON(pelko::json::parse(bytes));
        if (pelko::HostServiceSecurityPolicy::fromJSON(policy.toJSON()) != policy)
            std::abort();
    } catch (const pelko::Error&) {
    }
    try {
        auto payload = pelko::HostSetupPayload::decode(bytes);
        (void)payload.describesKnownRelease();
        (void)pelko::validatedRelay(payload.relay);
    } catch (const pelko::Error&) {
    }
    return 0;
}
