// A parsed JSON text with its own scratch, for tests of readers over the value tree.
#pragma once

#include <cstdint>
#include <pelko/json_input.h>
#include <string>
#include <vector>

namespace pelko::test_support {

struct ParsedJson {
    explicit ParsedJson(const std::string& text)
        : scratch(pelko_json_scratch_bound(text.size()) + 64) {
        error = pelko_json_parse(scratch.data(), scratch.size(),
                                 reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<ptrdiff_t>(text.size()), &root);
    }
    // A copy would get its own scratch block but keep the same root pointer as the first object.
    ParsedJson(const ParsedJson&) = delete;
    ParsedJson& operator=(const ParsedJson&) = delete;

    std::vector<std::uint8_t> scratch;
    const pelko_json_value* root = nullptr;
    std::uint32_t error = 0;
};

// The pointer is borrowed from text. With a literal, as in bytesOf("int"), it points into a
// temporary string that dies at the end of the full expression, so it has to be used within that
// call.
inline const std::uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

inline ptrdiff_t lengthOf(const std::string& text) {
    return static_cast<ptrdiff_t>(text.size());
}

} // namespace pelko::test_support
