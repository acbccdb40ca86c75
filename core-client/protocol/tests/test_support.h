#pragma once

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <string>
#include <string_view>

namespace pelko::test_support {

inline boost::json::value parse(std::string_view text) {
    return json::parse(text);
}

inline std::string text(const Bytes& bytes) {
    return toString(bytes);
}

// Identities whose hexadecimal form is one repeated digit, easy to read in fixtures.
inline CoreIdentity identity(char digit) {
    return CoreIdentity::fromHex(std::string(32, digit));
}
inline CoreSessionTarget target(char h, char s, char i) {
    return {identity(h), identity(s), identity(i)};
}
inline std::string hex(char digit) {
    return std::string(32, digit);
}

} // namespace pelko::test_support
