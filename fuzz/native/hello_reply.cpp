// The host's hello reply.
#include <cstdlib>
#include <pelko/hello.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the arena is allocated once and later inputs run over whatever bytes earlier ones
    // left in it.
    static std::vector<uint8_t> arena(PELKO_COMPAT_ARENA);
    pelko_status s = pelko_compat_reply_check(data, static_cast<ptrdiff_t>(size), arena.data(),
                                              static_cast<ptrdiff_t>(arena.size()));
    // A bad argument is accepted only for a reply over the maximum size.
    bool known = s == PELKO_OK || s == PELKO_MALFORMED || s == PELKO_UNSUPPORTED_VERSION ||
                 (s == PELKO_BAD_ARGUMENT && size > PELKO_COMPAT_REPLY_MAX);
    if (!known)
        std::abort();
    return 0;
}
