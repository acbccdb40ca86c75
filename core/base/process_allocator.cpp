#include "core/base/process_allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelko {

bool keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    constexpr int kMiB = 1024 * 1024;
    // Setting either one also stops glibc from moving both thresholds on its own.
    const bool mapped = ::mallopt(M_MMAP_THRESHOLD, 16 * kMiB) == 1;
    const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, 64 * kMiB) == 1;
    return mapped && trimmed;
#else
    return false;
#endif
}

} // namespace pelko
