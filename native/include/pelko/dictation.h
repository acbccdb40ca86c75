/* Dictation: the client's record of one transcription operation and its step, the reading of the
 * transcription service's documents against that record, and the merge of a final dictated text
 * into a draft. Nothing is kept between calls; the caller owns the record and every buffer. */
#ifndef PELKO_DICTATION_H
#define PELKO_DICTATION_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pelko_dictation_limit_values {
    uint32_t sample_rate;       /* 24000 samples per second, 16-bit mono */
    uint32_t channels;          /* 1 */
    uint32_t frame_bytes;       /* 9600: the largest frame, 200 ms */
    uint32_t max_duration_ms;   /* 60000 */
    uint32_t max_message_bytes; /* 262144: the largest document read */
    uint32_t max_text_bytes;    /* 65536: the largest transcript */
    uint32_t arena_bytes;       /* 2097152: the working area one document is read in */
} pelko_dictation_limit_values;

/* State bits of a record's flags. */
#define PELKO_DICTATION_LISTENING 1u
#define PELKO_DICTATION_FINISHING 2u
#define PELKO_DICTATION_TRANSCRIPT_HELD 4u
#define PELKO_DICTATION_CANCELLED 8u
#define PELKO_DICTATION_ACKNOWLEDGED 16u

/* Events of the step. */
#define PELKO_DICTATION_CHECK 0u
#define PELKO_DICTATION_AUDIO 1u
#define PELKO_DICTATION_FINISH 2u
#define PELKO_DICTATION_CANCEL 3u
#define PELKO_DICTATION_ACKNOWLEDGE 4u

/* Everything the client knows about one operation. Texts are UTF-8 and stay valid for the call. */
typedef struct pelko_dictation_context {
    pelko_native_bytes account;       /* 1 to 512 bytes */
    pelko_native_bytes operation;     /* a lower-case UUID, 36 bytes */
    pelko_native_bytes target;        /* 1 to 512 bytes */
    uint32_t duration;                /* 1 to 60000 ms */
    pelko_native_bytes previous_text; /* at most 65536 bytes */
    uint32_t flags;                   /* 0 to 31 */
    uint64_t sequence;                /* frames sent, at most 1000000 */
    uint64_t final_sequence;          /* sequence at finish; 0 before */
    uint64_t revision;                /* of previous_text, at most 1000000 */
    uint64_t audio_bytes;             /* at most duration * 48 */
    double deadline;                  /* ms, as the service announced it */
    double now;                       /* ms, on the deadline's clock */
} pelko_dictation_context;

/* Fills the limits; PELKO_BAD_ARGUMENT for a null output. */
pelko_status pelko_dictation_limits(pelko_dictation_limit_values* out);

/* Validates the record and applies one event; only audio reads frame_bytes. On success flags,
 * sequence, final_sequence and audio_bytes are written back; on any failure the record is as it
 * was. 1 bad argument, 3 wrong phase, 6 limit, 11 malformed record or unknown event. */
pelko_status pelko_dictation_step(pelko_dictation_context* context, uint32_t event,
                                  uint32_t frame_bytes);

/* Document kinds. */
#define PELKO_DICTATION_DOCUMENT_AVAILABILITY 0u
#define PELKO_DICTATION_DOCUMENT_STATUS 1u
#define PELKO_DICTATION_DOCUMENT_LIVE 2u

/* Reading kinds. */
#define PELKO_DICTATION_READING_AVAILABILITY 0u
#define PELKO_DICTATION_READING_STATUS 1u
#define PELKO_DICTATION_READING_READY 2u
#define PELKO_DICTATION_READING_PARTIAL 3u
#define PELKO_DICTATION_READING_FINAL 4u
#define PELKO_DICTATION_READING_ERROR 5u

/* Reading flags. */
#define PELKO_DICTATION_READ_TRANSCRIPT 4u
#define PELKO_DICTATION_READ_STALE 32u
#define PELKO_DICTATION_READ_SETTLED 64u

/* What one document says. The texts point into the message or the working area. */
typedef struct pelko_dictation_reading {
    uint32_t kind;
    uint32_t phase;
    uint32_t settlement;
    uint32_t flags;
    uint32_t milliseconds;
    double deadline;
    uint64_t revision;
    uint64_t last_sequence;
    uint64_t final_sequence;
    pelko_native_bytes text;
    pelko_native_bytes web_socket_url;
} pelko_dictation_reading;

/* Reads one document of `kind` against the record (never changed) into `out`, written only on
 * success. 1 bad argument, 2 working area too small, 3 a live message the record's state does not
 * allow, 11 malformed, 17 an availability document offering nothing. */
pelko_status pelko_dictation_read(uint32_t kind, const pelko_dictation_context* context,
                                  const uint8_t* message, ptrdiff_t message_length, uint8_t* arena,
                                  ptrdiff_t arena_length, pelko_dictation_reading* out);

/* Appends a final dictated text to a draft still at the dictation's base revision: the draft,
 * one line feed when both texts are non-empty, then the dictated text. 1 bad argument or final
 * above 1, 2 output too small, 11 not final, too long or not UTF-8, 16 the revisions differ. The
 * output and `written` change only on success. */
pelko_status pelko_dictation_merge(const uint8_t* draft, ptrdiff_t draft_length,
                                   const uint8_t* dictated, ptrdiff_t dictated_length,
                                   const uint8_t* base_revision, ptrdiff_t base_length,
                                   const uint8_t* current_revision, ptrdiff_t current_length,
                                   uint32_t final, uint8_t* out, ptrdiff_t out_length,
                                   uint64_t* written);

#ifdef __cplusplus
}
#endif

#endif
