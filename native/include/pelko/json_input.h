/* The native core's one JSON reader: every native reader of JSON enters here, so every one
 * refuses the same oversize, deeply nested or malformed texts. The value tree lives in a scratch
 * region the caller provides; nothing outlives the call that owns the scratch.
 *
 * These helpers answer internal error numbers (0 for success) rather than statuses: each family
 * that reads JSON translates them with its own table. */
#ifndef PELKO_JSON_INPUT_H
#define PELKO_JSON_INPUT_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_JSON_MAX_INPUT 1048576u
#define PELKO_JSON_MAX_DEPTH 32u

/* Internal errors of the JSON step. */
#define PELKO_JSON_SYNTAX 1u         /* not standard JSON */
#define PELKO_JSON_SCRATCH_FULL 2u   /* the scratch cannot hold the value tree */
#define PELKO_JSON_TOO_DEEP 27u      /* more than 32 arrays or objects open at once */
#define PELKO_JSON_UNBALANCED 28u    /* a closing bracket or brace with nothing open */
#define PELKO_JSON_BAD_ARGUMENT 150u /* null pointers with lengths, overlapping ranges */
#define PELKO_JSON_NOT_UTF8 151u     /* the text is not valid UTF-8 */
#define PELKO_JSON_BAD_SIZE 153u     /* empty, or longer than the reader's limit */
#define PELKO_JSON_NOT_OBJECT 154u   /* the value (or the container asked) is not an object */
#define PELKO_JSON_MISSING 156u      /* the member asked for is absent */
#define PELKO_JSON_NOT_STRING 157u   /* the member asked for is not a string */

/* Kinds of parsed values. A big integer is an integer beyond 64 bits, kept as its digits. */
#define PELKO_JSON_NULL 0u
#define PELKO_JSON_BOOL 1u
#define PELKO_JSON_INTEGER 2u
#define PELKO_JSON_FLOAT 3u
#define PELKO_JSON_BIG_INTEGER 4u
#define PELKO_JSON_STRING 5u
#define PELKO_JSON_ARRAY 6u
#define PELKO_JSON_OBJECT 7u

typedef struct pelko_json_value pelko_json_value;

/* Scratch a parse of `length` bytes may need at most: every value node and every string fits. */
size_t pelko_json_scratch_bound(size_t length);

/* Parses 1 byte to 1 MiB of UTF-8 JSON whose top level is an object. */
uint32_t pelko_json_parse(void* scratch, size_t scratch_length, const uint8_t* text,
                          ptrdiff_t length, const pelko_json_value** root);

/* A member's value of any kind: PELKO_JSON_NOT_OBJECT or PELKO_JSON_MISSING otherwise. Names
 * compare byte for byte; the first of duplicate names wins. */
uint32_t pelko_json_object_member(const pelko_json_value* object, const uint8_t* name,
                                  ptrdiff_t name_length, const pelko_json_value** member);

/* A member's decoded text (pointer into the scratch): PELKO_JSON_NOT_OBJECT, PELKO_JSON_MISSING
 * or PELKO_JSON_NOT_STRING otherwise. */
uint32_t pelko_json_string_member(const pelko_json_value* object, const uint8_t* name,
                                  ptrdiff_t name_length, const uint8_t** text,
                                  ptrdiff_t* text_length);

/* Inspection of a parsed value; a null value reads as JSON null with nothing inside. */
uint32_t pelko_json_kind(const pelko_json_value* value);
/* Elements of an array or members of an object. */
uint32_t pelko_json_count(const pelko_json_value* value);
/* First element or member value, and the next one after a child; null at the end. */
const pelko_json_value* pelko_json_first(const pelko_json_value* value);
const pelko_json_value* pelko_json_next(const pelko_json_value* child);
/* Text of a string, the digits of a number, or the member name of an object's child. */
const uint8_t* pelko_json_text(const pelko_json_value* value, ptrdiff_t* length);
const uint8_t* pelko_json_name(const pelko_json_value* child, ptrdiff_t* length);
/* The value of an integer, or 0/1 of a boolean; 0 otherwise. */
int64_t pelko_json_integer(const pelko_json_value* value);

/* Whether a text is 1 to 64 bytes of ASCII letters, digits, '_' and '-'. PELKO_BAD_ARGUMENT for a
 * null pointer with a length or a null output. */
pelko_status pelko_identifier_valid(const uint8_t* text, ptrdiff_t length, uint8_t* valid);

/* Whether a text is well-formed UTF-8 (no overlong forms, surrogates or code points past
 * U+10FFFF); the empty text is. PELKO_BAD_ARGUMENT for a null pointer with a length or a
 * null output. */
pelko_status pelko_utf8_valid(const uint8_t* text, ptrdiff_t length, uint8_t* valid);

#ifdef __cplusplus
}
#endif

#endif
