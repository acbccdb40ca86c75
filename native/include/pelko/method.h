/* The host protocol's method vocabulary: 149 names with fixed codes 0-148. */
#ifndef PELKO_METHOD_H
#define PELKO_METHOD_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_METHOD_COUNT 149u
#define PELKO_METHOD_MIN_LENGTH 5
#define PELKO_METHOD_MAX_LENGTH 28
/* Longest name the command and read-retry checks accept before looking it up. */
#define PELKO_METHOD_CHECK_MAX_LENGTH 64

/* Method properties. */
#define PELKO_METHOD_SENT 1u        /* this engine builds requests with this op */
#define PELKO_METHOD_COMMAND 2u     /* a command operation of the command model */
#define PELKO_METHOD_READ_RETRY 4u  /* may be sent once more after a connection failure */
#define PELKO_METHOD_NATIVE_BODY 8u /* the native core builds the whole request body */

/* One row of the vocabulary. `name` points into the core's constant data. */
typedef struct pelko_method_info {
    const uint8_t* name;
    ptrdiff_t name_length;
    ptrdiff_t family_length; /* bytes before the first dot, or the whole name */
    uint32_t code;
    uint32_t properties;
} pelko_method_info;

/* Looks a name up byte for byte. `found` is 1 with `code` set, or 0 (code 0). A name outside
 * 5-28 bytes is never found. PELKO_BAD_ARGUMENT only for bad ranges or missing outputs. */
pelko_status pelko_method_code(const uint8_t* name, ptrdiff_t length, uint8_t* found,
                               uint8_t* code);

/* Number of methods (149). */
uint32_t pelko_method_count(void);

/* The row of `code`; PELKO_BAD_ARGUMENT for a code of 149 or more or a missing output. */
pelko_status pelko_method_describe(uint32_t code, pelko_method_info* info);

/* Whether a method is a command operation. PELKO_BAD_ARGUMENT for a name of 0 or more than
 * 64 bytes, a name that is no method, or a missing flag. */
pelko_status pelko_command_known(const uint8_t* name, ptrdiff_t length, uint8_t* flag);
/* The same check under the name the command review family uses. */
pelko_status pelko_command_is_marked(const uint8_t* name, ptrdiff_t length, uint8_t* flag);

#ifdef __cplusplus
}
#endif

#endif
