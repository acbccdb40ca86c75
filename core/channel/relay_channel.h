#pragma once

// The relay frame as the engine sees it: session id, counter and a copy of the body.

#include "core/base/bytes.h"

#include <cstdint>

namespace pelko {

struct RelayChannel {
    RelayChannel() = delete;

    // The counter of an empty frame; 2^64 - 1 marks a handshake frame.
    static constexpr std::uint64_t emptyFrameCounter = ~std::uint64_t{0} - 1;

    struct Frame {
        Bytes sessionID; // 8 bytes
        std::uint64_t counter = 0;
        Bytes body;

        // Parses one relay frame; throws NoiseError malformed for anything that is not one.
        static Frame parsing(ByteView bytes);

        friend bool operator==(const Frame&, const Frame&) = default;
    };
};

} // namespace pelko
