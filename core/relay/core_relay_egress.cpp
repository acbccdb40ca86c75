#include "core/relay/core_relay_egress.h"

#include "core/errors/noise_error.h"

#include <array>
#include <pelko/egress.h>

namespace pelko {

Bytes CoreRelayEgress::routeV2(ByteView key, std::uint32_t epoch) {
    if (key.size() != 32)
        throw NoiseError(NoiseError::Case::malformed);
    // The key is copied first, so the output can never overlap the caller's bytes.
    std::array<std::uint8_t, 32> input{};
    std::copy(key.begin(), key.end(), input.begin());
    Bytes route(16);
    NoiseError::check(pelko_relay_route_v2(input.data(), epoch, route.data()));
    return route;
}

} // namespace pelko
