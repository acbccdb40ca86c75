// Arbitrary text as a 32-byte key or a 16-byte identifier: refused or read, and what is read
// always renders back to the same digits.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/identifier.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> text(data, data + size);
    const auto length = static_cast<ptrdiff_t>(size);
    uint8_t key[32];
    if (pelko_hex_key_decode(text.data(), length, key) == PELKO_OK) {
        if (size != 64)
            std::abort();
        for (size_t i = 0; i < 2; ++i) {
            uint8_t digits[32];
            if (pelko_identifier_hex(key + 16 * i, digits) != PELKO_OK)
                std::abort();
            for (size_t k = 0; k < 32; ++k) {
                if (digits[k] != std::tolower(text[32 * i + k]))
                    std::abort();
            }
        }
    }
    uint8_t identifier[16];
    if (pelko_identifier_parse(text.data(), length, identifier) == PELKO_OK) {
        uint8_t digits[32];
        if (size != 32 || pelko_identifier_hex(identifier, digits) != PELKO_OK ||
            std::memcmp(digits, text.data(), 32) != 0) {
            std::abort();
        }
    }
    return 0;
}
