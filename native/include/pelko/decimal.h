/* Decimal numbers kept in text: an optional sign, digits, single underscores between digits. */
#ifndef PELKO_DECIMAL_H
#define PELKO_DECIMAL_H

#include <pelko/json_input.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An unsigned 64-bit number: optional '+' or '-', then digits with single '_' between digits
 * (never first, last or right after the sign). '-' is accepted only when every digit is 0.
 * PELKO_MALFORMED for an empty text, a lone sign or any other character; PELKO_OVER_LIMIT for a
 * value that does not fit or '-' before a non-zero digit; PELKO_BAD_ARGUMENT for bad arguments. */
pelko_status pelko_parse_identifier(const uint8_t* text, ptrdiff_t length, uint64_t* value);

/* The same rules with 65,535 as the largest value. */
pelko_status pelko_parse_u16(const uint8_t* text, ptrdiff_t length, uint16_t* value);

/* A signed 64-bit number: the same rules, and '-' gives a negative value down to -2^63. Status
 * 11 for a bad character, 6 for a value beyond the type, 1 for bad arguments. */
pelko_status pelko_parse_i64(const uint8_t* text, ptrdiff_t length, int64_t* value);

/* Two characters as digits of `radix` (2 to 36): "0" to "9", then letters of either case for 10
 * and up. 0 on success; PELKO_ERROR_INVALID_CHARACTER for a text that is not exactly two such
 * digits; PELKO_ERROR_OVERFLOW for a value past 255; PELKO_JSON_BAD_ARGUMENT for a null output or a
 * radix outside 2 to 36. */
uint32_t pelko_parse_two_digits(const uint8_t* text, size_t length, uint32_t radix, uint8_t* value);

/* Refusal of pelko_notice_resets_at: a member that is not a signed 64-bit number. */
#define PELKO_NOTICE_INVALID 157u

/* A notice's "resets_at" member: `present` 0 when `object` is no object or the member is absent
 * or null; a number whose text is a signed 64-bit decimal gives its value; anything else is
 * PELKO_NOTICE_INVALID. */
uint32_t pelko_notice_resets_at(const pelko_json_value* object, const uint8_t* name,
                                size_t name_length, int64_t* value, uint32_t* present);

#ifdef __cplusplus
}
#endif

#endif
