// The providers' published pages: sign-in pages, code callback pages and usage pages. The host
// names are settings kept in one table; schemes and paths are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pelko/status.h>

namespace pelko::native {

struct ProviderPage {
    const char* provider;
    const char* url;
    std::size_t length;
    bool takes_query;
};

// The sign-in pages in allow-list order.
const ProviderPage* signInPages(std::size_t* count);
// The pages that an authorize page may send its code back to.
const ProviderPage* codeCallbackPages(std::size_t* count);

// The usage page of an adapter; an empty text for any other adapter.
pelko_native_bytes usagePage(const char* adapter);

} // namespace pelko::native
