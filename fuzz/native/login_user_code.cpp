// The device code check on any bytes: an accepted code is 6 to 32 bytes of upper-case letters,
// digits and at most one hyphen.
#include <cstdlib>
#include <pelko/accounts.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (pelko_login_user_code_check(data, static_cast<ptrdiff_t>(size)) == 0)
        return 0;
    if (size < 6 || size > 32)
        std::abort();
    int hyphens = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c == '-')
            ++hyphens;
        else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            std::abort();
    }
    if (hyphens > 1)
        std::abort();
    return 0;
}
