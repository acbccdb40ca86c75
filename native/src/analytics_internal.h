// The product-analytics contract document, compiled in as constant text in parts by concern and
// handed out as the parts one after another (analytics_contract.cpp lists them in order).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelko::native {

// One part of the document: its text, without a terminating NUL.
struct ProductContract {
    const char* text;
    std::size_t length;
};

ProductContract product_contract_events();    // analytics_contract_events.cpp
ProductContract product_contract_native();    // analytics_contract_native.cpp
ProductContract product_contract_reporting(); // analytics_contract_reporting.cpp

// The whole document's length in bytes.
std::size_t product_contract_length();
// Writes the whole document to `output`, which holds product_contract_length() bytes.
void product_contract_write(std::uint8_t* output);

} // namespace pelko::native
