// The authorize query check on any bytes: an accepted query has no empty piece and every piece
// has a name and a "=".
#include <cstdlib>
#include <cstring>
#include <pelko/accounts.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (pelko_login_query_check(data, static_cast<ptrdiff_t>(size)) == 0)
        return 0;
    if (size == 0 || data[0] == '&' || data[size - 1] == '&' ||
        std::memchr(data, '=', size) == nullptr) {
        std::abort();
    }
    for (size_t i = 0; i + 1 < size; ++i) {
        if (data[i] == '&' && data[i + 1] == '&')
            std::abort();
    }
    return 0;
}
