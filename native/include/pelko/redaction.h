/* Redaction of secret-looking spans before text enters a trace. Works on bytes; only ASCII
 * letters, digits and punctuation take part in the rules, every other byte is copied unchanged. */
#ifndef PELKO_REDACTION_H
#define PELKO_REDACTION_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What replaces every secret. */
#define PELKO_REDACTED "[redacted]"
#define PELKO_REDACTED_LENGTH 10

/* The caller's output. Start with length 0 and truncated 0. In counting mode nothing is written
 * and the buffer may be null. */
typedef struct pelko_redact_writer {
    uint8_t* buffer;
    ptrdiff_t capacity;
    ptrdiff_t length;
    uint32_t truncated;
    uint32_t counting;
} pelko_redact_writer;

/* Appends min(n, capacity - length) bytes and sets truncated when fewer than n fit; nothing in
 * counting mode. */
void pelko_redact_write(pelko_redact_writer* writer, const uint8_t* bytes, ptrdiff_t n);

/* Copies `text` into the writer with every secret replaced by "[redacted]" and stores the number
 * of replaced spans (saturating) in `replaced`. Stops early once the writer is truncated; the
 * caller then discards the copy. PELKO_BAD_ARGUMENT for bad pointers or a buffer that overlaps
 * the text. */
pelko_status pelko_redact(const uint8_t* text, ptrdiff_t length, pelko_redact_writer* writer,
                          uint32_t* replaced);

/* Tries the pattern rules at `position`. When one matches, it has written its replacement,
 * `matched` is 1 and `consumed` the bytes it took from the position. */
pelko_status pelko_redact_at(const uint8_t* text, ptrdiff_t length, ptrdiff_t position,
                             pelko_redact_writer* writer, ptrdiff_t* consumed, uint32_t* matched);

#ifdef __cplusplus
}
#endif

#endif
