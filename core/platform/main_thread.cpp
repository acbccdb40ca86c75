#include "core/platform/main_thread.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace pelko::platform {

bool onMainThread() noexcept {
    // The first thread's id is the process id (in a forked child too, for the forking thread).
    return ::gettid() == ::getpid();
}

void requireMainThread(std::source_location where) noexcept {
    if (onMainThread())
        return;
    std::fprintf(stderr, "%s ran off the main executor\n", where.function_name());
    std::abort();
}

} // namespace pelko::platform
