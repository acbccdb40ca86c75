#pragma once

// A liveness record the host sends with its heartbeat interval.

#include "core/base/bytes.h"
#include "core/policy/carrier_policy.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelko {

struct CoreHostLiveness {
    std::uint64_t alive = 0;   // "alive"; carried, not read
    std::uint32_t everyMs = 0; // "every_ms"

    // The carrier policy's plan for the interval; nothing outside 1,000 to 60,000 ms.
    std::optional<CoreCarrierPolicy::Liveness> plan() const {
        return CoreCarrierPolicy::liveness(std::chrono::milliseconds(everyMs));
    }

    // Both keys required; nothing when the bytes do not read.
    static std::optional<CoreHostLiveness> fromData(ByteView data);

    friend bool operator==(const CoreHostLiveness&, const CoreHostLiveness&) = default;
};

// The starting interval of the host connections of this engine.
inline constexpr std::chrono::milliseconds defaultLivenessInterval{10'000};

} // namespace pelko
