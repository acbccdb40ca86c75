#include "core/base/utf8.h"

#include <pelko/json_input.h>

namespace pelko {

bool isValidUTF8(ByteView text) {
    std::uint8_t valid = 0;
    // A view of no bytes may have a null pointer, which the core refuses with a length.
    static constexpr std::uint8_t kEmpty = 0;
    const std::uint8_t* data = text.empty() ? &kEmpty : text.data();
    return pelko_utf8_valid(data, static_cast<std::ptrdiff_t>(text.size()), &valid) == PELKO_OK &&
           valid == 1;
}

} // namespace pelko
