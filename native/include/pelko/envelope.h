/* PLKE frames (the host protocol's frames, called envelopes inside the encrypted channel), their
 * chunking, and the rule for which failed reads may be sent again. */
#ifndef PELKO_ENVELOPE_H
#define PELKO_ENVELOPE_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_FRAME_HEADER_LENGTH 32
#define PELKO_FRAME_MAX_BODY 2101248
#define PELKO_FRAME_MAX_LENGTH 2101280
#define PELKO_ENVELOPE_CHUNK_SLICE 131072
#define PELKO_ENVELOPE_CHUNK_HEADER 21

/* 40 bytes; after decode `body` points into the caller's input. */
typedef struct pelko_frame {
    uint32_t kind; /* 1 to 8 */
    uint8_t correlation[16];
    uint8_t padding[4];
    const uint8_t* body;
    uint64_t body_length;
} pelko_frame;

/* Writes header and body into `out`; `*out_length` is header + body length on success, else 0. */
pelko_status pelko_frame_encode(const pelko_frame* frame, uint8_t* out, ptrdiff_t capacity,
                                ptrdiff_t* out_length);

/* Checks one complete frame (no trailing bytes) and fills `out`. */
pelko_status pelko_frame_decode(const uint8_t* input, ptrdiff_t length, pelko_frame* out);

/* Writes only the 32-byte header of `frame` (kind, correlation, body_length; `body` is not read)
 * into `out`, for a body that is laid out right behind it. */
pelko_status pelko_frame_header_encode(const pelko_frame* frame, uint8_t* out, ptrdiff_t capacity);

/* Checks the first 32 bytes of a frame (more input is not looked at) and fills `out` with its
 * kind, correlation and the body length it announces; `body` is null. */
pelko_status pelko_frame_header_decode(const uint8_t* input, ptrdiff_t length, pelko_frame* out);

/* From the first 32 bytes of a stream: the total length of the frame that starts there. */
pelko_status pelko_frame_length(const uint8_t* input, ptrdiff_t length, uint64_t* out_total);

/* Checks a complete envelope and gives the number of chunks it is sealed in (1 to 17). */
pelko_status pelko_envelope_chunk_count(const uint8_t* input, ptrdiff_t length,
                                        uint16_t* out_count);

/* Whether a failed read may be sent once more: `failure_kind` is the reconnection event (0-17),
 * `retry_count` how often this request was already repeated (0 or 1). */
pelko_status pelko_read_retry_allowed(const uint8_t* method, ptrdiff_t method_length,
                                      uint32_t failure_kind, uint32_t retry_count,
                                      uint8_t* out_allowed);

#ifdef __cplusplus
}
#endif

#endif
