/* Canonical reading of a JSON text: a nesting scan over the raw bytes, the native reader, and
 * every object's members put in byte order of their names, so one document always gives one
 * value and one written form. */
#ifndef PELKO_JSON_CANONICAL_H
#define PELKO_JSON_CANONICAL_H

#include <pelko/json_input.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Arrays and objects open at one point of a canonically read text. */
#define PELKO_JSON_CANONICAL_DEPTH 128u

/* Codes of a canonical reading. */
#define PELKO_JSON_CANONICAL_OK 0u
#define PELKO_JSON_CANONICAL_NO_MEMORY 2u
#define PELKO_JSON_CANONICAL_REFUSED 189u

/* A bump allocator over caller memory; the reading takes from `used` on. */
typedef struct pelko_json_allocator {
    uint8_t* base;
    size_t size;
    size_t used;
} pelko_json_allocator;

typedef struct pelko_json_canonical {
    const pelko_json_value* value; /* null unless code is 0 */
    uint16_t code;
} pelko_json_canonical;

/* Reads `length` bytes as one JSON value of any kind. Texts nested past 128 levels are refused
 * before parsing; so are texts that are not UTF-8, not JSON, or hold one member name twice in an
 * object. A null result, allocator or text with a length gives 189. */
void pelko_json_read_canonical(pelko_json_canonical* result, pelko_json_allocator* allocator,
                               const uint8_t* text, size_t length);

#ifdef __cplusplus
}
#endif

#endif
