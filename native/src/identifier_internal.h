// Identifiers, targets and fixed-length hexadecimal fields for the native readers, answering
// the shared error kinds of json_input.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pelko/json_input.h>
#include <pelko/status.h>

namespace pelko::native {

// Exactly 32 lowercase digits into 16 bytes, or PELKO_ERROR_INVALID_IDENTIFIER.
std::uint32_t identifierParse(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// "host", "session" and "incarnation" of an object, in that order; the first failure is
// PELKO_JSON_NOT_OBJECT, PELKO_JSON_MISSING, PELKO_JSON_WRONG_TYPE or
// PELKO_ERROR_INVALID_IDENTIFIER. `target` is written only on success.
std::uint32_t parseTarget(const pelko_json_value* value, pelko_target* target);

// Exactly 2 * `count` hexadecimal digits of either case into `count` bytes; `out` is written
// only on success.
bool hexDecodeFixed(const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                    std::size_t count);

// Exactly 64 digits of either case into a 32-byte key, or PELKO_ERROR_INVALID_VALUE.
std::uint32_t hexKeyDecode(const std::uint8_t* text, std::size_t length, std::uint8_t* key);

} // namespace pelko::native
