// The frame check every reader of relay frames runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelko::native {

inline constexpr std::uint64_t kHandshakeCounter = ~std::uint64_t{0};
inline constexpr std::uint64_t kEmptyCounter = ~std::uint64_t{0} - 1;

struct RelayFrameView {
    std::uint32_t kind;
    const std::uint8_t* session_id;
    std::uint64_t counter;
    const std::uint8_t* body;
    std::size_t body_length;
};

// kOutcomeOk with the view filled in, or kOutcomeMalformed. Reads only [frame, frame + length).
std::uint32_t relay_frame_check(const std::uint8_t* frame, std::size_t length, RelayFrameView& out);

} // namespace pelko::native
