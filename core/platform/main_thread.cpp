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

#if __cpp_lib_source_location
void requireMainThread(std::source_location where) noexcept {
    const char* function = where.function_name();
#else
void requireMainThread(const char* function) noexcept {
#endif
    if (onMainThread())
        return;
    std::fprintf(stderr, "%s ran off the main executor\n", function);
    std::abort();
}

} // namespace pelko::platform
