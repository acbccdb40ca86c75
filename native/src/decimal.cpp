#include "common.h"
#include "decimal_internal.h"

#include <pelko/decimal.h>

namespace pelko::native {

DecimalError parse_unsigned(const std::uint8_t* text, std::size_t length, std::uint64_t max,
                            std::uint64_t* value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == length)
        return DecimalError::invalidCharacter;
    std::uint64_t result = 0;
    bool overflow = false;
    bool previous_digit = false;
    for (; i < length; ++i) {
        const std::uint8_t c = text[i];
        if (c == '_') {
            // Only between two digits: not first, not after another '_', not last.
            if (!previous_digit || i + 1 == length)
                return DecimalError::invalidCharacter;
            previous_digit = false;
            continue;
        }
        if (c < '0' || c > '9')
            return DecimalError::invalidCharacter;
        previous_digit = true;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (negative) {
            if (digit != 0)
                overflow = true;
            continue;
        }
        if (result > (max - digit) / 10) {
            overflow = true;
        } else {
            result = result * 10 + digit;
        }
    }
    // Every character is checked before an overflow is reported.
    if (overflow)
        return DecimalError::overflow;
    *value = result;
    return DecimalError::none;
}

namespace {

pelko_status status_of(DecimalError error) {
    switch (error) {
    case DecimalError::none:
        return PELKO_OK;
    case DecimalError::invalidCharacter:
        return PELKO_MALFORMED;
    case DecimalError::overflow:
        return PELKO_OVER_LIMIT;
    }
    return PELKO_BAD_ARGUMENT;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_parse_identifier(const uint8_t* text, ptrdiff_t length,
                                               uint64_t* value) {
    if (!input_and_output_ok(text, length, value, sizeof *value))
        return PELKO_BAD_ARGUMENT;
    std::uint64_t result = 0;
    const auto error = parse_unsigned(text, usize(length), UINT64_MAX, &result);
    if (error == DecimalError::none)
        *value = result;
    return status_of(error);
}

extern "C" pelko_status pelko_parse_u16(const uint8_t* text, ptrdiff_t length, uint16_t* value) {
    if (!input_and_output_ok(text, length, value, sizeof *value))
        return PELKO_BAD_ARGUMENT;
    std::uint64_t result = 0;
    const auto error = parse_unsigned(text, usize(length), UINT16_MAX, &result);
    if (error == DecimalError::none)
        *value = static_cast<std::uint16_t>(result);
    return status_of(error);
}
