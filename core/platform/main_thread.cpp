#include "core/platform/main_thread.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pelko::platform {
namespace {

// Set while the program starts, before main, on the process's first thread. Kept rather than
// asked of the system on each check, since a check runs on every call of the voice bindings.
const std::thread::id kMainThread = std::this_thread::get_id();

} // namespace

bool onMainThread() noexcept {
    return std::this_thread::get_id() == kMainThread;
}

void requireMainThread(std::source_location where) noexcept {
    if (onMainThread())
        return;
    std::fprintf(stderr, "%s ran off the main executor\n", where.function_name());
    std::abort();
}

} // namespace pelko::platform
