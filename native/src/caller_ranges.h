// The byte ranges an entry is handed, checked together: each present (null only when empty) and
// not wrapping, and no two sharing a byte.
#pragma once

#include "common.h"

#include <cstddef>

namespace pelko::native {

struct CallerRange {
    const void* data;
    std::size_t length;
};

inline bool rangesApart(const CallerRange* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!range_ok(ranges[i].data, ranges[i].length))
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (overlaps(ranges[i].data, ranges[i].length, ranges[j].data, ranges[j].length))
                return false;
        }
    }
    return true;
}

} // namespace pelko::native
