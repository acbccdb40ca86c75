// Value readers the session event line, its token usage objects and the item rules share.
#pragma once

#include "decimal_internal.h"
#include "json_input_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/event_line.h>

namespace pelko::native {

// A number member's text must be digits with at most a leading minus sign: a fraction or an
// exponent is never a number here, and a big integer keeps its digits for the range check.
inline bool plain_number(const pelko_json_value* value) {
    return value != nullptr &&
           (value->kind == PELKO_JSON_INTEGER || value->kind == PELKO_JSON_BIG_INTEGER);
}

// An unsigned number up to `max`; "-" is taken only before zeros.
inline bool read_unsigned_number(const pelko_json_value* value, std::uint64_t max,
                                 std::uint64_t* out) {
    return plain_number(value) &&
           parse_unsigned(value->text, value->length, max, out) == DecimalError::none;
}

// A signed number within [min, max].
inline bool read_signed_number(const pelko_json_value* value, std::int64_t min, std::int64_t max,
                               std::int64_t* out) {
    if (!plain_number(value))
        return false;
    std::int64_t result = 0;
    if (value->kind == PELKO_JSON_INTEGER) {
        result = value->integer;
    } else if (parseSigned(value->text, value->length, &result) != DecimalError::none) {
        return false;
    }
    if (result < min || result > max)
        return false;
    *out = result;
    return true;
}

inline bool has_nul(const std::uint8_t* text, std::size_t length) {
    return length != 0 && std::memchr(text, 0, length) != nullptr;
}

inline pelko_event_text event_text(const pelko_json_value* string) {
    return pelko_event_text{string->text, string->length, 1};
}

// A value that is absent for the schema: no member, or JSON null.
inline bool absent(const pelko_json_value* value) {
    return value == nullptr || value->kind == PELKO_JSON_NULL;
}

inline bool bytes_equal(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                        std::size_t b_length) {
    return a_length == b_length && (a_length == 0 || std::memcmp(a, b, a_length) == 0);
}

} // namespace pelko::native
