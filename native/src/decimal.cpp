/*
 * Turns decimal text into bounded integers and offers this through C entry points, next to a
 * two-digit parser for other radixes and a reader of an optional integer member of a JSON object.
 * The signed and unsigned parsers strip one sign, then share a single digit loop that applies the
 * limit. Their error is translated at the edge into a status or an error number. Results are built
 * in locals, and the caller's value is written only on success.
 */
#include "common.h"
#include "decimal_internal.h"
#include "json_input_internal.h"

#include <pelko/decimal.h>
#include <pelko/json_input.h>

namespace pelko::native {

namespace {

// Digits with single underscores between them, from `i` to the end, into a magnitude of at most
// `max`. With `zeros_only` any non-zero digit is an overflow. Every character is checked before
// an overflow is reported.
DecimalError readMagnitude(const std::uint8_t* text, std::size_t i, std::size_t length,
                           std::uint64_t max, bool zeros_only, std::uint64_t* value) {
    // Catches empty text and a sign with nothing after it.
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
        if (zeros_only) {
            if (digit != 0)
                overflow = true;
            continue;
        }
        // Tests before multiplying, so `result` cannot wrap. With `max` 65535 and `result` 6553,
        // digit 5 gives a bound of 6553 and passes, while digit 6 gives 6552 and overflows. `max`
        // must be at least 9, or `max - digit` could itself wrap.
        if (result > (max - digit) / 10) {
            overflow = true;
        } else {
            result = result * 10 + digit;
        }
    }
    // Reported only after the loop, so `-5x` with `zeros_only` is an invalid character and `-5` an
    // overflow.
    if (overflow)
        return DecimalError::overflow;
    *value = result;
    return DecimalError::none;
}

} // namespace

DecimalError parse_unsigned(const std::uint8_t* text, std::size_t length, std::uint64_t max,
                            std::uint64_t* value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // An unsigned number takes "-" only before zeros.
    return readMagnitude(text, i, length, max, negative, value);
}

DecimalError parseSigned(const std::uint8_t* text, std::size_t length, std::int64_t* value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The negative side reaches one further, to 2^63. That magnitude does not fit a signed value,
    // so the negation below is done unsigned: 0 - 2^63 wraps to 2^63, which converts to
    // `INT64_MIN`.
    const std::uint64_t max = negative ? std::uint64_t{1} << 63 : INT64_MAX;
    std::uint64_t magnitude = 0;
    const DecimalError error = readMagnitude(text, i, length, max, false, &magnitude);
    if (error != DecimalError::none)
        return error;
    *value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return DecimalError::none;
}

std::uint32_t decimalKind(DecimalError error) {
    switch (error) {
    case DecimalError::none:
        return 0;
    case DecimalError::invalidCharacter:
        return PELKO_ERROR_INVALID_CHARACTER;
    case DecimalError::overflow:
        return PELKO_ERROR_OVERFLOW;
    }
    return PELKO_ERROR_INVALID_CHARACTER;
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

// The limit passed down is 65535, so the narrowing cast loses nothing; `65536` comes back as
// `PELKO_OVER_LIMIT`.
extern "C" pelko_status pelko_parse_u16(const uint8_t* text, ptrdiff_t length, uint16_t* value) {
    if (!input_and_output_ok(text, length, value, sizeof *value))
        return PELKO_BAD_ARGUMENT;
    std::uint64_t result = 0;
    const auto error = parse_unsigned(text, usize(length), UINT16_MAX, &result);
    if (error == DecimalError::none)
        *value = static_cast<std::uint16_t>(result);
    return status_of(error);
}

extern "C" pelko_status pelko_parse_i64(const uint8_t* text, ptrdiff_t length, int64_t* value) {
    if (!input_and_output_ok(text, length, value, sizeof *value))
        return PELKO_BAD_ARGUMENT;
    std::int64_t result = 0;
    const auto error = parseSigned(text, usize(length), &result);
    if (error == DecimalError::none)
        *value = result;
    return status_of(error);
}

extern "C" uint32_t pelko_parse_two_digits(const uint8_t* text, size_t length, uint32_t radix,
                                           uint8_t* value) {
    if (value == nullptr || !range_ok(text, length) || radix < 2 || radix > 36)
        return PELKO_JSON_BAD_ARGUMENT;
    if (length != 2)
        return PELKO_ERROR_INVALID_CHARACTER;
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint8_t c = text[i];
        // Starting at `radix` makes a character outside the three ranges fail the same test as a
        // digit too large for the radix.
        std::uint32_t digit = radix;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'z') {
            digit = c - 'a' + 10u;
        } else if (c >= 'A' && c <= 'Z') {
            digit = c - 'A' + 10u;
        }
        if (digit >= radix)
            return PELKO_ERROR_INVALID_CHARACTER;
        // In radix 16, `ff` is 15 * 16 + 15 = 255 and still fits; in radix 17, `f1` is 15 * 17 + 1
        // = 256 and is an overflow.
        result = result * radix + digit;
    }
    // Two digits of a radix above 16 can pass what one byte holds.
    if (result > UINT8_MAX)
        return PELKO_ERROR_OVERFLOW;
    *value = static_cast<std::uint8_t>(result);
    return 0;
}

// A missing member and a JSON null both answer 0 with `*present` left at 0, so a caller must look
// at `*present` before using `*value`. `*present` is cleared before the lookup, so it is also 0
// when the member is refused as invalid.
extern "C" uint32_t pelko_notice_resets_at(const pelko_json_value* object, const uint8_t* name,
                                           size_t name_length, int64_t* value, uint32_t* present) {
    if (value == nullptr || present == nullptr || !range_ok(name, name_length))
        return PELKO_JSON_BAD_ARGUMENT;
    *present = 0;
    const pelko_json_value* member = json_member(object, name, name_length);
    if (member == nullptr || member->kind == PELKO_JSON_NULL)
        return 0;
    if (member->kind == PELKO_JSON_INTEGER) {
        *value = member->integer;
        *present = 1;
        return 0;
    }
    // A number beyond the parser's 64-bit reading keeps its digits; they still may not fit.
    if (member->kind != PELKO_JSON_BIG_INTEGER)
        return PELKO_NOTICE_INVALID;
    // Parsed into a local so that digits beyond 64 bits leave `*value` untouched.
    std::int64_t result = 0;
    if (parseSigned(member->text, member->length, &result) != DecimalError::none)
        return PELKO_NOTICE_INVALID;
    *value = result;
    *present = 1;
    return 0;
}
