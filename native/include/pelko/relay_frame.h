/* Relay frames: a 17-byte header (format byte, session id, counter) and a body. */
#ifndef PELKO_RELAY_FRAME_H
#define PELKO_RELAY_FRAME_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_RELAY_FRAME_DATA 0u
#define PELKO_RELAY_FRAME_HANDSHAKE 1u
#define PELKO_RELAY_FRAME_EMPTY 2u

#define PELKO_RELAY_FRAME_MIN 33
#define PELKO_RELAY_FRAME_MAX 262144
#define PELKO_RELAY_HEADER_LENGTH 17

/* 40 bytes; `body` points into the caller's frame. */
typedef struct pelko_relay_frame {
    uint32_t kind;
    uint8_t session_id[8];
    uint8_t padding[4];
    uint64_t counter;
    const uint8_t* body;
    uint64_t body_length;
} pelko_relay_frame;

/* PELKO_BAD_ARGUMENT for bad pointers or an out record inside the frame; PELKO_MALFORMED for a
 * malformed frame (the record stays zero); PELKO_OK with the record filled in. */
pelko_status pelko_relay_frame_parse(const uint8_t* frame, ptrdiff_t length,
                                     pelko_relay_frame* out);

#ifdef __cplusplus
}
#endif

#endif
