// Arbitrary bytes as a saved host profile or a host's relay endpoint wire: reading either gives a
// record or refuses with one of the engine's errors, and a profile that reads writes back to JSON
// that reads as the same profile.
#include "core-client/addressing/connection_profile.h"
#include "core-client/addressing/endpoint_wire.h"
#include "core/json/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::json::value value;
    try {
        value = pelko::json::parse(pelko::ByteView(data, size));
    } catch (const pelko::Error&) {
        return 0;
    }
    try {
        auto profile = pelko::CoreHostProfile::fromJSON(value);
        (void)profile.connection.link();
        if (!(pelko::CoreHostProfile::fromJSON(profile.toJSON()) == profile))
            std::abort();
    } catch (const pelko::Error&) {
    }
    try {
        auto wire = pelko::CoreRelayEndpointWire::fromJSON(value);
        auto endpoint = wire.endpoint();
        (void)endpoint.link();
        (void)endpoint.callURL("recv?after=0&wait=25000");
        if (!(pelko::CoreRelayEndpointWire::of(endpoint).endpoint() == endpoint))
            std::abort();
    } catch (const pelko::Error&) {
    }
    return 0;
}
