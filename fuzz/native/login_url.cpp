// The sign-in page check on any URL, for a provider chosen by the first byte: an accepted URL
// is an https URL of printable ASCII within 1,024 bytes, never with a fragment.
#include <cstdlib>
#include <cstring>
#include <pelko/accounts.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const kProviders[] = {"codex", "claude", "groq", "opencode"};
    const char* provider = kProviders[data[0] % 4];
    const uint8_t* url = data + 1;
    const size_t n = size - 1;
    if (pelko_login_url_check(reinterpret_cast<const uint8_t*>(provider),
                              static_cast<ptrdiff_t>(std::strlen(provider)), url,
                              static_cast<ptrdiff_t>(n)) == 0) {
        return 0;
    }
    if (n < 8 || n > 1024 || std::memcmp(url, "https://", 8) != 0 ||
        std::memchr(url, '#', n) != nullptr || data[0] % 4 == 3) {
        std::abort();
    }
    for (size_t i = 0; i < n; ++i) {
        if (url[i] < 0x21 || url[i] > 0x7e)
            std::abort();
    }
    return 0;
}
