// What the push notice and push receiver sources share.
#pragma once

#include "common.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace pelko::native {

// An output range of `size` bytes at `out` that shares no byte with any of the inputs.
inline bool clear_of(const void* out, std::size_t size,
                     std::initializer_list<std::pair<const void*, std::size_t>> inputs) {
    for (const auto& [data, length] : inputs)
        if (overlaps(out, size, data, length))
            return false;
    return true;
}

} // namespace pelko::native
