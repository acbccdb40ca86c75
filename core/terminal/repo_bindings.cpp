/*
 * Gives a native call its own copy of a text.
 */
#include "core/terminal/repo_bindings.h"

#include <algorithm>

namespace pelko {

pelko_native_bytes CoreRepoBindings::Strings::copy(std::string_view text) {
    auto buffer = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(text.size(), 1));
    std::copy(text.begin(), text.end(), buffer.get());
    const pelko_native_bytes bytes{buffer.get(), static_cast<std::ptrdiff_t>(text.size())};
    // Moving the owner leaves the bytes in place, so the pointer in `bytes` stays good.
    buffers_.push_back(std::move(buffer));
    return bytes;
}

} // namespace pelko
