/* 16-byte identifiers as 32 lowercase hexadecimal digits, session targets read from JSON, and
 * 32-byte keys as 64 hexadecimal digits. */
#ifndef PELKO_IDENTIFIER_H
#define PELKO_IDENTIFIER_H

#include <pelko/json_input.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exactly 32 hexadecimal digits in lower case into 16 bytes. PELKO_MALFORMED for any other text
 * (upper case included), PELKO_BAD_ARGUMENT for bad arguments or an output overlapping the text. */
pelko_status pelko_identifier_parse(const uint8_t* text, ptrdiff_t length, uint8_t* identifier);

/* The 32 lowercase digits of 16 bytes; `output` holds exactly 32 bytes and must not overlap. */
pelko_status pelko_identifier_hex(const uint8_t* identifier, uint8_t* output);

/* A parsed JSON object with the string members "host", "session" and "incarnation", each an
 * identifier. PELKO_MALFORMED for a value that is not an object, a missing member, a member
 * that is not a string or is not an identifier; PELKO_BAD_ARGUMENT for a null output. */
pelko_status pelko_parse_target(const pelko_json_value* value, pelko_target* target);

/* Exactly 64 hexadecimal digits of either case into a 32-byte key. Status 11 for any other
 * text, 1 for bad arguments or an output overlapping the text. */
pelko_status pelko_hex_key_decode(const uint8_t* text, ptrdiff_t length, uint8_t* key);

/* 1 when all 48 bytes are equal, 0 otherwise (also when either is null). */
uint8_t pelko_equal_values(const pelko_target* a, const pelko_target* b);
uint8_t pelko_target_equal(const pelko_target* a, const pelko_target* b);

#ifdef __cplusplus
}
#endif

#endif
