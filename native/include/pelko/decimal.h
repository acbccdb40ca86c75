/* Decimal numbers kept in text: an optional sign, digits, single underscores between digits. */
#ifndef PELKO_DECIMAL_H
#define PELKO_DECIMAL_H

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

#ifdef __cplusplus
}
#endif

#endif
