#pragma once

// The one check of UTF-8 text, answered by the native core's reader so that every layer agrees
// on what is well formed.

#include "core/base/bytes.h"

#include <string_view>

namespace pelko {

// True for well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF. The
// empty text is well formed.
bool isValidUTF8(ByteView text);
inline bool isValidUTF8(std::string_view text) {
    return isValidUTF8(asBytes(text));
}

} // namespace pelko
