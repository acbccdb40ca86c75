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
#define PELKO_JSON_SYNTAX 1u           /* not standard JSON */
#define PELKO_JSON_SCRATCH_FULL 2u     /* the scratch cannot hold the value tree */
#define PELKO_JSON_TOO_DEEP 27u        /* more than 32 arrays or objects open at once */
#define PELKO_JSON_UNBALANCED 28u      /* a closing bracket or brace with nothing open */
#define PELKO_JSON_REPEATED_MEMBER 34u /* a member name twice in one object */
#define PELKO_JSON_SYNTAX_AT 38u       /* a character out of place, or text after the value */
#define PELKO_JSON_INCOMPLETE 39u      /* the text ends inside a value (a blank text included) */
#define PELKO_JSON_BAD_ARGUMENT 150u   /* null pointers with lengths, overlapping ranges */
#define PELKO_JSON_NOT_UTF8 151u       /* the text is not valid UTF-8 */
#define PELKO_JSON_BAD_SIZE 153u       /* empty, or longer than the reader's limit */
#define PELKO_JSON_NOT_OBJECT 154u     /* the value (or the container asked) is not an object */
#define PELKO_JSON_MISSING 156u        /* the member asked for is absent */
#define PELKO_JSON_NOT_STRING 157u     /* the member asked for is not a string */

/* Error kinds of the helpers every native reader shares (identifiers, hexadecimal keys, base64,
 * decimal text, members), in the same number space. Four are the JSON step's own: NotAnObject
 * is PELKO_JSON_NOT_OBJECT, MissingMember PELKO_JSON_MISSING, WrongType PELKO_JSON_WRONG_TYPE
 * (a member of another JSON type than the one asked for) and OutOfMemory
 * PELKO_JSON_SCRATCH_FULL. Each entry maps them to its own statuses. */
#define PELKO_JSON_WRONG_TYPE PELKO_JSON_NOT_STRING
#define PELKO_ERROR_INVALID_VALUE 158u       /* right type, refused value */
#define PELKO_ERROR_INVALID_IDENTIFIER 159u  /* not canonical, or all zero */
#define PELKO_ERROR_UNSUPPORTED_VERSION 160u /* a relay endpoint version other than 1 or 2 */
#define PELKO_ERROR_INVALID_RECORD 161u      /* trust review: size, magic, version, reserved */
#define PELKO_ERROR_INVALID_REASON 162u      /* trust review: reason other than 0 or 1 */
#define PELKO_ERROR_INVALID_GENERATION 163u  /* trust review: kind, id and serial disagree */
#define PELKO_ERROR_ZERO_KEY 164u            /* trust review: an all-zero public key */
#define PELKO_ERROR_NOT_SUCCESSOR 165u       /* trust review: candidate does not follow */
#define PELKO_ERROR_INVALID_CHARACTER 166u   /* outside the alphabet or the digits */
#define PELKO_ERROR_INVALID_PADDING 167u     /* base64 padding or unused bits wrong */
#define PELKO_ERROR_OVERFLOW 168u            /* a number beyond its 64-bit type */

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

/* A member holding a JSON integer: PELKO_JSON_NOT_OBJECT, PELKO_JSON_MISSING, or
 * PELKO_ERROR_INVALID_VALUE for any other type (a fraction, a big integer, text, null). */
uint32_t pelko_json_integer_member(const pelko_json_value* object, const uint8_t* name,
                                   ptrdiff_t name_length, int64_t* value);

/* A member that may be left out: `present` is 0 for a container that is not an object, an
 * absent member or a null; otherwise the member must be a string (PELKO_JSON_WRONG_TYPE). */
uint32_t pelko_json_optional_string_member(const pelko_json_value* object, const uint8_t* name,
                                           ptrdiff_t name_length, const uint8_t** text,
                                           ptrdiff_t* text_length, uint32_t* present);

/* The same for an integer; an integer beyond 64 bits is read as signed decimal text and, not
 * fitting, is PELKO_JSON_WRONG_TYPE like every other type. */
uint32_t pelko_json_optional_integer_member(const pelko_json_value* object, const uint8_t* name,
                                            ptrdiff_t name_length, int64_t* value,
                                            uint32_t* present);

/* A member's value of any type, or null for a container that is not an object, an absent member
 * or a JSON null. Never refuses. */
const pelko_json_value* pelko_json_string_field(const pelko_json_value* value, const uint8_t* name,
                                                ptrdiff_t name_length);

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

/* The nesting check every reader makes before parsing, on its own: 0 when no more than 32 arrays
 * or objects are open at once (brackets inside strings do not count, and levels left open at the
 * end are accepted), PELKO_JSON_TOO_DEEP past that, PELKO_JSON_UNBALANCED for a closing bracket
 * with nothing open, PELKO_JSON_BAD_ARGUMENT for a null text with a length. */
uint32_t pelko_json_depth_ok(const uint8_t* text, size_t length);

#ifdef __cplusplus
}
#endif

#endif
