// The product-analytics contract document, compiled in as constant text.
#pragma once

#include <cstddef>

namespace pelko::native {

struct ProductContract {
    const char* text;
    std::size_t length;
};

ProductContract product_contract_document();

} // namespace pelko::native
