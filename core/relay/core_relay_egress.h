#pragma once

// The relay egress rules the engine needs outside a relay connection.

#include "core/base/bytes.h"

#include <cstdint>

namespace pelko {

struct CoreRelayEgress {
    CoreRelayEgress() = delete;

    // The 16-byte route of a self-certifying endpoint, derived by the native core from its
    // 32-byte authentication key and its epoch. Throws NoiseError malformed for a key of any
    // other length, and the status's NoiseError when the native call refuses.
    static Bytes routeV2(ByteView key, std::uint32_t epoch);
};

} // namespace pelko
